/*
 * Decodes an uncompressed bitmap held in memory into 0x00RRGGBB words, top row first. The checks
 * in read_bmp build on each other: header fields, then colour masks, side limits, pixel offset and
 * colour table. Together they establish that all rows lie inside the input, so the final row loop
 * tests no file bounds. Pixels whose channels need moving or scaling go through Channel, while the
 * other layouts are copied directly.
 */
#include "plugin/bmp_reader.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace dmplugin {

namespace {

std::uint32_t u16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0] | (p[1] << 8)); }
std::uint32_t u32(const std::uint8_t* p) {
    // Each byte is widened before its shift, since a top byte of 0x80 or more shifted by 24 would
    // not fit a signed int.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::int32_t i32(const std::uint8_t* p) { return static_cast<std::int32_t>(u32(p)); }

constexpr std::uint32_t kBiRgb = 0, kBiBitfields = 3, kBiAlphaBitfields = 6;

// One colour channel of a 32-bit bitfield pixel, scaled to 8 bits.
struct Channel {
    std::uint32_t mask = 0;
    // Position of the mask's lowest bit, with the number of mask bits next to it: 0x07E0 gives 5
    // and 6.
    int shift = 0;
    int bits = 0;

    bool set(std::uint32_t m) {
        // Zero has to go first: countr_zero(0) is 32, and shifting a 32-bit value that far is
        // undefined.
        if (m == 0) return false;
        shift = std::countr_zero(m);
        bits = std::popcount(m);
        // Moved down to bit 0, a mask without gaps equals 2^bits - 1: 0x07E0 becomes 0x3F, but
        // 0x0500 becomes 5 where 3 is expected.
        if ((m >> shift) != (bits == 32 ? 0xFFFFFFFFu : ((1u << bits) - 1))) return false;  // holes
        mask = m;
        return true;
    }
    // Needs a successful set() first, because with bits at 0 the widening loop would never end.
    std::uint32_t get(std::uint32_t px) const {
        std::uint32_t v = (px & mask) >> shift;
        if (bits >= 8) return v >> (bits - 8);
        // Fewer bits are widened by repeating them (5 bits abcde give abcdeabc), as Windows
        // draws such a picture: 0 stays 0 and the highest value becomes 255.
        std::uint32_t wide = 0;
        int filled = 0;
        // Five bits 10110 (22) become 1011010110 after two rounds; dropping the 2 surplus bits
        // leaves 10110101, or 181.
        while (filled < 8) {
            wide = (wide << bits) | v;
            filled += bits;
        }
        return wide >> (filled - 8);
    }
};

}  // namespace

const char* describe(BmpError e) {
    switch (e) {
    case BmpError::none: return "ok";
    case BmpError::truncated: return "file ends before its headers or pixel rows";
    case BmpError::not_bmp: return "not a bitmap file";
    case BmpError::bad_header: return "unknown bitmap header";
    case BmpError::bad_size: return "width or height out of range";
    case BmpError::unsupported_depth: return "only 8 (with a colour table), 16, 24 and 32 bits per pixel are read";
    case BmpError::unsupported_compression: return "compressed bitmaps are not read";
    case BmpError::bad_masks: return "unusable colour masks";
    case BmpError::bad_offset: return "pixel data offset out of range";
    case BmpError::bad_palette: return "colour table missing, too long, or a pixel beyond it";
    }
    return "?";
}

BmpError read_bmp(std::span<const std::uint8_t> bytes, Image& out) {
    // Emptied before the first check, so each early return leaves no old picture behind.
    out = Image{};
    const std::size_t len = bytes.size();
    const std::uint8_t* b = bytes.data();
    // The signature is tested as soon as two bytes exist, so a tiny file of another kind is
    // reported as not_bmp rather than truncated.
    if (len < 2) return BmpError::truncated;
    if (b[0] != 'B' || b[1] != 'M') return BmpError::not_bmp;
    if (len < 18) return BmpError::truncated;
    const std::uint32_t off_bits = u32(b + 10);
    const std::uint32_t hdr = u32(b + 14);

    std::int64_t width = 0, height = 0;
    std::uint32_t planes = 0, bpp = 0, compression = kBiRgb;
    std::size_t masks_end = 14 + static_cast<std::size_t>(hdr);  // first byte after header and masks
    Channel red, green, blue;
    bool bitfields = false;

    if (hdr == 12) {  // the old OS/2 core header: 16-bit sides, never compressed
        if (len < 26) return BmpError::truncated;
        width = u16(b + 18);
        height = u16(b + 20);  // unsigned here: core bitmaps are always bottom-up
        planes = u16(b + 22);
        bpp = u16(b + 24);
    } else if (hdr == 40 || hdr == 52 || hdr == 56 || hdr == 108 || hdr == 124) {
        if (len < 14 + static_cast<std::size_t>(hdr)) return BmpError::truncated;
        width = i32(b + 18);
        height = i32(b + 22);
        planes = u16(b + 26);
        bpp = u16(b + 28);
        compression = u32(b + 30);
    } else {
        return BmpError::bad_header;
    }
    if (planes != 1) return BmpError::bad_header;
    if (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return BmpError::unsupported_depth;

    if (compression == kBiBitfields || compression == kBiAlphaBitfields) {
        if (bpp != 32 && bpp != 16) return BmpError::unsupported_compression;
        // A bare 40-byte header is followed by the masks; larger headers carry them inside.
        if (hdr == 40) masks_end += compression == kBiAlphaBitfields ? 16 : 12;
        // For all accepted header sizes masks_end is now at least 66, which covers the three masks
        // at bytes 54 to 65.
        if (len < masks_end) return BmpError::truncated;
        const std::uint32_t r = u32(b + 54), g = u32(b + 58), bl = u32(b + 62);
        if (!red.set(r) || !green.set(g) || !blue.set(bl) || (r & g) || (r & bl) || (g & bl))
            return BmpError::bad_masks;
        // A 16-bit pixel has nothing above bit 15, so a mask there would always read 0.
        if (bpp == 16 && ((r | g | bl) >> 16) != 0) return BmpError::bad_masks;
        // 32-bit pixels with the usual masks already have the output layout and skip Channel.
        bitfields = bpp == 16 || !(r == 0x00FF0000u && g == 0x0000FF00u && bl == 0x000000FFu);
    } else if (compression != kBiRgb) {
        return BmpError::unsupported_compression;
    } else if (bpp == 16) {
        // 16 bits without masks are 5-5-5, the top bit unused.
        red.set(0x7C00);
        green.set(0x03E0);
        blue.set(0x001F);
        bitfields = true;
    }

    const bool top_down = height < 0;
    // The 64-bit type lets even the lowest 32-bit height be negated without overflow.
    if (top_down) height = -height;
    if (width <= 0 || height <= 0 || width > kMaxBmpSide || height > kMaxBmpSide) return BmpError::bad_size;

    // Both subtractions further down, off_bits - masks_end and len - off_bits, rely on this to
    // stay non-negative.
    if (off_bits < masks_end || off_bits > len) return BmpError::bad_offset;

    // 8 bits: indices into the colour table between the header and the pixels. It holds the
    // colours-used count of entries, or 256 when that is 0; a table cut short by the pixel data
    // counts as far as it goes.
    std::uint32_t palette[256] = {};
    std::size_t palette_size = 0;
    if (bpp == 8) {
        const std::size_t entry = hdr == 12 ? 3 : 4;
        const std::uint32_t used = hdr == 12 ? 0 : u32(b + 46);
        if (used > 256) return BmpError::bad_palette;
        // With a 40-byte header, a count of 0 and pixels at byte 118, (118 - 54) / 4 leaves 16
        // entries.
        palette_size = std::min<std::size_t>(used == 0 ? 256 : used, (off_bits - masks_end) / entry);
        if (palette_size == 0) return BmpError::bad_palette;
        for (std::size_t i = 0; i < palette_size; ++i) {
            const std::uint8_t* e = b + masks_end + i * entry;
            palette[i] = static_cast<std::uint32_t>(e[0]) | (static_cast<std::uint32_t>(e[1]) << 8) |
                         (static_cast<std::uint32_t>(e[2]) << 16);
        }
    }
    // Rows are padded to 4 bytes: 5 pixels of 24 bits fill 15 bytes and take 16.
    const std::size_t stride = ((static_cast<std::size_t>(width) * bpp + 31) / 32) * 4;
    const std::size_t need = stride * static_cast<std::size_t>(height);
    if (len - off_bits < need) return BmpError::truncated;

    Image img;
    img.width = static_cast<int>(width);
    img.height = static_cast<int>(height);
    img.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    const std::uint8_t* data = b + off_bits;
    for (int y = 0; y < img.height; ++y) {
        // In a bottom-up file the top row of the picture is stored last.
        const std::uint8_t* src = data + stride * static_cast<std::size_t>(top_down ? y : img.height - 1 - y);
        std::uint32_t* dst = img.pixels.data() + static_cast<std::size_t>(y) * img.width;
        if (bpp == 8) {
            for (int x = 0; x < img.width; ++x) {
                // Entries past palette_size are zero, so without this test such a pixel would
                // silently turn black.
                if (src[x] >= palette_size) return BmpError::bad_palette;
                dst[x] = palette[src[x]];
            }
        } else if (bpp == 16) {
            for (int x = 0; x < img.width; ++x, src += 2) {
                const std::uint32_t px = u16(src);
                dst[x] = blue.get(px) | (green.get(px) << 8) | (red.get(px) << 16);
            }
        } else if (bpp == 24) {
            for (int x = 0; x < img.width; ++x, src += 3)
                dst[x] = static_cast<std::uint32_t>(src[0]) | (static_cast<std::uint32_t>(src[1]) << 8) |
                         (static_cast<std::uint32_t>(src[2]) << 16);
        } else if (!bitfields) {
            // Clears the fourth byte, keeping the output's high byte zero.
            for (int x = 0; x < img.width; ++x, src += 4) dst[x] = u32(src) & kRgbMask;
        } else {
            for (int x = 0; x < img.width; ++x, src += 4) {
                const std::uint32_t px = u32(src);
                dst[x] = blue.get(px) | (green.get(px) << 8) | (red.get(px) << 16);
            }
        }
    }
    // Handed over only now, because a bad index can still end the decoding halfway through the
    // rows.
    out = std::move(img);
    return BmpError::none;
}

}  // namespace dmplugin
