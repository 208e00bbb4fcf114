#pragma once

#include <opencv2/core.hpp>

#include <iosfwd>
#include <string>

// The border file (".ovborder" beside the picture): the labelled edge curves of one picture.
//
// Text, decimal integers:
//   N                      the number of curves
//   N lines, one count     the number of pixels of curve L = 1..N
//   N lines, one curve     "x y " for every pixel of curve L; an empty line when it has none
// x is the column (0 = left), y the row counted from the top. Within a curve the pixels run by x
// ascending and, for equal x, by y descending. Lines end in "\r\n".

namespace ov {

// The border file of a picture: the extension of the picture's file name replaced by
// ".ovborder", or ".ovborder" appended when the file name has none ("/a/mug.jpg" ->
// "/a/mug.ovborder", "/a/v1.2/mug" -> "/a/v1.2/mug.ovborder"). A leading dot of the file name
// (a hidden file) does not start an extension.
std::string borderFilePath(const std::string& picturePath);

// Writes a labelled map as a border file to out, which should be a binary stream so that the
// line ends stay "\r\n".
// labels: 32-bit signed, single channel, bottom row first; 0 = no edge, L >= 1 = curve L.
// When every value lies in 0 .. rows * cols, every label present is written: N = max(number of
// distinct values, largest label), so the file reads back to the same map also when the labels have
// gaps. A map holding other values (a negative one, or one larger than a file of its size can number)
// is written with N = the number of distinct values, and only its labels 1..N.
// Returns false, writing nothing, when labels is not a single-channel 32-bit map.
bool writeBorder(std::ostream& out, const cv::Mat& labels);

// Reads a border file for a picture of the given size.
// labels: on success, a new 32-bit signed map of that size, top row first; pixel (x, y) of
// curve L holds L, every other pixel 0. Points outside the picture are skipped. On failure labels
// is left untouched and error says why.
// Numbers are read as "%d" reads them: any white space (spaces, LF, CRLF) separates them, and
// whatever follows the last curve is ignored. A file is malformed when a number is missing, is not
// a number, or overflows an int; when N or a count is negative; when N, a count or the sum of the
// counts exceeds the picture's pixel count; or when it lists points and none of them lies inside the
// picture. A file that lists no points at all gives a map without edges.
bool readBorder(std::istream& in, cv::Size pictureSize, cv::Mat& labels, std::string& error);

// readBorder on the file at path. A missing file returns false silently (a picture need not have
// a border file). Only a regular file of at most 64 bytes for each pixel of the picture and 1 MiB
// is read, without ever waiting on it: anything else (a FIFO, a device, a folder, a larger file),
// a file that cannot be opened or read, and a malformed one return false with one line on standard
// error and, when problem is given, the reason in it.
bool loadBorderFile(const std::string& path, cv::Size pictureSize, cv::Mat& labels, std::string* problem = nullptr);

}  // namespace ov
