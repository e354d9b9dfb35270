// The real Win32 platform, except that the shell's window collection comes from the fake IE DLL
// loaded straight from its file: the same IDispatch objects korvix.exe meets when the DLL is
// registered, without touching the prefix's registry. For tests and the benchmark under Wine.
#pragma once
#include <windows.h>
#include <objbase.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "kit/win/dispatch.h"
#include "kit/win/handles.h"
#include "kit/win/text.h"
#include "kit/win/ui_win.h"
#include "korvix/browser/scan.h"

namespace pagestest {

struct ModuleTraits {
    using handle_type = HMODULE;
    static HMODULE invalid() noexcept { return nullptr; }
    static void close(HMODULE h) noexcept { ::FreeLibrary(h); }
};
using ScopedModule = kit::win::Scoped<ModuleTraits>;

class FakeIePlatform : public kit::win::WinPlatform {
public:
    explicit FakeIePlatform(const std::string& dll_path) : module_(::LoadLibraryW(kit::win::widen(dll_path).c_str())) {
        if (!module_) throw std::runtime_error("cannot load " + dll_path);
        get_class_ = reinterpret_cast<GetClassObject>(
            reinterpret_cast<void*>(::GetProcAddress(module_.get(), "DllGetClassObject")));
        if (!get_class_) throw std::runtime_error("no DllGetClassObject in " + dll_path);
    }

    kit::Object CreateObject(std::string_view name) override {
        if (name != korvix::kShellWindowsClass) return WinPlatform::CreateObject(name);
        CLSID clsid{};
        ::CLSIDFromString(kit::win::widen(name).c_str(), &clsid);
        kit::win::ComPtr<IClassFactory> factory;
        HRESULT hr = get_class_(clsid, IID_IClassFactory, factory.put_void());
        if (FAILED(hr)) throw kit::AutoError("no class factory", hr);
        kit::win::ComPtr<IDispatch> shell;
        hr = factory->CreateInstance(nullptr, IID_IDispatch, shell.put_void());
        if (FAILED(hr)) throw kit::AutoError("cannot create the shell's window collection", hr);
        return kit::win::FromDispatch(shell.get());
    }

private:
    using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
    ScopedModule module_;
    GetClassObject get_class_ = nullptr;
};

// Points the fake at a scenario and a log in this process's environment (read at each
// creation of the collection).
inline void UseScenario(const std::wstring& scenario, const std::wstring& log) {
    ::SetEnvironmentVariableW(L"KORVIX_FAKEIE_SCENARIO", scenario.c_str());
    ::SetEnvironmentVariableW(L"KORVIX_FAKEIE_LOG", log.c_str());
}

}  // namespace pagestest
