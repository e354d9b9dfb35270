#include "korvix/capture/save_selection_win.h"

#include <algorithm>

#include "kit/win/handles.h"
#include "kit/win/text.h"
#include "korvix/capture/bmp_writer.h"
#include "korvix/capture/form3_win.h"
#include "korvix/capture/program_folder_win.h"

namespace korvix::capture {

namespace {

std::wstring ParentFolder(const std::wstring& path) {
    const auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

bool EnsureFolder(const std::wstring& dir) {
    if (dir.empty()) return true;
    const DWORD attr = ::GetFileAttributesW(dir.c_str());
    if (attr != INVALID_FILE_ATTRIBUTES) return (attr & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // "C:" or "\\server\share" need no creating; anything else may be missing in turn.
    if (dir.size() == 2 && dir[1] == L':') return true;
    if (!EnsureFolder(ParentFolder(dir))) return false;
    return ::CreateDirectoryW(dir.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS;
}

bool WriteAll(HANDLE file, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
        bytes = bytes.subspan(written);
    }
    return true;
}

}  // namespace

bool FileExists(const std::wstring& path) {
    const DWORD attr = ::GetFileAttributesW(path.c_str());
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::vector<std::uint8_t> CutRegionBmp(HDC screenDC, HDC snapDC, const Corners& c) {
    const std::int64_t w64 = static_cast<std::int64_t>(c.X2) - c.X1;
    const std::int64_t h64 = static_cast<std::int64_t>(c.Y2) - c.Y1;
    if (w64 <= 0 || h64 <= 0 || w64 > INT32_MAX || h64 > INT32_MAX) return {};
    const auto w = static_cast<std::uint32_t>(w64), h = static_cast<std::uint32_t>(h64);
    if (!PixelBlockSize(w, h)) return {};

    kit::win::ScopedMemDC regionDC(::CreateCompatibleDC(screenDC));
    kit::win::ScopedBitmap region(::CreateCompatibleBitmap(screenDC, static_cast<int>(w), static_cast<int>(h)));
    if (!regionDC || !region) return {};
    {
        kit::win::SelectGuard selected(regionDC.get(), region.get());
        // A selection moved partly off the snapshot has no source there: that part stays black.
        ::PatBlt(regionDC.get(), 0, 0, static_cast<int>(w), static_cast<int>(h), BLACKNESS);
        // From the frozen snapshot, so the outline on the screen is not part of the picture.
        if (!::BitBlt(regionDC.get(), 0, 0, static_cast<int>(w), static_cast<int>(h), snapDC, c.X1, c.Y1,
                      SRCCOPY))
            return {};
    }  // the bitmap must be out of its context before its rows are read

    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = static_cast<LONG>(w);
    bi.bmiHeader.biHeight = static_cast<LONG>(h);  // bottom row first
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    bi.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint8_t> rows(DibRowStride(w) * h, 0);
    const int lines = ::GetDIBits(regionDC.get(), region.get(), 0, h, rows.data(), &bi, DIB_RGB_COLORS);
    if (lines != static_cast<int>(h)) return {};
    return EncodeBmp24(w, h, rows);
}

bool WriteFileReplacing(const std::wstring& path, std::span<const std::uint8_t> bytes) {
    const std::wstring dir = ParentFolder(path);
    if (!EnsureFolder(dir)) return false;
    wchar_t temp[MAX_PATH + 1] = {};
    if (!::GetTempFileNameW(dir.empty() ? L"." : dir.c_str(), L"kvx", 0, temp)) return false;
    bool ok = false;
    {
        kit::win::ScopedFile file(::CreateFileW(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        ok = file && WriteAll(file.get(), bytes) && ::FlushFileBuffers(file.get());
    }
    if (ok) ok = ::MoveFileExW(temp, path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!ok) ::DeleteFileW(temp);
    return ok;
}

SaveOutcome Form3::SaveSelection() {
    // The ordered corners stay in the window's state whatever happens next.
    sel_.OrderCorners();
    const Corners c = sel_.corners();
    const auto held = handles();
    if (!held) return SaveOutcome::WriteFailed;
    if (c.X2 == c.X1 || c.Y2 == c.Y1) return SaveOutcome::EmptySelection;  // edges pulled onto each other

    const std::string target = host_.TargetPath();
    if (target.empty()) return SaveOutcome::NoTarget;
    const std::wstring path = ProgramFolderPath(target);
    const std::wstring title = kit::win::widen(kCaptureTitle);

    if (FileExists(path)) {
        const std::wstring ask = kit::win::widen(kReplacePrompt);
        // Closing the box without a choice counts as Cancel.
        if (::MessageBoxW(form_, ask.c_str(), title.c_str(), MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
            return SaveOutcome::Cancelled;
    }

    const std::vector<std::uint8_t> bytes = CutRegionBmp(held->screenDC, held->snapDC, c);
    if (bytes.empty() || !WriteFileReplacing(path, bytes)) {
        const std::wstring text = kit::win::widen(kSaveFailedPrompt) + L"\n" + path;
        ::MessageBoxW(form_, text.c_str(), title.c_str(), MB_OK | MB_ICONEXCLAMATION);
        return SaveOutcome::WriteFailed;
    }

    ReleaseResources();
    host_.ReloadPreviews();
    Close();  // deletes this object: nothing of it may be touched from here on
    return SaveOutcome::Saved;
}

}  // namespace korvix::capture
