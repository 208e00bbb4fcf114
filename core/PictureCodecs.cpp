#include "PictureCodecs.h"

#include <dlfcn.h>

#include <atomic>
#include <iostream>
#include <mutex>
#include <thread>

namespace ov {

namespace {

// The functions as the library exports them, under the C++ names of the platform's ABI for
// cv::imread(const std::string&, int), cv::imencode(const std::string&, cv::InputArray,
// std::vector<uchar>&, const std::vector<int>&) and cv::haveImageWriter(const std::string&).
using ReadFunction = cv::Mat (*)(const std::string&, int);
using EncodeFunction = bool (*)(const std::string&, const cv::_InputArray&, std::vector<unsigned char>&,
                                const std::vector<int>&);
using WriterFunction = bool (*)(const std::string&);
constexpr const char* kReadName = "_ZN2cv6imreadERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEi";
constexpr const char* kEncodeName =
    "_ZN2cv8imencodeERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERKNS_11_InputArrayERSt6vectorIhSaIhEERKSB_"
    "IiSaIiEE";
constexpr const char* kWriterName = "_ZN2cv15haveImageWriterERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE";

struct Codecs {
  ReadFunction read = nullptr;
  EncodeFunction encode = nullptr;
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
  codecs.encode = reinterpret_cast<EncodeFunction>(dlsym(library, kEncodeName));
  codecs.writer = reinterpret_cast<WriterFunction>(dlsym(library, kWriterName));
  if (!codecs.read || !codecs.encode || !codecs.writer)
    std::cerr << "The picture codecs lack imread, imencode or haveImageWriter" << std::endl;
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

bool encodePicture(const std::string& extension, const cv::Mat& picture, std::vector<unsigned char>& bytes,
                   const std::vector<int>& parameters) {
  const EncodeFunction encode = codecs().encode;
  return encode && encode(extension, picture, bytes, parameters);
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
