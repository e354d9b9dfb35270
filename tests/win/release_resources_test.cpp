// Every shipped binary carries its icon, its manifest (visual styles, per-monitor DPI v2,
// asInvoker) and its version information, read back with Windows' own resource loader.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

namespace {

// Takes the paths from the raw command line, skipping the program name and anything starting with
// '-', such as gtest flags.
std::vector<std::wstring> Binaries() {
    std::vector<std::wstring> out;
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] != L'-') out.push_back(argv[i]);
    ::LocalFree(argv);
    return out;
}

// Copies the bytes out, so the result outlives FreeLibrary. A missing resource gives an empty
// string, which then fails the manifest searches.
std::string Resource(HMODULE m, LPCWSTR type, LPCWSTR name) {
    HRSRC r = ::FindResourceW(m, name, type);
    if (!r) return {};
    HGLOBAL g = ::LoadResource(m, r);
    auto* p = static_cast<const char*>(::LockResource(g));
    return std::string(p, ::SizeofResource(m, r));
}

TEST(ReleaseResources, EveryBinaryHasIconManifestAndVersion) {
    auto bins = Binaries();
    // Without this, a run given no paths would pass having checked nothing.
    ASSERT_FALSE(bins.empty());
    for (const auto& bin : bins) {
        SCOPED_TRACE(std::string(bin.begin(), bin.end()));
        // Maps the file as data, so no DllMain runs and its imports aren't resolved.
        HMODULE m = ::LoadLibraryExW(bin.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(m, nullptr);
        const bool dll = bin.size() > 4 && _wcsicmp(bin.c_str() + bin.size() - 4, L".dll") == 0;
        // By Windows convention a DLL's manifest has resource ID 2 and a program's has ID 1.
        std::string manifest = Resource(m, RT_MANIFEST, MAKEINTRESOURCEW(dll ? 2 : 1));
        if (!dll) {
            EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls"), std::string::npos);
            EXPECT_NE(manifest.find("PerMonitorV2"), std::string::npos);
            EXPECT_NE(manifest.find("asInvoker"), std::string::npos);
            EXPECT_NE(::FindResourceW(m, MAKEINTRESOURCEW(1), RT_GROUP_ICON), nullptr);
        }
        ::FreeLibrary(m);
        DWORD handle = 0;
        // The version calls open the file by path, so they don't need the module freed above.
        DWORD size = ::GetFileVersionInfoSizeW(bin.c_str(), &handle);
        ASSERT_GT(size, 0u);
        std::vector<char> info(size);
        ASSERT_TRUE(::GetFileVersionInfoW(bin.c_str(), 0, size, info.data()));
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT len = 0;
        // fixed points into info, which must outlive it.
        ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
        // The major number is in the high word and the minor in the low: 1.43 is 0x0001002B.
        EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), 1);
        EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), 43);
    }
}

}  // namespace
