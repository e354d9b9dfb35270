/*
 * Reads, snapshots, writes and restores single values under the current user's Internet Settings
 * key. Reading and snapshotting leave a missing key missing, while writing and restoring go
 * through one helper that creates it. No handle is kept between calls. To be able to undo a write,
 * a caller takes the Save result first and hands it to Restore afterwards.
 */
#include "ieconns/registry_win.h"

#include <windows.h>

#include "kit/win/handles.h"
#include "kit/win/text.h"

namespace ieconns {

namespace {

constexpr wchar_t kKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// Opened for writing, created when the user has no Internet Settings yet.
kit::win::ScopedRegKey OpenForWrite() {
    // KEY_SET_VALUE covers both setting and deleting a value, but a handle from here cannot query
    // one. On failure the returned handle is empty, which callers must test before use.
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return {};
    return kit::win::ScopedRegKey(key);
}

}  // namespace

Stored RegistryLimitStore::Read(std::string_view name) {
    const std::wstring value = kit::win::widen(name);
    DWORD data = 0;
    DWORD size = sizeof data;
    // The type filter makes a value of another type fail instead of being converted, so a string
    // "10" ends up as Unreadable, not as 10.
    const LSTATUS s = ::RegGetValueW(HKEY_CURRENT_USER, kKey, value.c_str(), RRF_RT_REG_DWORD, nullptr, &data, &size);
    if (s == ERROR_SUCCESS) return {Stored::State::Dword, data};
    // A missing key is as good as a missing value: the user never set a limit.
    if (s == ERROR_FILE_NOT_FOUND || s == ERROR_PATH_NOT_FOUND) return {Stored::State::Missing, 0};
    return {Stored::State::Unreadable, 0};
}

std::optional<SavedValue> RegistryLimitStore::Save(std::string_view name) {
    const std::wstring value = kit::win::widen(name);
    HKEY raw = nullptr;
    LSTATUS s = ::RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_QUERY_VALUE, &raw);
    // Without the key there is no value either, so the snapshot says exists = false and a later
    // Restore deletes whatever was written in between.
    if (s == ERROR_FILE_NOT_FOUND || s == ERROR_PATH_NOT_FOUND) return SavedValue{};
    if (s != ERROR_SUCCESS) return std::nullopt;
    kit::win::ScopedRegKey key(raw);
    SavedValue saved;
    // The value may grow between the size query and the read; ask again until it fits.
    for (int tries = 0; tries < 4; ++tries) {
        DWORD type = 0;
        DWORD size = static_cast<DWORD>(saved.data.size());
        // The first pass has no buffer and only learns the size. For a DWORD it reports 4, the
        // buffer grows to 4 and the second pass reads the bytes. A value of zero length succeeds
        // with size 0 and is finished in the first pass.
        s = ::RegQueryValueExW(key.get(), value.c_str(), nullptr, &type, saved.data.empty() ? nullptr : saved.data.data(),
                               &size);
        if (s == ERROR_FILE_NOT_FOUND) return SavedValue{};
        if (s == ERROR_MORE_DATA || (s == ERROR_SUCCESS && saved.data.empty() && size > 0)) {
            saved.data.resize(size);
            continue;
        }
        if (s != ERROR_SUCCESS) return std::nullopt;
        saved.exists = true;
        saved.type = type;
        // Trims the buffer when the value shrank after its size was asked for.
        saved.data.resize(size);
        return saved;
    }
    return std::nullopt;
}

bool RegistryLimitStore::WriteDword(std::string_view name, std::uint32_t value) {
    auto key = OpenForWrite();
    if (!key) return false;
    const DWORD data = value;
    return ::RegSetValueExW(key.get(), kit::win::widen(name).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                            sizeof data) == ERROR_SUCCESS;
}

bool RegistryLimitStore::Restore(std::string_view name, const SavedValue& saved) {
    const std::wstring value = kit::win::widen(name);
    auto key = OpenForWrite();
    if (!key) return false;
    if (!saved.exists) {
        // A value that is already gone counts as restored, since absence is the state wanted.
        const LSTATUS s = ::RegDeleteValueW(key.get(), value.c_str());
        return s == ERROR_SUCCESS || s == ERROR_FILE_NOT_FOUND;
    }
    return ::RegSetValueExW(key.get(), value.c_str(), 0, static_cast<DWORD>(saved.type), saved.data.data(),
                            static_cast<DWORD>(saved.data.size())) == ERROR_SUCCESS;
}

}  // namespace ieconns
