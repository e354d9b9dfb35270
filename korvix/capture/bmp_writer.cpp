#include "korvix/capture/bmp_writer.h"

#include <algorithm>

namespace korvix::capture {

namespace {
void Put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
}  // namespace

std::optional<std::uint32_t> PixelBlockSize(std::uint32_t w, std::uint32_t h) {
    if (w == 0 || h == 0) return std::nullopt;
    // Width and height go into signed 32-bit fields; the file size 54 + 4·w·h into an unsigned one.
    if (w > INT32_MAX || h > INT32_MAX) return std::nullopt;
    const std::uint64_t block = 4ull * w * h;
    if (block + kBmpHeadersSize > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(block);
}

std::array<std::uint8_t, kBmpFileHeaderSize> BmpFileHeader(std::uint32_t w, std::uint32_t h) {
    std::array<std::uint8_t, kBmpFileHeaderSize> f{};
    const std::uint32_t block = PixelBlockSize(w, h).value_or(0);
    f[0] = 'B';
    f[1] = 'M';
    Put32(&f[2], static_cast<std::uint32_t>(kBmpHeadersSize) + block);  // file size
    // 6 and 8: two reserved 16-bit fields, zero
    Put32(&f[10], static_cast<std::uint32_t>(kBmpHeadersSize));  // offset of the pixel data
    return f;
}

std::array<std::uint8_t, kBmpInfoHeaderSize> BmpInfoHeader(std::uint32_t w, std::uint32_t h, std::uint32_t imageSize) {
    std::array<std::uint8_t, kBmpInfoHeaderSize> i{};
    Put32(&i[0], static_cast<std::uint32_t>(kBmpInfoHeaderSize));
    Put32(&i[4], w);
    Put32(&i[8], h);  // positive: bottom row first
    Put16(&i[12], 1);   // planes
    Put16(&i[14], 24);  // bits per pixel
    // 16 compression 0 (none)
    Put32(&i[20], imageSize);
    // 24, 28 resolution, 32 colours used, 36 important colours: all 0
    return i;
}

std::vector<std::uint8_t> EncodeBmp24(std::uint32_t w, std::uint32_t h, std::span<const std::uint8_t> rows) {
    const auto block = PixelBlockSize(w, h);
    if (!block || rows.size() != DibRowStride(w) * h) return {};
    std::vector<std::uint8_t> file(kBmpHeadersSize + *block, 0);
    const auto fh = BmpFileHeader(w, h);
    const auto ih = BmpInfoHeader(w, h, *block);
    std::copy(fh.begin(), fh.end(), file.begin());
    std::copy(ih.begin(), ih.end(), file.begin() + kBmpFileHeaderSize);
    // The padded rows never exceed 4·w·h bytes (3·w rounded up to 4 is at most 4·w); the rest of
    // the block stays zero.
    std::copy(rows.begin(), rows.end(), file.begin() + kBmpHeadersSize);
    return file;
}

}  // namespace korvix::capture
