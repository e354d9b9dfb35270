// The DLL's exported entry points: what regsvr32 and COM call.
#include <windows.h>
#include <olectl.h>

#include <string>

#include "plugin/win/dm_object.h"
#include "plugin/win/dm_registry.h"

namespace {

// Set when the process loads the DLL; module_path needs it, since a null handle would name the
// host executable instead.
HINSTANCE g_module = nullptr;

std::wstring module_path() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(g_module, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        // A full buffer means the path was cut off, so only a count below the size is complete;
        // otherwise the buffer doubles, 260 to 520 and so on.
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = instance;
        ::DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out) {
    return dmplugin::com::get_class_object(clsid, iid, out);
}

STDAPI DllCanUnloadNow() { return dmplugin::com::module_in_use() ? S_FALSE : S_OK; }

STDAPI DllRegisterServer() {
    // Building the path can throw, and no exception may cross the exported C boundary.
    try {
        const std::wstring path = module_path();
        if (path.empty()) return SELFREG_E_CLASS;
        return dmplugin::com::register_server(path);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

STDAPI DllUnregisterServer() { return dmplugin::com::unregister_server(); }
