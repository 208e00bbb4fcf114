#include "RendererChoice.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>

namespace {

TEST(RendererChoice, OnlyTheFirstWordSoftwareSelectsTheSoftwareRenderer) {
  struct Case {
    const char* content;
    bool software;
  };
  const Case cases[] = {
      {"software", true},
      {"software\n", true},
      {"  \n\n\tsoftware", true},        // blanks and empty lines before the word
      {"software hardware later", true},  // further words
      {"Software", false},
      {"softwarex", false},
      {"hardware software", false},
      {"", false},
      {"\n  \n", false},
  };
  QTemporaryDir directory;
  const std::string path = directory.filePath("gl.txt").toStdString();
  for (const Case& c : cases) {
    std::ofstream(path, std::ios::trunc) << c.content;
    EXPECT_EQ(softwareRendererRequested(path), c.software) << '"' << c.content << '"';
  }
  EXPECT_FALSE(softwareRendererRequested(directory.filePath("missing.txt").toStdString()));
}

}  // namespace
