#pragma once

#include <cstdint>

namespace ov {

// Bytes the program holds for each pixel of the open picture: the core's picture, its background
// and its three edge maps, with the temporary maps that finding the edges takes on top of them
// (25 bytes a pixel at the peak of a load), and the canvas's copies of the picture for showing it
// and for border editing.
constexpr std::uint64_t kPictureBytesPerPixel = 32;

// Bytes of memory the process can still take: the system's estimate of what is available without
// swapping (MemAvailable), and no more than the process's address-space limit leaves. As many as a
// 64-bit count holds when neither can be read.
std::uint64_t availableMemoryBytes();

// Whether the maps of a picture of width x height pixels fit in availableBytes.
bool pictureFits(std::uint64_t width, std::uint64_t height, std::uint64_t availableBytes);

}  // namespace ov
