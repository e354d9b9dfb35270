// The plugin's bitmap reader: our capture tool's files, other tools' files, and broken ones.
#include <gtest/gtest.h>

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
    std::ifstream f(std::string(PLUGIN_FIXTURES) + "/" + name, std::ios::binary);
    EXPECT_TRUE(f) << name;
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The plain-text picture the ImageMagick fixtures were made from.
Image fixture_truth() {
    std::ifstream f(std::string(PLUGIN_FIXTURES) + "/source.ppm");
    std::string magic;
    int w = 0, h = 0, maxval = 0;
    f >> magic >> w >> h >> maxval;
    Image img = blank(w, h, 0);
    for (auto& px : img.pixels) {
        unsigned r, g, b;
        f >> r >> g >> b;
        px = r << 16 | g << 8 | b;
    }
    EXPECT_TRUE(f && magic == "P3" && w > 0) << "source.ppm unreadable";
    return img;
}

BmpError read(const std::vector<std::uint8_t>& bytes, Image& out) { return read_bmp(bytes, out); }

}  // namespace

// Widths around the padding boundaries: rows of 3, 6, 9, 12, 15 ... bytes, and the 4 * w * h
// block that is longer than the rows from width 4 on.
TEST(PluginBmpCaptureTool, ReadsBackEverySize) {
    for (int w : {1, 2, 3, 4, 5, 7, 10, 33}) {
        for (int h : {1, 2, 7}) {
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
    const std::size_t rows_end = 54 + 32 * 3;  // 30 pixel bytes padded to 32, three rows
    ASSERT_EQ(full.size(), 54u + 4 * 10 * 3);
    for (std::size_t len = 0; len <= full.size(); ++len) {
        std::vector<std::uint8_t> part(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(len));
        Image got;
        const BmpError e = read(part, got);
        if (len >= rows_end) {
            EXPECT_EQ(e, BmpError::none) << len;
            EXPECT_EQ(got.pixels, src.pixels) << len;
        } else {
            EXPECT_NE(e, BmpError::none) << len;
            EXPECT_TRUE(got.pixels.empty()) << len;
        }
    }
}

TEST(PluginBmpLayouts, TopDownAndThirtyTwoBit) {
    const Image src = noise(5, 4, 9);
    struct Case { int bpp; bool top_down; };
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
        ASSERT_EQ(read(slurp(name), got), BmpError::none) << name;
        EXPECT_EQ(got.width, truth.width) << name;
        EXPECT_EQ(got.height, truth.height) << name;
        EXPECT_EQ(got.pixels, truth.pixels) << name;
    }
}

TEST(PluginBmpOtherTools, OtherDepthsAreRefused) {
    for (const char* name : {"im8.bmp", "im8rle.bmp", "im16.bmp"}) {
        Image got;
        EXPECT_EQ(read(slurp(name), got), BmpError::unsupported_depth) << name;
        EXPECT_TRUE(got.pixels.empty());
    }
}

// Bit-field masks other than the usual 8-8-8 are scaled to 8 bits per channel.
TEST(PluginBmpOtherTools, UnusualMasksAreScaled) {
    // One pixel, 32 bits: 10-10-10 layout (red high), values 1023, 512, 0.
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
    put32(b, 54, 0x3FF00000);
    put32(b, 58, 0x000FFC00);
    put32(b, 62, 0x000003FF);
    put32(b, 66, 1023u << 20 | 512u << 10 | 0u);
    Image got;
    ASSERT_EQ(read(b, got), BmpError::none);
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
    const Case cases[] = {
        {"signature", 0, 2, 'M' | 'B' << 8, BmpError::not_bmp},
        {"header size 41", 14, 4, 41, BmpError::bad_header},
        {"header size huge", 14, 4, 0x7FFFFFF0, BmpError::bad_header},
        {"two planes", 26, 2, 2, BmpError::bad_header},
        {"16 bits", 28, 2, 16, BmpError::unsupported_depth},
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
    const Case cases[] = {
        {"empty red", 0, 0xFF00, 0xFF},
        {"overlap", 0xFF0000, 0xFFFF00, 0xFF},
        {"hole in green", 0xFF0000, 0xF0F0, 0xF},
    };
    for (const Case& c : cases) {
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
    EXPECT_EQ(read({}, got), BmpError::truncated);
    EXPECT_EQ(read({'B'}, got), BmpError::truncated);
    EXPECT_EQ(read({'B', 'M'}, got), BmpError::truncated);
    EXPECT_EQ(read({'P', '6'}, got), BmpError::not_bmp);
}
