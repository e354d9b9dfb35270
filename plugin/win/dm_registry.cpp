#include "plugin/win/dm_registry.h"

#include <olectl.h>

#include <vector>

#include "kit/win/handles.h"
#include "plugin/win/dm_ids.h"

namespace dmplugin::com {

namespace {

using kit::win::ScopedRegKey;

struct Value {
    std::wstring key;      // below the classes root
    const wchar_t* name;   // nullptr = the key's default value
    std::wstring data;     // empty in the unregister table: any data is ours
};

const std::wstring kClassKey = std::wstring(L"CLSID\\") + kClsidText;

std::vector<Value> our_values(const std::wstring& dll_path) {
    return {
        {kProgId, nullptr, kProgId},
        {std::wstring(kProgId) + L"\\CLSID", nullptr, kClsidText},
        {kClassKey, nullptr, kProgId},
        {kClassKey + L"\\InprocServer32", nullptr, dll_path},
        {kClassKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
        {kClassKey + L"\\ProgID", nullptr, kProgId},
    };
}

// The classes root of a hive, for writing (created when missing) or for removing (nullptr when
// there is nothing).
ScopedRegKey open_root(Hive hive, bool create) {
    HKEY key = nullptr;
    if (hive == Hive::classes_root) {
        // A handle of our own, so the owner may close it like any other.
        if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, nullptr, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS &&
            ::RegOpenKeyExW(HKEY_CLASSES_ROOT, nullptr, 0, KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS)
            key = nullptr;
    } else if (create) {
        if (::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Classes", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr) != ERROR_SUCCESS)
            key = nullptr;
    } else if (::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Classes", 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
        key = nullptr;
    }
    return ScopedRegKey(key);
}

LSTATUS write(HKEY root, const Value& v) {
    HKEY raw = nullptr;
    LSTATUS st = ::RegCreateKeyExW(root, v.key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &raw, nullptr);
    if (st != ERROR_SUCCESS) return st;
    ScopedRegKey key(raw);
    return ::RegSetValueExW(key.get(), v.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.data.c_str()),
                            static_cast<DWORD>((v.data.size() + 1) * sizeof(wchar_t)));
}

// The text of a REG_SZ value, or nothing.
bool read(HKEY root, const std::wstring& key, const wchar_t* name, std::wstring& out) {
    HKEY raw = nullptr;
    if (::RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE, &raw) != ERROR_SUCCESS) return false;
    ScopedRegKey k(raw);
    DWORD type = 0, bytes = 0;
    if (::RegQueryValueExW(k.get(), name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_SZ)
        return false;
    std::wstring buf(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(buf.size() * sizeof(wchar_t));
    if (::RegQueryValueExW(k.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &bytes) != ERROR_SUCCESS)
        return false;
    buf.resize(bytes / sizeof(wchar_t));
    while (!buf.empty() && buf.back() == L'\0') buf.pop_back();
    out = buf;
    return true;
}

bool same_text(const std::wstring& a, const std::wstring& b) {
    return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

// Removes the value; true when it is gone (or was never there).
bool remove_value(HKEY root, const Value& v) {
    HKEY raw = nullptr;
    LSTATUS st = ::RegOpenKeyExW(root, v.key.c_str(), 0, KEY_SET_VALUE, &raw);
    if (st == ERROR_FILE_NOT_FOUND) return true;
    if (st != ERROR_SUCCESS) return false;
    ScopedRegKey key(raw);
    st = ::RegDeleteValueW(key.get(), v.name);
    return st == ERROR_SUCCESS || st == ERROR_FILE_NOT_FOUND;
}

// Removes the key when nothing is left in it.
void remove_if_empty(HKEY root, const std::wstring& path) {
    HKEY raw = nullptr;
    if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE, &raw) != ERROR_SUCCESS) return;
    DWORD subkeys = 1, values = 1;
    {
        ScopedRegKey key(raw);
        if (::RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                               nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            return;
    }
    if (subkeys == 0 && values == 0) ::RegDeleteKeyW(root, path.c_str());
}

bool key_exists(HKEY root, const std::wstring& path) {
    HKEY raw = nullptr;
    if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE, &raw) != ERROR_SUCCESS) return false;
    ::RegCloseKey(raw);
    return true;
}

}  // namespace

HRESULT register_in(Hive hive, const std::wstring& dll_path) noexcept {
    try {
        ScopedRegKey root = open_root(hive, true);
        if (!root) return SELFREG_E_CLASS;
        for (const Value& v : our_values(dll_path)) {
            if (write(root.get(), v) != ERROR_SUCCESS) {
                root.reset();
                unregister_in(hive);  // leave no half registration behind
                return SELFREG_E_CLASS;
            }
        }
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT unregister_in(Hive hive) noexcept {
    try {
        ScopedRegKey root = open_root(hive, false);
        if (!root) return S_OK;  // no user classes at all: nothing of ours there
        bool ok = true;
        // The class id is ours alone: its values go whatever they hold now.
        for (const Value& v : our_values(std::wstring()))
            if (v.key.rfind(L"CLSID\\", 0) == 0) ok = remove_value(root.get(), v) && ok;
        remove_if_empty(root.get(), kClassKey + L"\\InprocServer32");
        remove_if_empty(root.get(), kClassKey + L"\\ProgID");
        remove_if_empty(root.get(), kClassKey);
        // The name is generic: it goes only while it still names our class.
        const std::wstring prog_clsid = std::wstring(kProgId) + L"\\CLSID";
        std::wstring text;
        if (read(root.get(), prog_clsid, nullptr, text) && same_text(text, kClsidText)) {
            if (read(root.get(), kProgId, nullptr, text) && text == kProgId)
                ok = remove_value(root.get(), {kProgId, nullptr, {}}) && ok;
            ok = remove_value(root.get(), {prog_clsid, nullptr, {}}) && ok;
            remove_if_empty(root.get(), prog_clsid);
            remove_if_empty(root.get(), kProgId);
        }
        return ok && !key_exists(root.get(), kClassKey + L"\\InprocServer32") ? S_OK : SELFREG_E_CLASS;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT register_server(const std::wstring& dll_path) noexcept {
    if (SUCCEEDED(register_in(Hive::classes_root, dll_path))) return S_OK;
    return register_in(Hive::current_user, dll_path);
}

HRESULT unregister_server() noexcept {
    const HRESULT user = unregister_in(Hive::current_user);
    const HRESULT machine = unregister_in(Hive::classes_root);
    // Without administrator rights the machine-wide keys cannot go; what counts is that nothing
    // of ours is left where this user's class lookups go.
    if (SUCCEEDED(user) && SUCCEEDED(machine)) return S_OK;
    return FAILED(user) ? user : machine;
}

}  // namespace dmplugin::com
