// Reads the template pictures the search looks for: uncompressed Windows bitmaps of 24 or 32
// bits per pixel, stored bottom-up or top-down. Our own capture tool writes 24-bit files whose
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
    unsupported_depth,  // neither 24 nor 32 bits per pixel
    unsupported_compression,
    bad_masks,          // 32-bit colour masks that are empty, overlap or are not contiguous
    bad_offset,         // pixel data said to start inside the headers or past the end
};

// Sides beyond this are no screen template; refusing them early also keeps a hostile header
// from asking for gigabytes.
constexpr int kMaxBmpSide = 16384;

const char* describe(BmpError e);

// Decodes `bytes` into `out` (rows top first, 0x00RRGGBB). On failure `out` is left empty.
BmpError read_bmp(std::span<const std::uint8_t> bytes, Image& out);

}  // namespace dmplugin
