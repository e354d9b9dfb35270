// The plugin's bitmap reader: our capture tool's files, other tools' files, and broken ones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "plugin/bmp_reader.h"
#include "tests/unit/plugin_testkit.h"

using dmplugin::BmpError;
using dmplugin::Image;
using dmplugin::read_bmp;
using namespace plugin_test;

namespace {

std::vector<std::uint8_t> slurp(const std::string& name) {
    // Binary mode and stream-buffer iterators keep every byte, including those that look like line
    // ends or spaces. A file that cannot be opened records a failure and gives an empty vector,
    // without ending the calling test.
    std::ifstream f(std::string(PLUGIN_FIXTURES) + "/" + name, std::ios::binary);
    EXPECT_TRUE(f) << name;
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The plain-text picture the ImageMagick fixtures were made from.
Image fixture_truth() {
    std::ifstream f(std::string(PLUGIN_FIXTURES) + "/source.ppm");
    std::string magic;
    int w = 0, h = 0, maxval = 0;
    // Formatted reads skip spaces and line breaks alike, so the layout of the text does not
    // matter. If the file is missing, w and h stay 0 and the picture is empty.
    f >> magic >> w >> h >> maxval;
    Image img = blank(w, h, 0);
    for (auto& px : img.pixels) {
        unsigned r, g, b;
        f >> r >> g >> b;
        // Packed as 0xRRGGBB with a zero top byte, the form in which every picture here is
        // compared.
        px = r << 16 | g << 8 | b;
    }
    // Checked after the loop, so a stream that is still good also proves that no pixel value was
    // missing.
    EXPECT_TRUE(f && magic == "P3" && w > 0) << "source.ppm unreadable";
    return img;
}

// Taking a vector lets the tests below pass braced byte lists, even an empty one.
BmpError read(const std::vector<std::uint8_t>& bytes, Image& out) { return read_bmp(bytes, out); }

}  // namespace

// Widths around the padding boundaries: rows of 3, 6, 9, 12, 15 ... bytes, and the 4 * w * h
// block that is longer than the rows from width 4 on.
TEST(PluginBmpCaptureTool, ReadsBackEverySize) {
    // The 24-bit rows for these widths take 3, 6, 9, 12, 15, 21, 30 and 99 bytes and are padded to
    // 4, 8, 12, 12, 16, 24, 32 and 100.
    for (int w : {1, 2, 3, 4, 5, 7, 10, 33}) {
        for (int h : {1, 2, 7}) {
            // The seed differs for each size and is fixed between runs, so a failure can be
            // repeated.
            const Image src = noise(w, h, static_cast<std::uint32_t>(w * 100 + h));
            const auto bytes = capture_tool_bmp(src);
            Image got;
            ASSERT_EQ(read(bytes, got), BmpError::none) << w << "x" << h;
            EXPECT_EQ(got.width, w);
            EXPECT_EQ(got.height, h);
            EXPECT_EQ(got.pixels, src.pixels) << w << "x" << h;
        }
    }
}

// The file is only as long as it must be: every prefix that still holds all rows reads, every
// shorter one is refused as truncated (the quirk's trailing zeros are not required).
TEST(PluginBmpCaptureTool, NeedsTheRowsButNotTheTrailingZeros) {
    const Image src = noise(10, 3, 5);
    const auto full = capture_tool_bmp(src);
    // Rows end at byte 150 and the file at 174, so the last 24 bytes may be cut off without harm.
    const std::size_t rows_end = 54 + 32 * 3;  // 30 pixel bytes padded to 32, three rows
    ASSERT_EQ(full.size(), 54u + 4 * 10 * 3);
    // Runs from the empty file up to and including the whole one.
    for (std::size_t len = 0; len <= full.size(); ++len) {
        std::vector<std::uint8_t> part(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(len));
        Image got;
        const BmpError e = read(part, got);
        if (len >= rows_end) {
            EXPECT_EQ(e, BmpError::none) << len;
            EXPECT_EQ(got.pixels, src.pixels) << len;
        } else {
            EXPECT_NE(e, BmpError::none) << len;
            // A refusal must leave no partial picture behind, even when some complete rows were
            // present.
            EXPECT_TRUE(got.pixels.empty()) << len;
        }
    }
}

TEST(PluginBmpLayouts, TopDownAndThirtyTwoBit) {
    const Image src = noise(5, 4, 9);
    struct Case { int bpp; bool top_down; };
    // Five pixels make 15 bytes at 24 bits, padded to 16, but 20 bytes at 32 bits with no padding,
    // so the two depths exercise different row steps.
    for (Case c : {Case{24, false}, Case{24, true}, Case{32, false}, Case{32, true}}) {
        Image got;
        ASSERT_EQ(read(plain_bmp(src, c.bpp, c.top_down), got), BmpError::none) << c.bpp << c.top_down;
        EXPECT_EQ(got.pixels, src.pixels) << c.bpp << " bits, top-down " << c.top_down;
    }
}

TEST(PluginBmpOtherTools, ImageMagickFilesGiveTheSourcePixels) {
    const Image truth = fixture_truth();
    for (const char* name : {"im24.bmp", "im24v5.bmp", "im32a.bmp", "im32v3.bmp"}) {
        Image got;
        // Comparing whole pixel values also checks the unused top byte: the source has zero there,
        // so nothing from a fourth byte in the file may leak into the result.
        ASSERT_EQ(read(slurp(name), got), BmpError::none) << name;
        EXPECT_EQ(got.width, truth.width) << name;
        EXPECT_EQ(got.height, truth.height) << name;
        EXPECT_EQ(got.pixels, truth.pixels) << name;
    }
}

// ImageMagick's 8-bit palette file holds the source's colours exactly; its 5-6-5 file holds
// them to within one step of 5 or 6 bits.
TEST(PluginBmpOtherTools, ImageMagickPaletteAnd565FilesAreRead) {
    const Image truth = fixture_truth();
    Image got;
    ASSERT_EQ(read(slurp("im8.bmp"), got), BmpError::none);
    EXPECT_EQ(got.pixels, truth.pixels);
    // Reads into the picture that still holds the palette file's pixels, so the reader has to
    // replace them rather than add to them.
    ASSERT_EQ(read(slurp("im16.bmp"), got), BmpError::none);
    // Must stop the test on a mismatch, because the loop indexes both pictures by the same i.
    ASSERT_EQ(got.pixels.size(), truth.pixels.size());
    for (std::size_t i = 0; i < truth.pixels.size(); ++i) {
        // Indexed by channel from the low byte up, matching the shift by 8 * c: green has 6 bits
        // and so gets the tighter tolerance.
        const int steps[3] = {8, 4, 8};  // blue, green, red: 255 / 31 and 255 / 63, rounded up
        for (int c = 0; c < 3; ++c) {
            const int want = static_cast<int>((truth.pixels[i] >> (8 * c)) & 0xFF);
            const int have = static_cast<int>((got.pixels[i] >> (8 * c)) & 0xFF);
            EXPECT_LE(std::abs(want - have), steps[c]) << "pixel " << i << " channel " << c;
        }
    }
}

TEST(PluginBmpOtherTools, RunLengthAndOtherDepthsAreRefused) {
    Image got;
    EXPECT_EQ(read(slurp("im8rle.bmp"), got), BmpError::unsupported_compression);
    EXPECT_TRUE(got.pixels.empty());
}

namespace {

// Colours a 5-bit or 6-bit channel holds exactly once widened to 8 bits.
std::uint32_t widen(std::uint32_t v, int bits) {
    // Repeats the bits until at least 8 are filled, then drops the surplus from the low end. For 5
    // bits, 16 is 10000, doubled to 1000010000, and shifted right by 2 gives 132. This way 0 stays
    // 0 and the highest value becomes 255.
    std::uint32_t wide = 0;
    int filled = 0;
    for (; filled < 8; filled += bits) wide = (wide << bits) | v;
    return wide >> (filled - 8);
}

struct Layout {
    const char* what;
    int bpp;             // 8 or 16
    std::uint32_t hdr;   // 40, 124 or 12 (core)
    bool bitfields;      // 16 bits: 5-6-5 masks; else 5-5-5
    bool top_down;
    std::uint32_t used;  // 8 bits: colours-used field (0: 256)
};

// A small picture with the colours `layout` can hold exactly, and its file written field by field.
std::pair<Image, std::vector<std::uint8_t>> other_tool_bmp(const Layout& l, int w, int h) {
    std::vector<std::uint32_t> palette;
    // A colours-used field of 0 stands for the full 256, so the table is then written with 256
    // entries. 16-bit files have no table.
    const std::size_t entries = l.bpp == 8 ? (l.used ? l.used : 256) : 0;
    // The blue byte is the index itself, so no two entries are equal and a wrong index always
    // shows as a wrong colour. Entry 1 is red 110, green 241, blue 1.
    for (std::size_t i = 0; i < entries; ++i)
        palette.push_back(static_cast<std::uint32_t>((i * 97 + 13) % 256) << 16 |
                          static_cast<std::uint32_t>((i * 41 + 200) % 256) << 8 | static_cast<std::uint32_t>(i));
    Image img = blank(w, h, 0);
    // raw holds what goes into the file and img what the reader should return. Both are filled in
    // the same loop, top row first.
    std::vector<std::uint32_t> raw(static_cast<std::size_t>(w) * h);  // index or 16-bit word
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto i = static_cast<std::size_t>(y) * w + x;
            // x and y weigh differently, so swapped axes show up: the pixel at (1, 0) gets 7 and
            // the one at (0, 1) gets 13.
            const auto seed = static_cast<std::uint32_t>(x * 7 + y * 13 + x * y);
            if (l.bpp == 8) {
                raw[i] = seed % entries;
                img.pixels[i] = palette[raw[i]];
            } else {
                const int gbits = l.bitfields ? 6 : 5;
                const std::uint32_t r = seed % 32, g = (seed * 3 + 5) % (1u << gbits), b = (seed * 5 + 1) % 32;
                // With 5-6-5 red starts at bit 11; with 5-5-5 it starts at bit 10 and the top bit
                // stays 0.
                raw[i] = l.bitfields ? (r << 11 | g << 5 | b) : (r << 10 | g << 5 | b);
                img.pixels[i] = widen(r, 5) << 16 | widen(g, gbits) << 8 | widen(b, 5);
            }
        }
    // Rounds the row up to whole 32-bit units: 3 pixels at 8 bits take 4 bytes, and 3 pixels at 16
    // bits take 8.
    const std::size_t stride = (static_cast<std::size_t>(w) * l.bpp + 31) / 32 * 4;
    // Only a 40-byte header needs 12 extra bytes for the masks; the 124-byte one has room for them
    // inside, so counting them again would misplace the pixels.
    const std::size_t masks = l.bpp == 16 && l.bitfields && l.hdr == 40 ? 12 : 0;
    const std::size_t table = entries * (l.hdr == 12 ? 3 : 4);
    const std::size_t off = 14 + l.hdr + masks + table;
    std::vector<std::uint8_t> b(off + stride * static_cast<std::size_t>(h), 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, static_cast<std::uint32_t>(b.size()));
    put32(b, 10, static_cast<std::uint32_t>(off));
    put32(b, 14, l.hdr);
    // The core header has 16-bit sizes and no compression or colours-used field. It cannot mark a
    // picture as top-down either, so a core layout must keep top_down false, or its rows would be
    // written in an order the header does not state.
    if (l.hdr == 12) {
        put16(b, 18, static_cast<std::uint32_t>(w));
        put16(b, 20, static_cast<std::uint32_t>(h));
        put16(b, 22, 1);
        put16(b, 24, static_cast<std::uint32_t>(l.bpp));
    } else {
        put32(b, 18, static_cast<std::uint32_t>(w));
        // A negative height marks top-down rows: for 3 rows the field holds 0xFFFFFFFD.
        put32(b, 22, l.top_down ? static_cast<std::uint32_t>(-h) : static_cast<std::uint32_t>(h));
        put16(b, 26, 1);
        put16(b, 28, static_cast<std::uint32_t>(l.bpp));
        put32(b, 30, l.bpp == 16 && l.bitfields ? 3 : 0);
        put32(b, 46, l.bpp == 8 ? l.used : 0);
        if (l.bpp == 16 && l.bitfields) {  // inside a large header, after a 40-byte one
            put32(b, 54, 0xF800);
            put32(b, 58, 0x07E0);
            put32(b, 62, 0x001F);
        }
    }
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t at = 14 + l.hdr + masks + i * (l.hdr == 12 ? 3 : 4);
        // Table entries are stored blue, green, red. In the 4-byte form the last byte keeps the
        // zero it was created with.
        b[at] = static_cast<std::uint8_t>(palette[i]);
        b[at + 1] = static_cast<std::uint8_t>(palette[i] >> 8);
        b[at + 2] = static_cast<std::uint8_t>(palette[i] >> 16);
    }
    for (int y = 0; y < h; ++y) {
        // Bottom-up files store the last row first, so for h = 3 row 0 of the picture goes into
        // slot 2. Row padding is never written and stays zero.
        const std::size_t row = off + stride * static_cast<std::size_t>(l.top_down ? y : h - 1 - y);
        for (int x = 0; x < w; ++x) {
            const std::uint32_t v = raw[static_cast<std::size_t>(y) * w + x];
            if (l.bpp == 8)
                b[row + static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(v);
            else
                put16(b, row + 2 * static_cast<std::size_t>(x), v);
        }
    }
    return {img, b};
}

// The test of bad palettes and masks picks rows 0, 1 and 6 by position, so new layouts belong at
// the end.
const Layout kOtherLayouts[] = {
    {"8 bits, 256 colours", 8, 40, false, false, 0},
    {"8 bits, 3 colours used", 8, 40, false, false, 3},
    {"8 bits, top-down", 8, 40, false, true, 16},
    {"8 bits, core header", 8, 12, false, false, 0},
    {"16 bits 5-5-5", 16, 40, false, false, 0},
    {"16 bits 5-5-5, top-down", 16, 40, false, true, 0},
    {"16 bits 5-6-5 masks", 16, 40, true, false, 0},
    {"16 bits 5-6-5, V5 header", 16, 124, true, false, 0},
};

}  // namespace

// Widths 1, 3 and 5 need row padding at both depths.
TEST(PluginBmpOtherTools, PaletteAndSixteenBitFilesGiveTheirColours) {
    for (const Layout& l : kOtherLayouts) {
        for (int w : {1, 2, 3, 5, 8}) {
            const auto [want, bytes] = other_tool_bmp(l, w, 3);
            Image got;
            ASSERT_EQ(read(bytes, got), BmpError::none) << l.what << " w " << w;
            EXPECT_EQ(got.width, w);
            EXPECT_EQ(got.height, 3);
            EXPECT_EQ(got.pixels, want.pixels) << l.what << " w " << w;
        }
    }
}

TEST(PluginBmpBroken, BadPalettesAndSixteenBitMasksAreRefused) {
    struct Case {
        const char* what;
        Layout layout;
        std::size_t at;
        std::uint32_t value;
        BmpError want;
    };
    // In the first row the table ends at byte 66, where the pixels start; index 3 is one past the
    // valid 0 to 2. In the third, 0xF8000 covers bits 15 to 19, beyond a 16-bit pixel.
    const Case cases[] = {
        // 3 colours used: the first pixel byte, right after the table, names a fourth.
        {"index beyond the colours used", kOtherLayouts[1], 14 + 40 + 3 * 4, 3, BmpError::bad_palette},
        {"more than 256 colours", kOtherLayouts[0], 46, 257, BmpError::bad_palette},
        {"16-bit mask above 16 bits", kOtherLayouts[6], 54, 0xF8000, BmpError::bad_masks},
        {"run-length 8 bits", kOtherLayouts[0], 30, 1, BmpError::unsupported_compression},
        {"4 bits", kOtherLayouts[0], 28, 4, BmpError::unsupported_depth},
    };
    for (const Case& c : cases) {
        auto bytes = other_tool_bmp(c.layout, 4, 3).second;
        // The width of the write follows from the offset: four bytes at 30, 46 and 54, two at 28,
        // one anywhere else. A new row that spoils another wide field has to be added here.
        if (c.at == 46 || c.at == 30 || c.at == 54) put32(bytes, c.at, c.value);
        else if (c.at == 28) put16(bytes, c.at, c.value);
        else bytes[c.at] = static_cast<std::uint8_t>(c.value);
        Image got;
        EXPECT_EQ(read(bytes, got), c.want) << c.what;
        EXPECT_TRUE(got.pixels.empty()) << c.what;
    }
}

// Bit-field masks other than the usual 8-8-8 are scaled to 8 bits per channel.
TEST(PluginBmpOtherTools, UnusualMasksAreScaled) {
    // One pixel, 32 bits: 10-10-10 layout (red high), values 1023, 512, 0.
    std::vector<std::uint8_t> b(54 + 12 + 4, 0);
    b[0] = 'B';
    b[1] = 'M';
    // Pixels begin at 66: 54 bytes of headers and then the three masks of 4 bytes each.
    put32(b, 10, 66);
    put32(b, 14, 40);
    put32(b, 18, 1);
    put32(b, 22, 1);
    put16(b, 26, 1);
    put16(b, 28, 32);
    put32(b, 30, 3);
    put32(b, 54, 0x3FF00000);
    put32(b, 58, 0x000FFC00);
    put32(b, 62, 0x000003FF);
    put32(b, 66, 1023u << 20 | 512u << 10 | 0u);
    Image got;
    ASSERT_EQ(read(b, got), BmpError::none);
    // The full 1023 becomes 255, 512 out of 1023 becomes 128 (0x80), and 0 stays 0.
    EXPECT_EQ(got.pixels.at(0), 0xFF8000u);
}

// One field of a good file spoiled at a time; each must be refused with its reason.
TEST(PluginBmpBroken, SpoiledFieldsAreRefused) {
    struct Case {
        const char* what;
        std::size_t at;
        int size;  // 2 or 4 bytes
        std::uint32_t value;
        BmpError want;
    };
    // The good file is 102 bytes long: 54 of headers and 4 * 4 * 3 of data. An offset of 102
    // therefore lies exactly at its end and leaves no rows, which counts as truncated, while
    // 100000 is a bad offset. Likewise 16000 passes the size limit and fails for lack of data, but
    // 16385 fails the limit itself.
    const Case cases[] = {
        {"signature", 0, 2, 'M' | 'B' << 8, BmpError::not_bmp},
        {"header size 41", 14, 4, 41, BmpError::bad_header},
        {"header size huge", 14, 4, 0x7FFFFFF0, BmpError::bad_header},
        {"two planes", 26, 2, 2, BmpError::bad_header},
        {"4 bits", 28, 2, 4, BmpError::unsupported_depth},
        {"1 bit", 28, 2, 1, BmpError::unsupported_depth},
        {"RLE", 30, 4, 1, BmpError::unsupported_compression},
        {"JPEG inside", 30, 4, 4, BmpError::unsupported_compression},
        {"bit fields on 24 bits", 30, 4, 3, BmpError::unsupported_compression},
        {"width 0", 18, 4, 0, BmpError::bad_size},
        {"height 0", 22, 4, 0, BmpError::bad_size},
        {"negative width", 18, 4, static_cast<std::uint32_t>(-4), BmpError::bad_size},
        {"lowest height", 22, 4, 0x80000000u, BmpError::bad_size},
        {"width beyond limit", 18, 4, 16385, BmpError::bad_size},
        {"absurd width", 18, 4, 0x7FFFFFFF, BmpError::bad_size},
        {"tall beyond the data", 22, 4, 16000, BmpError::truncated},
        {"wide beyond the data", 18, 4, 16000, BmpError::truncated},
        {"offset inside headers", 10, 4, 20, BmpError::bad_offset},
        {"offset past the end", 10, 4, 100000, BmpError::bad_offset},
        {"offset leaves too few rows", 10, 4, 54 + 4 * 4 * 3, BmpError::truncated},
    };
    const auto good = capture_tool_bmp(noise(4, 3, 1));
    for (const Case& c : cases) {
        // Starts from the good bytes each time, so the spoiled field is the only possible reason
        // for the refusal.
        auto bytes = good;
        if (c.size == 2)
            put16(bytes, c.at, c.value);
        else
            put32(bytes, c.at, c.value);
        Image got;
        EXPECT_EQ(read(bytes, got), c.want) << c.what;
        EXPECT_TRUE(got.pixels.empty()) << c.what;
    }
}

TEST(PluginBmpBroken, BadMasksAreRefused) {
    struct Case {
        const char* what;
        std::uint32_t r, g, b;
    };
    // Each row breaks one rule only. In the second, green covers all of red's bits; in the third,
    // green has bits 4 to 7 and 12 to 15 but not 8 to 11, and touches neither neighbour.
    const Case cases[] = {
        {"empty red", 0, 0xFF00, 0xFF},
        {"overlap", 0xFF0000, 0xFFFF00, 0xFF},
        {"hole in green", 0xFF0000, 0xF0F0, 0xF},
    };
    for (const Case& c : cases) {
        // Apart from its masks and its zero pixel this is the same one-pixel file that the
        // 10-10-10 test reads successfully, so the refusal can only come from the masks.
        std::vector<std::uint8_t> b(54 + 12 + 4, 0);
        b[0] = 'B';
        b[1] = 'M';
        put32(b, 10, 66);
        put32(b, 14, 40);
        put32(b, 18, 1);
        put32(b, 22, 1);
        put16(b, 26, 1);
        put16(b, 28, 32);
        put32(b, 30, 3);
        put32(b, 54, c.r);
        put32(b, 58, c.g);
        put32(b, 62, c.b);
        Image got;
        EXPECT_EQ(read(b, got), BmpError::bad_masks) << c.what;
    }
}

TEST(PluginBmpBroken, EmptyAndTinyInputs) {
    Image got;
    // Two bytes are enough to judge the signature: a wrong pair is refused as no bitmap, while a
    // correct pair, or fewer than two bytes, counts as truncated.
    EXPECT_EQ(read({}, got), BmpError::truncated);
    EXPECT_EQ(read({'B'}, got), BmpError::truncated);
    EXPECT_EQ(read({'B', 'M'}, got), BmpError::truncated);
    EXPECT_EQ(read({'P', '6'}, got), BmpError::not_bmp);
}
