// A tiny shell client for the fake IE's python test: walks every window of the shell's window
// collection the way the keyword mode does (FullName, document, body, links by position, their
// texts) and clicks every link, so the log shows what a scenario written by fakeie.py turned into.
//   fakeie_walk.exe [signal-file]
// With a signal file it walks once, waits for that file to appear, and walks again with the same
// collection, as korvix does across presses. Exit code: 0 when the collection could be created.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <cstdio>

#include "kit/win/handles.h"

namespace {

using kit::win::ComPtr;
using kit::win::ExcepInfo;
using kit::win::Variant;

constexpr CLSID kClsidShellWindows = {0x9BA05972, 0xF6A8, 0x11CF, {0xA4, 0x42, 0x00, 0xA0, 0xC9, 0x0A, 0x8F, 0x39}};

// One late-bound call; failures leave `out` empty, as the error rule wants them ignored.
bool Invoke(IDispatch* d, const wchar_t* name, WORD flags, VARIANT* arg, Variant& out) {
    out.clear();
    if (!d) return false;
    DISPID id = 0;
    LPOLESTR names[1] = {const_cast<LPOLESTR>(name)};
    if (FAILED(d->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) return false;
    DISPPARAMS params{arg, nullptr, arg ? 1u : 0u, 0};
    ExcepInfo ex;
    return SUCCEEDED(d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, out.get(), &ex.info, nullptr));
}

ComPtr<IDispatch> Object(Variant& v) {
    if (v->vt != VT_DISPATCH || !v->pdispVal) return {};
    v->pdispVal->AddRef();
    return ComPtr<IDispatch>::attach(v->pdispVal);
}

constexpr WORD kGet = DISPATCH_PROPERTYGET;
constexpr WORD kCall = DISPATCH_METHOD | DISPATCH_PROPERTYGET;

void WalkWindow(IDispatch* window) {
    Variant v;
    Invoke(window, L"FullName", kGet, nullptr, v);
    Invoke(window, L"document", kGet, nullptr, v);
    ComPtr<IDispatch> doc = Object(v);
    Invoke(doc.get(), L"body", kGet, nullptr, v);
    ComPtr<IDispatch> body = Object(v);
    VARIANT tag;
    tag.vt = VT_BSTR;
    tag.bstrVal = ::SysAllocString(L"a");
    Invoke(body.get(), L"getElementsByTagName", kCall, &tag, v);
    ::VariantClear(&tag);
    ComPtr<IDispatch> links = Object(v);
    if (!Invoke(links.get(), L"length", kGet, nullptr, v) || v->vt != VT_I4) return;
    const long count = v->lVal;
    for (long i = 0; i < count; ++i) {
        VARIANT index;
        index.vt = VT_I4;
        index.lVal = i;
        Invoke(links.get(), L"item", kCall, &index, v);
        ComPtr<IDispatch> link = Object(v);
        Invoke(link.get(), L"innerText", kGet, nullptr, v);
        Invoke(link.get(), L"Click", kCall, nullptr, v);
    }
}

// One pass over the collection's windows, through its enumerator.
bool Walk(IDispatch* shell) {
    Variant e;
    if (!Invoke(shell, L"_NewEnum", kCall, nullptr, e) || e->vt != VT_UNKNOWN || !e->punkVal) return false;
    ComPtr<IEnumVARIANT> windows;
    if (FAILED(e->punkVal->QueryInterface(IID_IEnumVARIANT, windows.put_void()))) return false;
    int walked = 0;
    for (Variant w; windows->Next(1, w.get(), nullptr) == S_OK; w.clear()) {
        if (w->vt == VT_DISPATCH) WalkWindow(w->pdispVal);
        ++walked;
    }
    std::printf("walked %d windows\n", walked);
    return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    kit::win::ComApartment com;
    if (!com.ok()) return 1;
    ComPtr<IDispatch> shell;
    if (FAILED(::CoCreateInstance(kClsidShellWindows, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                  shell.put_void())))
        return 1;
    if (!Walk(shell.get())) return 1;
    if (argc > 1) {
        // The test decides when; a bound keeps a broken test from leaving us behind forever.
        for (int i = 0; i < 1200 && ::GetFileAttributesW(argv[1]) == INVALID_FILE_ATTRIBUTES; ++i) ::Sleep(50);
        if (!Walk(shell.get())) return 1;
    }
    return 0;
}
