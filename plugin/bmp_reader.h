// Reads the template pictures the search looks for: uncompressed Windows bitmaps of 8 bits per
// pixel with a colour table, 16 bits (5-5-5, or colour masks such as 5-6-5), 24 or 32 bits,
// stored bottom-up or top-down; other tools save templates in any of these. Our own capture tool writes 24-bit files whose
// image-size field and pixel block are 4 * w * h bytes, longer than the rows need; the reader
// takes the rows it needs and ignores what follows. Anything it cannot read with certainty is
// refused with a reason instead of guessed at.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "plugin/image.h"

namespace dmplugin {

enum class BmpError {
    none,
    truncated,          // shorter than its headers or its pixel rows
    not_bmp,            // no "BM" signature
    bad_header,         // unknown information-header size, planes != 1
    bad_size,           // width or height 0, negative width, or beyond the limits below
    unsupported_depth,  // not 8, 16, 24 or 32 bits per pixel
    unsupported_compression,
    bad_masks,          // colour masks that are empty, overlap, are not contiguous or exceed 16 bits on 16
    bad_offset,         // pixel data said to start inside the headers or past the end
    bad_palette,        // 8 bits: no colour table, more than 256 entries, or a pixel beyond it
};

// Sides beyond this are no screen template; refusing them early also keeps a hostile header
// from asking for gigabytes.
constexpr int kMaxBmpSide = 16384;

const char* describe(BmpError e);

// Decodes `bytes` into `out` (rows top first, 0x00RRGGBB). On failure `out` is left empty.
BmpError read_bmp(std::span<const std::uint8_t> bytes, Image& out);

}  // namespace dmplugin
