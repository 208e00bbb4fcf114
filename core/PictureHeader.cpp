#include "PictureHeader.h"

#include <cstring>

namespace ov {

namespace {

using Byte = unsigned char;

std::uint32_t bigEndian16(const Byte* p) { return (std::uint32_t(p[0]) << 8) | p[1]; }
std::uint32_t bigEndian32(const Byte* p) { return (bigEndian16(p) << 16) | bigEndian16(p + 2); }
std::uint32_t littleEndian16(const Byte* p) { return (std::uint32_t(p[1]) << 8) | p[0]; }
std::uint32_t littleEndian32(const Byte* p) { return (littleEndian16(p + 2) << 16) | littleEndian16(p); }

// The magnitude of a signed 32-bit field (a BMP stored top row first has a negative height).
std::uint64_t magnitude(std::uint32_t field) {
  const std::int64_t value = static_cast<std::int32_t>(field);
  return static_cast<std::uint64_t>(value < 0 ? -value : value);
}

bool startsWith(const std::string& bytes, const char* signature, std::size_t length) {
  return bytes.size() >= length && std::memcmp(bytes.data(), signature, length) == 0;
}

// The signature, then the IHDR chunk with the width and height.
PictureHeader pngHeader(const Byte* data, std::size_t size) {
  PictureHeader header;
  if (size < 24 || std::memcmp(data + 12, "IHDR", 4) != 0) return header;
  header.width = bigEndian32(data + 16);
  header.height = bigEndian32(data + 20);
  return header;
}

// The file header, then the information header, whose first field is its own size: 12 bytes for
// the oldest one, with 16-bit sizes; 32-bit signed sizes in every later one.
PictureHeader bmpHeader(const Byte* data, std::size_t size) {
  PictureHeader header;
  if (size < 18) return header;
  if (littleEndian32(data + 14) == 12) {
    if (size < 22) return header;
    header.width = littleEndian16(data + 18);
    header.height = littleEndian16(data + 20);
  } else if (size >= 26) {
    header.width = magnitude(littleEndian32(data + 18));
    header.height = magnitude(littleEndian32(data + 22));
  }
  return header;
}

bool isStartOfFrame(Byte marker) {
  // C4 (Huffman tables), C8 (reserved) and CC (arithmetic conditioning) share the range.
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The position after the entropy-coded data of a scan that starts at pos: at the first marker
// other than a restart marker (0xFF followed by a byte other than 0x00, which stuffs a data byte,
// and 0xD0 to 0xD7); size when the data run to the end of the file.
std::size_t endOfScan(const Byte* data, std::size_t size, std::size_t pos) {
  while (pos < size) {
    const void* found = std::memchr(data + pos, 0xFF, size - pos);
    if (!found) return size;
    const std::size_t marker = static_cast<const Byte*>(found) - data;
    std::size_t next = marker + 1;
    while (next < size && data[next] == 0xFF) ++next;
    if (next >= size) return size;
    if (data[next] != 0x00 && (data[next] < 0xD0 || data[next] > 0xD7)) return marker;
    pos = next + 1;
  }
  return size;
}

// Segments from the start-of-image marker to the end-of-image marker. The size comes from the
// first start-of-frame segment; a file that ends before the end-of-image marker (within a
// segment, within a scan's data, or between segments) is truncated. Stray bytes between segments
// are skipped, as the decoding library skips them; after the end-of-image marker nothing is read
// (cameras append other data there).
PictureHeader jpegHeader(const Byte* data, std::size_t size) {
  PictureHeader header;
  std::size_t pos = 2;
  for (;;) {
    const void* found = pos < size ? std::memchr(data + pos, 0xFF, size - pos) : nullptr;
    if (!found) break;
    pos = static_cast<const Byte*>(found) - data;
    while (pos < size && data[pos] == 0xFF) ++pos;
    if (pos >= size) break;
    const Byte marker = data[pos++];
    if (marker == 0xD9) return header;
    // Markers without a segment: a stuffed zero, TEM, the restart markers and SOI.
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
    if (pos + 2 > size) break;
    const std::size_t length = bigEndian16(data + pos);
    // A length that cannot hold itself is damage the decoding library reports.
    if (length < 2) return header;
    if (pos + length > size) break;
    if (isStartOfFrame(marker) && length >= 7 && !header.knownSize()) {
      header.height = bigEndian16(data + pos + 3);
      header.width = bigEndian16(data + pos + 5);
    }
    pos += length;
    if (marker == 0xDA) pos = endOfScan(data, size, pos);
  }
  header.truncated = true;
  return header;
}

}  // namespace

PictureHeader readPictureHeader(const std::string& bytes) {
  const auto* data = reinterpret_cast<const Byte*>(bytes.data());
  // The signatures by which the image library picks its decoder.
  PictureHeader header;
  if (startsWith(bytes, "\x89PNG\r\n\x1a\n", 8)) {
    header = pngHeader(data, bytes.size());
    header.format = PictureHeader::Format::Png;
  } else if (startsWith(bytes, "\xff\xd8\xff", 3)) {
    header = jpegHeader(data, bytes.size());
    header.format = PictureHeader::Format::Jpeg;
  } else if (startsWith(bytes, "BM", 2)) {
    header = bmpHeader(data, bytes.size());
    header.format = PictureHeader::Format::Bmp;
  }
  return header;
}

}  // namespace ov
