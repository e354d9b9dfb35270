// The save's Win32 pieces against real GDI and real files: the region cut out of a snapshot, read
// back by Windows' own bitmap loader; the replacing write that never loses the old template.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kit/win/handles.h"
#include "korvix/capture/bmp_writer.h"
#include "korvix/capture/program_folder_win.h"
#include "korvix/capture/save_selection_win.h"
#include "tests/win/capture_pattern.h"

namespace korvix::capture {
namespace {

using capture_test::PatternAt;
using capture_test::Rgb;

// The process id in the name keeps concurrent runs apart. The result of CreateDirectoryW is not
// checked, so a folder that already exists is used as it stands, with whatever it holds.
std::wstring TempFolder(const wchar_t* name) {
    wchar_t base[MAX_PATH];
    ::GetTempPathW(MAX_PATH, base);
    // GetTempPathW ends its result with a backslash, so none is added before the name.
    std::wstring dir = std::wstring(base) + L"korvix_capture_" + name + L"_" + std::to_wstring(::GetCurrentProcessId());
    ::CreateDirectoryW(dir.c_str(), nullptr);
    return dir;
}

// A file that cannot be opened reads as empty, so comparing it with expected bytes fails the test
// instead of throwing.
std::vector<std::uint8_t> ReadAll(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Names only, without the folder. Skipping directories also drops "." and "..", and a folder that
// cannot be listed gives an empty list.
std::vector<std::wstring> FilesIn(const std::wstring& dir) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW fd;
    HANDLE h = ::FindFirstFileW((dir + L"\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(fd.cFileName);
    } while (::FindNextFileW(h, &fd));
    ::FindClose(h);
    return names;
}

// A snapshot as Form3 holds one: a bitmap compatible with the screen, in a memory DC, here
// holding the test pattern instead of the screen.
class Snapshot : public ::testing::Test {
protected:
    static constexpr int kW = 64, kH = 48;
    void SetUp() override {
        screen_ = kit::win::WindowDC(nullptr);
        // Made compatible with the screen, not with dc_: a new memory DC holds a 1x1 monochrome
        // bitmap, and a bitmap matched to that would lose the colours.
        bitmap_.reset(::CreateCompatibleBitmap(screen_.get(), kW, kH));
        dc_.reset(::CreateCompatibleDC(screen_.get()));
        ASSERT_TRUE(bitmap_ && dc_);
        // Must come before painting, which otherwise would land on the memory DC's own 1x1 bitmap.
        selected_.emplace(dc_.get(), bitmap_.get());
        capture_test::PaintPattern(dc_.get(), kW, kH);
        dir_ = TempFolder(L"save");
    }
    void TearDown() override {
        // RemoveDirectoryW takes only an empty folder, so the files go first.
        for (const auto& f : FilesIn(dir_)) ::DeleteFileW((dir_ + L"\\" + f).c_str());
        ::RemoveDirectoryW(dir_.c_str());
    }

    // Cuts c out, writes it, reads it back with LoadImageW; returns the pixels, top row first.
    std::vector<Rgb> CutAndLoad(const Corners& c, int* w, int* h, std::vector<std::uint8_t>* bytes = nullptr) {
        const auto file = CutRegionBmp(screen_.get(), dc_.get(), c);
        if (bytes) *bytes = file;
        const std::wstring path = dir_ + L"\\cut.bmp";
        // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning
        // void. If the file then cannot be loaded, w and h keep the caller's zeros and the size
        // checks stop the test before it indexes the pixels.
        EXPECT_TRUE(WriteFileReplacing(path, file));
        return capture_test::LoadWithWindows(path.c_str(), w, h);
    }

    kit::win::WindowDC screen_;
    kit::win::ScopedBitmap bitmap_;
    kit::win::ScopedMemDC dc_;
    // Declared after bitmap_ and dc_ so that it is destroyed before them; GDI does not delete a
    // bitmap that is still selected into a DC.
    std::optional<kit::win::SelectGuard> selected_;
    std::wstring dir_;
};

TEST_F(Snapshot, ThreeByTwoRegionHasTheLayoutAndThePixels) {
    int w = 0, h = 0;
    std::vector<std::uint8_t> bytes;
    const auto px = CutAndLoad(Corners{10, 5, 13, 7}, &w, &h, &bytes);
    // Right and bottom are exclusive, so the region is 13 - 10 = 3 wide and 7 - 5 = 2 high. A row
    // is 9 bytes of colour padded to 12, and 54 bytes of headers + 2 * 12 = 78.
    ASSERT_EQ(bytes.size(), 78u);
    ASSERT_EQ(w, 3);
    ASSERT_EQ(h, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(px[static_cast<size_t>(y * 3 + x)], PatternAt(10 + x, 5 + y)) << x << "," << y;
            // And in the file itself: bottom row first, blue-green-red.
            const std::size_t at = 54 + 12 * static_cast<size_t>(1 - y) + 3 * static_cast<size_t>(x);
            EXPECT_EQ(bytes[at], PatternAt(10 + x, 5 + y).b);
            EXPECT_EQ(bytes[at + 1], PatternAt(10 + x, 5 + y).g);
            EXPECT_EQ(bytes[at + 2], PatternAt(10 + x, 5 + y).r);
        }
}

TEST_F(Snapshot, TenByOneRegionEndsWithZeros) {
    int w = 0, h = 0;
    std::vector<std::uint8_t> bytes;
    const auto px = CutAndLoad(Corners{20, 30, 30, 31}, &w, &h, &bytes);
    // The headers take 54 bytes and the ten pixels 30, so the ten bytes from 84 to 93 must all be
    // zero.
    ASSERT_EQ(bytes.size(), 94u);
    ASSERT_EQ(w, 10);
    ASSERT_EQ(h, 1);
    for (int x = 0; x < 10; ++x) EXPECT_EQ(px[static_cast<size_t>(x)], PatternAt(20 + x, 30)) << x;
    for (std::size_t i = 54 + 30; i < 94; ++i) EXPECT_EQ(bytes[i], 0) << i;
}

TEST_F(Snapshot, LargerRegionReadsBackPixelForPixel) {
    int w = 0, h = 0;
    const auto px = CutAndLoad(Corners{3, 4, 40, 31}, &w, &h);
    ASSERT_EQ(w, 37);
    ASSERT_EQ(h, 27);
    // Mismatches are counted so that a broken cut gives one failure, not up to 37 * 27 = 999.
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) wrong += !(px[static_cast<size_t>(y * w + x)] == PatternAt(3 + x, 4 + y));
    EXPECT_EQ(wrong, 0);
}

TEST_F(Snapshot, PartOffTheSnapshotComesOutBlack) {
    int w = 0, h = 0;
    const auto px = CutAndLoad(Corners{-2, -1, 3, 2}, &w, &h);
    ASSERT_EQ(w, 5);
    ASSERT_EQ(h, 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Output pixel (2, 1) is the snapshot's (0, 0). The visible pixels have a blue of at
            // least 11, so none of them can pass for the black outside.
            const int sx = x - 2, sy = y - 1;
            const Rgb want = (sx < 0 || sy < 0) ? Rgb{0, 0, 0} : PatternAt(sx, sy);
            EXPECT_EQ(px[static_cast<size_t>(y * w + x)], want) << x << "," << y;
        }
}

TEST_F(Snapshot, NoAreaNoBytes) {
    // No width, then no height: the result is no bytes at all, not a file of bare headers.
    EXPECT_TRUE(CutRegionBmp(screen_.get(), dc_.get(), Corners{10, 10, 10, 20}).empty());
    EXPECT_TRUE(CutRegionBmp(screen_.get(), dc_.get(), Corners{10, 10, 20, 10}).empty());
}

TEST(ReplacingWrite, CreatesMissingFoldersAndLeavesNoTemporaryFile) {
    const std::wstring dir = TempFolder(L"folders");
    const std::wstring path = dir + L"\\vexoimg\\deeper\\qg1.bmp";
    const std::vector<std::uint8_t> data{1, 2, 3, 4, 5};
    ASSERT_TRUE(WriteFileReplacing(path, data));
    EXPECT_EQ(ReadAll(path), data);
    // The whole listing is compared, so a leftover temporary file would show up as a second name.
    EXPECT_EQ(FilesIn(dir + L"\\vexoimg\\deeper"), std::vector<std::wstring>{L"qg1.bmp"});
    // Shorter than the first data, so a tail left from the old five bytes would be noticed.
    const std::vector<std::uint8_t> next{9, 8};
    ASSERT_TRUE(WriteFileReplacing(path, next));  // over an existing file
    EXPECT_EQ(ReadAll(path), next);
    EXPECT_EQ(FilesIn(dir + L"\\vexoimg\\deeper"), std::vector<std::wstring>{L"qg1.bmp"});
    ::DeleteFileW(path.c_str());
    ::RemoveDirectoryW((dir + L"\\vexoimg\\deeper").c_str());
    ::RemoveDirectoryW((dir + L"\\vexoimg").c_str());
    ::RemoveDirectoryW(dir.c_str());
}

TEST(ReplacingWrite, FailureKeepsTheOldFileAndCleansUp) {
    const std::wstring dir = TempFolder(L"locked");
    const std::wstring path = dir + L"\\qg2.bmp";
    const std::vector<std::uint8_t> old{7, 7, 7};
    ASSERT_TRUE(WriteFileReplacing(path, old));
    {
        // Another program holds the template open without sharing: it cannot be replaced now.
        kit::win::ScopedFile held(::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        // Without the lock the write below could succeed and the test would prove nothing.
        ASSERT_TRUE(held);
        EXPECT_FALSE(WriteFileReplacing(path, std::vector<std::uint8_t>{1, 2, 3, 4}));
    }
    // Read only after the handle is closed, since a share mode of 0 shuts out ReadAll as well.
    EXPECT_EQ(ReadAll(path), old);
    EXPECT_EQ(FilesIn(dir), std::vector<std::wstring>{L"qg2.bmp"});

    // A file standing where the folder should be.
    EXPECT_FALSE(WriteFileReplacing(path + L"\\qg3.bmp", old));
    EXPECT_EQ(ReadAll(path), old);
    ::DeleteFileW(path.c_str());
    ::RemoveDirectoryW(dir.c_str());
}

TEST(ProgramFolderPath, RelativePathsLandBesideTheProgram) {
    wchar_t exe[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring folder(exe, n);
    // Cuts the program's file name and the backslash before it, which is why each expected path
    // below starts with its own backslash.
    folder.resize(folder.find_last_of(L'\\'));
    EXPECT_EQ(ProgramFolderPath("vexoimg\\qg3.bmp"), folder + L"\\vexoimg\\qg3.bmp");
    EXPECT_EQ(ProgramFolderPath("vexoimg/qg3.bmp"), folder + L"\\vexoimg\\qg3.bmp");
    EXPECT_EQ(ProgramFolderPath(".\\配置.ini"), folder + L"\\配置.ini");
    // Paths with a drive or a network share are already absolute and come back unchanged.
    EXPECT_EQ(ProgramFolderPath("C:\\t\\x.bmp"), L"C:\\t\\x.bmp");
    EXPECT_EQ(ProgramFolderPath("\\\\server\\share\\x.bmp"), L"\\\\server\\share\\x.bmp");

    // Whatever the current directory says.
    wchar_t cwd[MAX_PATH];
    ::GetCurrentDirectoryW(MAX_PATH, cwd);
    // The old directory is restored before this folder is removed, because Windows does not remove
    // a process's current directory.
    const std::wstring other = TempFolder(L"cwd");
    ::SetCurrentDirectoryW(other.c_str());
    EXPECT_EQ(ProgramFolderPath("vexoimg\\qg3.bmp"), folder + L"\\vexoimg\\qg3.bmp");
    ::SetCurrentDirectoryW(cwd);
    ::RemoveDirectoryW(other.c_str());
}

}  // namespace
}  // namespace korvix::capture
