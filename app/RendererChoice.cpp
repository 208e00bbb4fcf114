#include "RendererChoice.h"

#include "RegularFile.h"

#include <sstream>

namespace {

// Far more than a word and the blank lines around it.
constexpr std::size_t kLargestChoiceFile = 64 * 1024;

}  // namespace

bool softwareRendererRequested(const std::string& path) {
  const ov::RegularFile file = ov::readRegularFile(path, kLargestChoiceFile);
  std::istringstream words(file.content);
  std::string word;
  return file.read() && words >> word && word == "software";
}
