// GoogleTest entry for tests that need a QApplication (widgets, OpenGL under Xvfb).
#include <QApplication>
#include <gtest/gtest.h>

#include <clocale>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  // Qt sets the C locale from the environment; keep numbers written with a point.
  std::setlocale(LC_NUMERIC, "C");
  return RUN_ALL_TESTS();
}
