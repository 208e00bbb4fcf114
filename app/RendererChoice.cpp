#include "RendererChoice.h"

#include <fstream>

bool softwareRendererRequested(const std::string& path) {
  std::ifstream file(path);
  std::string word;
  return file >> word && word == "software";
}
