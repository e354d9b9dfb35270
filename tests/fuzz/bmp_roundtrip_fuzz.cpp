// The capture tool's bitmap writer against the plugin's reader: whatever pixels are written come
// back the same, and the file is exactly as long as its headers say.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "korvix/capture/bmp_writer.h"
#include "plugin/bmp_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint32_t w = 1 + data[0] % 64, h = 1 + data[1] % 64;
    const std::size_t stride = korvix::capture::DibRowStride(w);
    // Rows as the platform delivers them: bottom row first, padded with zeros.
    std::vector<std::uint8_t> rows(stride * h, 0);
    std::size_t k = 2;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::size_t i = 0; i < 3 * w; ++i) rows[y * stride + i] = k < size ? data[k++] : static_cast<std::uint8_t>(i);
    const std::vector<std::uint8_t> file = korvix::capture::EncodeBmp24(w, h, rows);
    if (file.size() != 54 + 4u * w * h) std::abort();
    const std::uint32_t size_field = file[2] | file[3] << 8 | file[4] << 16 | static_cast<std::uint32_t>(file[5]) << 24;
    if (size_field != file.size()) std::abort();
    dmplugin::Image img;
    if (dmplugin::read_bmp(file, img) != dmplugin::BmpError::none) std::abort();
    if (img.width != static_cast<int>(w) || img.height != static_cast<int>(h)) std::abort();
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint8_t* src = &rows[(h - 1 - y) * stride];  // the reader gives the top row first
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint32_t want = src[3 * x] | src[3 * x + 1] << 8 | static_cast<std::uint32_t>(src[3 * x + 2]) << 16;
            if ((img.at(static_cast<int>(x), static_cast<int>(y)) & dmplugin::kRgbMask) != want) std::abort();
        }
    }
    return 0;
}
