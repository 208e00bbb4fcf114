#include "RendererChoice.h"

#include "FifoInPlace.h"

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

// The choice is read before anything is on screen: a FIFO or an endless file in its place must
// neither hold up the start nor be read for long.
TEST(RendererChoice, WhatIsNotASmallRegularFileChoosesNothingAndIsNotWaitedOn) {
  QTemporaryDir directory;
  const std::string path = directory.filePath("gl.txt").toStdString();
  bool software = true;
  EXPECT_TRUE(endsWithoutWaitingOnFifo(path, [&] { software = softwareRendererRequested(path); }));
  EXPECT_FALSE(software);
  EXPECT_FALSE(softwareRendererRequested(directory.path().toStdString()));
  std::ofstream(path, std::ios::trunc) << "software" << std::string(64 * 1024, ' ');
  EXPECT_FALSE(softwareRendererRequested(path));
}

}  // namespace
