#include "PictureCodecs.h"

#include "PictureCodecTable.h"

#include <dlfcn.h>

#include <iostream>
#include <system_error>

namespace ov {

namespace {

struct Codecs {
  const PictureCodecTable* table = nullptr;
  std::string problem;
};

// The library is loaded from where the build put it (core/CMakeLists.txt). It stays loaded for the
// rest of the process: its functions are called through it. Its dependencies are bound lazily:
// binding every symbol of the codecs and of their hundred libraries at once would take longer
// than loading them.
Codecs load() {
  Codecs codecs;
  void* library = dlopen(ORVANE_PICTURE_CODECS_LIBRARY, RTLD_LAZY | RTLD_LOCAL);
  const auto entry =
      library ? reinterpret_cast<decltype(&orvanePictureCodecs)>(dlsym(library, ORVANE_PICTURE_CODECS_ENTRY)) : nullptr;
  codecs.table = entry ? entry() : nullptr;
  if (!codecs.table) {
    const char* why = dlerror();
    codecs.problem = why ? why : "the library holds no " ORVANE_PICTURE_CODECS_ENTRY;
    std::cerr << "Cannot load the picture codecs: " << codecs.problem << std::endl;
  }
  return codecs;
}

// Loaded once, by whichever thread asks first; the others wait for it.
const Codecs& codecs() {
  static const Codecs library = load();
  return library;
}

}  // namespace

cv::Mat decodePicture(const std::string& bytes, int flags) {
  const PictureCodecTable* table = codecs().table;
  return table ? table->decode(bytes, flags) : cv::Mat();
}

bool encodePicture(const std::string& extension, const cv::Mat& picture, std::vector<unsigned char>& bytes,
                   const std::vector<int>& parameters) {
  const PictureCodecTable* table = codecs().table;
  return table && table->encode(extension, picture, bytes, parameters);
}

bool canWritePicture(const std::string& path) {
  const PictureCodecTable* table = codecs().table;
  return table && table->canWrite(path);
}

JpegData checkJpegData(const std::string& bytes, std::string& damage) {
  const PictureCodecTable* table = codecs().table;
  return table ? table->checkJpeg(bytes, damage) : JpegData::Whole;
}

std::string pictureCodecsProblem() { return codecs().problem; }

std::future<void> loadPictureCodecsInBackground() {
  try {
    return std::async(std::launch::async, [] { codecs(); });
  } catch (const std::system_error&) {
    return {};
  }
}

}  // namespace ov
