// The template file's bytes, and that readers we did not write see the same picture in them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "korvix/capture/bmp_writer.h"

namespace korvix::capture {
namespace {

// Checks the bytes that EncodeBmp24 produces, first field by field and then through outside
// programs. Rows builds a padded bottom-up picture whose colours follow from x and y; the encoder
// puts 54 header bytes before it and zeros after it, up to 4·w·h bytes. U32 and U16 read
// little-endian fields without a bounds check, so the length has to be asserted before they are
// used. The OutsideReaders tests write such a picture to a temporary file and compare the decoded
// pixels with ExpectedRgb, so Rows and ExpectedRgb must keep the same colour formulas.
std::uint32_t U32(const std::vector<std::uint8_t>& f, std::size_t at) {
    return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | static_cast<std::uint32_t>(f[at + 3]) << 24;
}
std::uint16_t U16(const std::vector<std::uint8_t>& f, std::size_t at) {
    return static_cast<std::uint16_t>(f[at] | f[at + 1] << 8);
}

// Padded 24-bit rows, bottom row first, as the platform hands them over; the pixel at (x, y) of
// the picture (top row 0) gets blue = 10·x + y + 1, green = 100 + x, red = 200 + y, and the row
// padding is zero. No byte of a pixel is zero, so a shifted or missing row shows.
std::vector<std::uint8_t> Rows(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> rows(DibRowStride(w) * h, 0);
    for (std::uint32_t y = 0; y < h; ++y) {
        // Picture row y lands in stored row h - 1 - y: with w = 3 and h = 2 the top row starts at
        // byte 12 and the bottom row at byte 0.
        std::uint8_t* row = rows.data() + DibRowStride(w) * (h - 1 - y);
        for (std::uint32_t x = 0; x < w; ++x) {
            // The cast keeps the low byte. In the 37x23 picture the last pixel gives 360 + 22 + 1
            // = 383, stored as 127; ExpectedRgb narrows the same way, so the two still agree.
            row[3 * x + 0] = static_cast<std::uint8_t>(10 * x + y + 1);
            row[3 * x + 1] = static_cast<std::uint8_t>(100 + x);
            row[3 * x + 2] = static_cast<std::uint8_t>(200 + y);
        }
    }
    return rows;
}

void ExpectHeaders(const std::vector<std::uint8_t>& f, std::uint32_t w, std::uint32_t h) {
    // A failed ASSERT leaves only this helper, not the test that called it, which is why the tests
    // assert the exact length themselves before calling.
    ASSERT_GE(f.size(), kBmpHeadersSize);
    EXPECT_EQ(f[0], 'B');
    EXPECT_EQ(f[1], 'M');
    EXPECT_EQ(U32(f, 2), 54 + 4 * w * h) << "file size";
    EXPECT_EQ(U32(f, 2), f.size()) << "file size field equals the length";
    EXPECT_EQ(U16(f, 6), 0);
    EXPECT_EQ(U16(f, 8), 0);
    EXPECT_EQ(U32(f, 10), 54u) << "pixel data offset";
    EXPECT_EQ(U32(f, 14), 40u) << "information header size";
    EXPECT_EQ(U32(f, 18), w);
    EXPECT_EQ(U32(f, 22), h) << "positive: bottom row first";
    EXPECT_EQ(U16(f, 26), 1) << "planes";
    EXPECT_EQ(U16(f, 28), 24) << "bits per pixel";
    EXPECT_EQ(U32(f, 30), 0u) << "compression";
    EXPECT_EQ(U32(f, 34), 4 * w * h) << "image size";
    // These are the last four 32-bit fields of the 54 header bytes.
    for (std::size_t at : {38, 42, 46, 50}) EXPECT_EQ(U32(f, at), 0u) << "field at " << at;
}

TEST(BmpWriter, ThreeByTwoHasNoTrailingZeros) {
    const auto rows = Rows(3, 2);
    const auto f = EncodeBmp24(3, 2, rows);
    ASSERT_EQ(f.size(), 78u);
    ExpectHeaders(f, 3, 2);
    for (int r = 0; r < 2; ++r) {
        // At width 3 a row is 9 pixel bytes plus 3 of padding, 12 in all, which equals 4·w. The
        // rows therefore fill the block exactly and nothing follows them.
        const std::size_t at = 54 + 12 * static_cast<std::size_t>(r);
        for (std::size_t i = 0; i < 9; ++i) EXPECT_NE(f[at + i], 0) << "row " << r << " byte " << i;
        for (std::size_t i = 9; i < 12; ++i) EXPECT_EQ(f[at + i], 0) << "row " << r << " padding " << i;
    }
    // The rows must arrive unchanged, padding and bottom-up order included.
    EXPECT_TRUE(std::equal(rows.begin(), rows.end(), f.begin() + 54));
}

TEST(BmpWriter, TenByOneEndsWithEightZerosAfterThePaddedRow) {
    const auto rows = Rows(10, 1);
    ASSERT_EQ(rows.size(), 32u);
    const auto f = EncodeBmp24(10, 1, rows);
    ASSERT_EQ(f.size(), 54u + 40u);
    ExpectHeaders(f, 10, 1);
    // The 30 pixel bytes are followed by 2 bytes of row padding and 8 more that fill the block
    // from 32 to 40 bytes.
    for (std::size_t i = 0; i < 30; ++i) EXPECT_NE(f[54 + i], 0) << "pixel byte " << i;
    for (std::size_t i = 30; i < 40; ++i) EXPECT_EQ(f[54 + i], 0) << "zero byte " << i;
}

TEST(BmpWriter, BlockIsFourBytesPerPixelWhateverTheRowLength) {
    struct Case {
        std::uint32_t w, h;
        std::size_t stride;
    };
    // A padded row is never longer than 4·w, since 4·w is itself a multiple of 4 that holds 3·w
    // bytes. Widths 1 and 2 leave no tail; 17x9 has 9 · 52 = 468 row bytes in a block of 612, so
    // 144 zeros follow.
    for (const Case& k : {Case{1, 1, 4}, Case{2, 3, 8}, Case{4, 2, 12}, Case{5, 3, 16}, Case{17, 9, 52}}) {
        EXPECT_EQ(DibRowStride(k.w), k.stride) << k.w;
        const auto rows = Rows(k.w, k.h);
        const auto f = EncodeBmp24(k.w, k.h, rows);
        ASSERT_EQ(f.size(), 54 + 4 * k.w * k.h) << k.w << "x" << k.h;
        ExpectHeaders(f, k.w, k.h);
        EXPECT_TRUE(std::equal(rows.begin(), rows.end(), f.begin() + 54));
        EXPECT_TRUE(std::all_of(f.begin() + 54 + static_cast<long>(rows.size()), f.end(), [](auto b) { return b == 0; }))
            << k.w << "x" << k.h;
    }
}

TEST(BmpWriter, RefusesWhatTheFormatCannotHold) {
    EXPECT_FALSE(PixelBlockSize(0, 5));
    EXPECT_FALSE(PixelBlockSize(5, 0));
    EXPECT_FALSE(PixelBlockSize(40000, 40000));  // 6.4 GB does not fit the 32-bit size fields
    // A refusal would turn into 0 here and fail the comparison instead of reading an empty
    // optional.
    EXPECT_EQ(PixelBlockSize(1920, 1080).value_or(0), 4u * 1920 * 1080);
    EXPECT_TRUE(EncodeBmp24(0, 2, {}).empty());
    // Two rows of width 3 need 24 bytes; 23 must be refused with an empty result rather than read
    // past the end.
    const auto shortRows = std::vector<std::uint8_t>(DibRowStride(3) * 2 - 1, 1);
    EXPECT_TRUE(EncodeBmp24(3, 2, shortRows).empty());
}

// ---- outside readers -------------------------------------------------------------------------

std::string RunCommand(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        std::array<char, 4096> buf;
        std::size_t n;
        while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
        // The prefix keeps output from matching when the command exits with an error, even if it
        // printed the right bytes or nothing at all. The output is appended by length above, so
        // zero bytes in pixel data survive.
        if (::pclose(p) != 0) out = "FAILED: " + out;
    }
    return out;
}

bool Have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

// The parameter is {width, height}. Write records its directory in dir_, and TearDown deletes that
// directory after the test, whether or not the checks passed.
class OutsideReaders : public ::testing::TestWithParam<std::array<std::uint32_t, 2>> {
protected:
    std::filesystem::path Write(std::uint32_t w, std::uint32_t h) {
        // The process id keeps test processes running at the same time from deleting each other's
        // files.
        auto dir = std::filesystem::temp_directory_path() / ("capture_bmp_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        auto path = dir / ("t" + std::to_string(w) + "x" + std::to_string(h) + ".bmp");
        const auto f = EncodeBmp24(w, h, Rows(w, h));
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before any tool opens the file.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()),
                                                    static_cast<std::streamsize>(f.size()));
        dir_ = dir;
        return path;
    }
    void TearDown() override {
        // A test skipped before Write leaves dir_ empty, and then there is nothing to remove.
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    // What the picture must look like, top row first, red-green-blue.
    static std::string ExpectedRgb(std::uint32_t w, std::uint32_t h) {
        std::string rgb;
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                rgb += static_cast<char>(200 + y);
                rgb += static_cast<char>(100 + x);
                rgb += static_cast<char>(10 * x + y + 1);
            }
        return rgb;
    }
    std::filesystem::path dir_;
};

TEST_P(OutsideReaders, ImageMagickSeesThePicture) {
    if (!Have("convert") || !Have("identify")) GTEST_SKIP() << "ImageMagick is not installed";
    const auto [w, h] = GetParam();
    const auto path = Write(w, h);
    // BMP3: a file with the 40-byte information header.
    EXPECT_EQ(RunCommand("identify -format '%m %w %h %z' '" + path.string() + "' 2>&1"),
              "BMP3 " + std::to_string(w) + " " + std::to_string(h) + " 8");
    // The rgb: output is bare samples without a header, so 3x2 must give exactly 18 bytes. Error
    // text is merged in and would break the match.
    EXPECT_EQ(RunCommand("convert '" + path.string() + "' -depth 8 rgb:- 2>&1"), ExpectedRgb(w, h));
}

TEST_P(OutsideReaders, PythonImagingSeesThePicture) {
    // A successful import prints nothing and exits with 0. Any other outcome leaves text, at least
    // the failure prefix from RunCommand.
    if (RunCommand("python3 -c 'import PIL' 2>&1") != "")
        GTEST_SKIP() << "Python's PIL is not installed here; ImageMagick and the Windows loader under Wine read the files";
    const auto [w, h] = GetParam();
    const auto path = Write(w, h);
    const std::string script =
        "import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
        "sys.stdout.buffer.write(im.convert('RGB').tobytes())";
    EXPECT_EQ(RunCommand("python3 -c \"" + script + "\" '" + path.string() + "'"), ExpectedRgb(w, h));
}

// The sizes cover a block without a tail (3x2 and 1x1), a single row with 8 extra zeros (10x1),
// and many rows with a long tail: 37x23 has 112-byte rows and 23 · (148 - 112) = 828 zeros after
// them.
INSTANTIATE_TEST_SUITE_P(Sizes, OutsideReaders,
                         ::testing::Values(std::array<std::uint32_t, 2>{3, 2}, std::array<std::uint32_t, 2>{10, 1},
                                           std::array<std::uint32_t, 2>{1, 1}, std::array<std::uint32_t, 2>{37, 23}));

}  // namespace
}  // namespace korvix::capture
