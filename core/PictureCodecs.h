#pragma once

#include <opencv2/core.hpp>

#include <future>
#include <string>
#include <vector>

// Picture files through the image library's codecs (cv::imdecode, cv::imencode, cv::haveImageWriter).
//
// The codecs bring more than a hundred libraries with them (raster formats of every kind), whose
// loading took a quarter of the program's start-up. So the program does not link them: they are
// linked into a small library of its own (core/codecs, loaded from where it is built), which is
// loaded the first time a picture is decoded or encoded, or earlier through
// loadPictureCodecsInBackground. Decoding and encoding behave exactly as the library's own
// functions, their exceptions included.
namespace ov {

// cv::imdecode(bytes, flags) of a picture file's bytes; an empty matrix also when the codecs
// cannot be loaded.
cv::Mat decodePicture(const std::string& bytes, int flags);

// cv::imencode(extension, picture, bytes, parameters): the picture as the file of that format
// (".png", ".jpg", ...) would hold it, so that the caller can write the file whole or not at all;
// false also when the codecs cannot be loaded.
bool encodePicture(const std::string& extension, const cv::Mat& picture, std::vector<unsigned char>& bytes,
                   const std::vector<int>& parameters = {});

// What the entropy-coded data of a JPEG file hold.
enum class JpegData {
  Whole,     // the whole picture, or the codecs cannot be loaded to tell
  CutShort,  // less than the picture: they end early, at a marker or at the end of the file
  Damaged,   // data the JPEG library cannot decode
};

// Reads a JPEG file's entropy-coded data through the JPEG library the image library decodes with,
// without making its picture. The image library decodes a file whose data end early (a file cut
// short whose end-of-image marker was put back, or a restart interval cut short) without
// complaint, and fills the part without data with grey; the JPEG library warns of it. damage
// receives the library's message for Damaged.
JpegData checkJpegData(const std::string& bytes, std::string& damage);

// cv::haveImageWriter(path): whether the file name's extension names a format that can be written.
bool canWritePicture(const std::string& path);

// Why the codecs could not be loaded (the dynamic linker's message); empty when they were. Loads
// them when that was not tried yet.
std::string pictureCodecsProblem();

// Loads the codecs on a thread of its own (a load already made or under way is not repeated); a
// decode or encoding made meanwhile waits for it. The future is ready once the load has ended,
// whether the codecs could be loaded or not, and its destruction waits for that end: keep it until
// the program ends, so that the process never exits while the library is being loaded. An invalid
// future when no thread could be started: the first decode or encoding then loads the codecs.
std::future<void> loadPictureCodecsInBackground();

}  // namespace ov
