#pragma once

#include <cstdint>

namespace ov {

// Address space the program takes for each pixel of the open picture at its peak, which is not the
// picture's load but the Border Detection window's Ok: the core's picture, background and three
// edge maps (18 bytes a pixel), the canvas's copy for showing it, the window's preview, and Ok's
// own work maps for the new labels while the distance and nearest-label maps they replace are
// still held; with the edge service's edges also the service's probabilities (8 bytes a pixel),
// which the window keeps for a user who goes back to another threshold. Measured in the main
// window, over the address space it took without a picture: Ok with the service's edges 62.5 and
// 61.3 bytes a pixel for pictures of 12 and 48 megapixels, with Canny's 55.4 and 54.5 (the load
// itself 44); earlier Canny figures were 56, 58 and 54 for 12, 48 and 108 megapixels. With the 32
// bytes of the load alone a 144-megapixel picture was let in under an 8 GiB address-space limit
// whose Ok then failed every time.
constexpr std::uint64_t kPictureBytesPerPixel = 64;

// Bytes of memory the process can still take: the system's estimate of what is available without
// swapping (MemAvailable), and no more than the process's address-space limit leaves. As many as a
// 64-bit count holds when neither can be read.
std::uint64_t availableMemoryBytes();

// Whether the maps of a picture of width x height pixels fit in availableBytes.
bool pictureFits(std::uint64_t width, std::uint64_t height, std::uint64_t availableBytes);

}  // namespace ov
