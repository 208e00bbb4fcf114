#pragma once

#include <GL/freeglut.h>
#include <QApplication>
#include <benchmark/benchmark.h>

#include <clocale>
#include <functional>

// Runs the program's benchmarks inside a QApplication on Mesa's software renderer, as the GUI
// benchmarks measure it. beforeExit runs while the application still exists, for objects that
// must go before it.
inline int runGuiBenchmarks(int argc, char** argv, const std::function<void()>& beforeExit = {}) {
  // Mesa reads the switch when the first context is made, so it must precede the application.
  qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
  glutInit(&argc, argv);
  QApplication app(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (beforeExit) beforeExit();
  return 0;
}
