// The template file format: an uncompressed 24-bit Windows bitmap written header by header.
//
// The image-size field and the pixel block are 4·w·h bytes, not the padded row length times h:
// after the padded rows (bottom row first, blue-green-red, each padded to a multiple of 4 bytes)
// the block is filled up with zero bytes. The picture itself is defined by width, height and bit
// depth; readers ignore the trailing zeros. The file-size field always equals the file's length.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace korvix::capture {

inline constexpr std::size_t kBmpFileHeaderSize = 14;
inline constexpr std::size_t kBmpInfoHeaderSize = 40;
inline constexpr std::size_t kBmpHeadersSize = kBmpFileHeaderSize + kBmpInfoHeaderSize;  // 54

// Bytes of one padded 24-bit row: 3·w rounded up to a multiple of 4.
constexpr std::size_t DibRowStride(std::uint32_t w) { return (static_cast<std::size_t>(w) * 3 + 3) / 4 * 4; }

// Size of the pixel block and of the image-size field: 4·w·h, or nothing when the file would not
// fit the format's 32-bit size fields (or w or h is 0: there is no picture to write).
std::optional<std::uint32_t> PixelBlockSize(std::uint32_t w, std::uint32_t h);

// The two headers as they go into the file. `imageSize` is 4·w·h in the file; the platform's
// row reader is handed the same information header with image size 0.
std::array<std::uint8_t, kBmpFileHeaderSize> BmpFileHeader(std::uint32_t w, std::uint32_t h);
std::array<std::uint8_t, kBmpInfoHeaderSize> BmpInfoHeader(std::uint32_t w, std::uint32_t h, std::uint32_t imageSize);

// The whole file from the region's padded rows, bottom row first (DibRowStride(w)·h bytes, as
// the platform delivers a 24-bit device-independent bitmap). Empty when PixelBlockSize has none
// or when `rows` is not exactly that long.
std::vector<std::uint8_t> EncodeBmp24(std::uint32_t w, std::uint32_t h, std::span<const std::uint8_t> rows);

}  // namespace korvix::capture
