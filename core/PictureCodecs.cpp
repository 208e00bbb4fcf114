#include "PictureCodecs.h"

#include <dlfcn.h>

#include <atomic>
#include <iostream>
#include <mutex>
#include <thread>

namespace ov {

namespace {

// The functions as the library exports them, under the C++ names of the platform's ABI for
// cv::imread(const std::string&, int), cv::imwrite(const std::string&, cv::InputArray,
// const std::vector<int>&) and cv::haveImageWriter(const std::string&).
using ReadFunction = cv::Mat (*)(const std::string&, int);
using WriteFunction = bool (*)(const std::string&, const cv::_InputArray&, const std::vector<int>&);
using WriterFunction = bool (*)(const std::string&);
constexpr const char* kReadName = "_ZN2cv6imreadERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEi";
constexpr const char* kWriteName =
    "_ZN2cv7imwriteERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERKNS_11_InputArrayERKSt6vectorIiSaIiEE";
constexpr const char* kWriterName = "_ZN2cv15haveImageWriterERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE";

struct Codecs {
  ReadFunction read = nullptr;
  WriteFunction write = nullptr;
  WriterFunction writer = nullptr;
};

std::atomic<bool> ready{false};

Codecs load() {
  Codecs codecs;
  // Kept loaded for the rest of the process: the functions are called through it. Bound lazily:
  // binding every symbol of the library and of its hundred dependencies at once would take longer
  // than loading them.
  void* library = dlopen(ORVANE_IMGCODECS_LIBRARY, RTLD_LAZY | RTLD_LOCAL);
  if (!library) {
    std::cerr << "Cannot load the picture codecs: " << dlerror() << std::endl;
    ready = true;
    return codecs;
  }
  codecs.read = reinterpret_cast<ReadFunction>(dlsym(library, kReadName));
  codecs.write = reinterpret_cast<WriteFunction>(dlsym(library, kWriteName));
  codecs.writer = reinterpret_cast<WriterFunction>(dlsym(library, kWriterName));
  if (!codecs.read || !codecs.write || !codecs.writer)
    std::cerr << "The picture codecs lack imread, imwrite or haveImageWriter" << std::endl;
  ready = true;
  return codecs;
}

// Loaded once, by whichever thread asks first; the others wait for it.
const Codecs& codecs() {
  static const Codecs library = load();
  return library;
}

}  // namespace

cv::Mat readPicture(const std::string& path, int flags) {
  const ReadFunction read = codecs().read;
  return read ? read(path, flags) : cv::Mat();
}

bool writePicture(const std::string& path, const cv::Mat& picture, const std::vector<int>& parameters) {
  const WriteFunction write = codecs().write;
  return write && write(path, picture, parameters);
}

bool canWritePicture(const std::string& path) {
  const WriterFunction writer = codecs().writer;
  return writer && writer(path);
}

void preloadPictureCodecs() {
  static std::once_flag started;
  std::call_once(started, [] { std::thread([] { codecs(); }).detach(); });
}

bool pictureCodecsReady() { return ready; }

}  // namespace ov
