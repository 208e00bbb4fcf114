#pragma once

#include <opencv2/core.hpp>

#include <string>
#include <vector>

// Picture files through the image library's codecs (cv::imread, cv::imencode, cv::haveImageWriter).
//
// The codecs' library brings more than a hundred libraries with it (raster formats of every kind),
// whose loading took most of the program's start-up. So the program does not link it: it is
// loaded the first time a picture is read or encoded, or earlier on a thread of its own through
// preloadPictureCodecs. Reads and encodings behave exactly as the library's own functions, their
// exceptions included.
namespace ov {

// cv::imread(path, flags); an empty matrix also when the codecs cannot be loaded.
cv::Mat readPicture(const std::string& path, int flags);

// cv::imencode(extension, picture, bytes, parameters): the picture as the file of that format
// (".png", ".jpg", ...) would hold it, so that the caller can write the file whole or not at all;
// false also when the codecs cannot be loaded.
bool encodePicture(const std::string& extension, const cv::Mat& picture, std::vector<unsigned char>& bytes,
                   const std::vector<int>& parameters = {});

// cv::haveImageWriter(path): whether the file name's extension names a format that can be written.
bool canWritePicture(const std::string& path);

// Starts loading the codecs on a thread of its own and returns at once; a read or encoding made
// meanwhile waits for it. Does nothing once they are loaded or loading.
void preloadPictureCodecs();

// Whether loading the codecs has ended, whether they could be loaded or not.
bool pictureCodecsReady();

}  // namespace ov
