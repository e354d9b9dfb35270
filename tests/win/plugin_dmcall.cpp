// The picture-search tick's plugin calls, alone: register dm.dll with regsvr32, create
// "dm.dmsoft" by name, FindPic over 0,0-2000,2000 (or the rectangle given) with deviation 0,
// similarity 0.9, direction 0, and on a match moveTo and LeftClick; then unregister. Used by
// tests/e2e/plugin_e2e.py and tests/e2e/capture_desktop_e2e.py.
//   plugin_dmcall.exe <dm.dll> <template.bmp> <report file> [<left> <top> <right> <bottom>]
// The report is one line: "<FindPic result> <x> <y> <moveTo result> <LeftClick result>".
#include <windows.h>
#include <oleauto.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kit/win/handles.h"

using namespace kit::win;

namespace {

// Returns the tool's exit code, or -1 if the process can't start. If it is still running after 60
// seconds, the exit code reads as STILL_ACTIVE (259), so callers see a timeout as nonzero too.
int regsvr32(const std::wstring& switches, const std::wstring& dll) {
    wchar_t sys[MAX_PATH];
    ::GetSystemDirectoryW(sys, MAX_PATH);
    // Both paths are quoted so that spaces don't split them: <system dir>\regsvr32.exe, the
    // switches, then the DLL.
    std::wstring cmd = L"\"" + std::wstring(sys) + L"\\regsvr32.exe\" " + switches + L" \"" + dll + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write to its command line, so it gets the string's own mutable buffer
    // rather than a literal.
    if (!::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
        return -1;
    ScopedHandle p(pi.hProcess), t(pi.hThread);
    ::WaitForSingleObject(p.get(), 60000);
    DWORD code = 1;
    ::GetExitCodeProcess(p.get(), &code);
    return static_cast<int>(code);
}

// Late-bound call: turns the name into a DISPID, then invokes it. Arguments come in source order
// and are copied shallowly, so strings and referenced variants must stay alive in the caller until
// this returns.
HRESULT call(IDispatch* d, const wchar_t* name, std::vector<VARIANT> args, Variant& result) {
    LPOLESTR n = const_cast<LPOLESTR>(name);
    DISPID id = 0;
    if (HRESULT hr = d->GetIDsOfNames(IID_NULL, &n, 1, LOCALE_USER_DEFAULT, &id); FAILED(hr)) return hr;
    // IDispatch wants the last argument first. For FindPic's ten arguments, left lands at index 9
    // and the y output at index 0.
    std::vector<VARIANT> rev(args.rbegin(), args.rend());
    DISPPARAMS p{rev.data(), nullptr, static_cast<UINT>(rev.size()), 0};
    return d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &p, result.get(), nullptr, nullptr);
}

VARIANT i2(short v) { VARIANT r; ::VariantInit(&r); r.vt = VT_I2; r.iVal = v; return r; }
VARIANT ref(VARIANT* v) { VARIANT r; ::VariantInit(&r); r.vt = VT_BYREF | VT_VARIANT; r.pvarVal = v; return r; }

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 4 && argc != 8) return 2;
    const std::wstring dll = argv[1], bmp = argv[2], report = argv[3];
    short rect[4] = {0, 0, 2000, 2000};
    // Coordinates travel as VT_I2, so they must fit -32768 to 32767; text that isn't a number
    // becomes 0.
    if (argc == 8)
        for (int i = 0; i < 4; ++i) rect[i] = static_cast<short>(_wtoi(argv[4 + i]));
    if (regsvr32(L"/s", dll) != 0) return 3;
    // -9 marks a step that gave no result: if the object can't be created, the report is five -9s
    // and the exit code is still 0.
    long found = -9, x = -9, y = -9, moved = -9, clicked = -9;
    {
        // Declared before dm, so it is destroyed after dm's release; the block also ends before
        // the DLL is unregistered.
        ComApartment com;
        CLSID clsid{};
        ComPtr<IDispatch> dm;
        if (::CLSIDFromProgID(L"dm.dmsoft", &clsid) == S_OK &&
            ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, dm.put_void()) == S_OK) {
            Bstr file(bmp.c_str());
            Variant vx, vy, r;
            VARIANT path;
            ::VariantInit(&path);
            path.vt = VT_BSTR;
            // Borrowed, not copied: a plain VARIANT has no destructor, so the string stays with
            // file.
            path.bstrVal = file.get();
            VARIANT sim;
            ::VariantInit(&sim);
            sim.vt = VT_R8;
            sim.dblVal = 0.9;
            if (SUCCEEDED(call(dm.get(), L"FindPic",
                               {i2(rect[0]), i2(rect[1]), i2(rect[2]), i2(rect[3]), path, i2(0), sim, i2(0), ref(vx.get()), ref(vy.get())}, r))) {
                found = r->lVal;
                x = vx->lVal;
                y = vy->lVal;
                // Zero counts as the match; any other value leaves moved and clicked at -9.
                if (found == 0) {
                    Variant m, c;
                    if (SUCCEEDED(call(dm.get(), L"moveTo", {ref(vx.get()), ref(vy.get())}, m))) moved = m->lVal;
                    if (SUCCEEDED(call(dm.get(), L"LeftClick", {}, c))) clicked = c->lVal;
                }
            }
        }
    }
    regsvr32(L"/u /s", dll);
    FILE* f = _wfopen(report.c_str(), L"w");
    if (!f) return 4;
    std::fprintf(f, "%ld %ld %ld %ld %ld\n", found, x, y, moved, clicked);
    std::fclose(f);
    return 0;
}
