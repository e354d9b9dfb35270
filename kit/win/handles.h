// One owner per Windows handle kind. Each releases exactly once, cannot be copied, and can be
// moved; a moved-from owner holds nothing. Use these instead of raw handles anywhere a handle
// outlives a single statement.
#pragma once
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <oleauto.h>
#include <utility>

namespace kit::win {

// Generic owner: Traits::invalid() and Traits::close(h).
template <class Traits>
class Scoped {
public:
    using handle_type = typename Traits::handle_type;
    Scoped() noexcept : h_(Traits::invalid()) {}
    explicit Scoped(handle_type h) noexcept : h_(h) {}
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;
    Scoped(Scoped&& o) noexcept : h_(std::exchange(o.h_, Traits::invalid())) {}
    Scoped& operator=(Scoped&& o) noexcept {
        if (this != &o) reset(std::exchange(o.h_, Traits::invalid()));
        return *this;
    }
    ~Scoped() { reset(); }
    handle_type get() const noexcept { return h_; }
    explicit operator bool() const noexcept { return h_ != Traits::invalid(); }
    handle_type release() noexcept { return std::exchange(h_, Traits::invalid()); }
    void reset(handle_type h = Traits::invalid()) noexcept {
        if (h_ != Traits::invalid()) Traits::close(h_);
        h_ = h;
    }
private:
    handle_type h_;
};

struct HandleTraits {  // kernel handles that use INVALID_HANDLE_VALUE (files)
    using handle_type = HANDLE;
    static HANDLE invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void close(HANDLE h) noexcept { ::CloseHandle(h); }
};
struct NullHandleTraits {  // kernel handles that use nullptr (processes, events)
    using handle_type = HANDLE;
    static HANDLE invalid() noexcept { return nullptr; }
    static void close(HANDLE h) noexcept { ::CloseHandle(h); }
};
struct WindowTraits {
    using handle_type = HWND;
    static HWND invalid() noexcept { return nullptr; }
    static void close(HWND h) noexcept { ::DestroyWindow(h); }
};
struct MemDcTraits {  // CreateCompatibleDC
    using handle_type = HDC;
    static HDC invalid() noexcept { return nullptr; }
    static void close(HDC h) noexcept { ::DeleteDC(h); }
};
template <class T>
struct GdiTraits {  // HBITMAP, HPEN, HBRUSH, HFONT
    using handle_type = T;
    static T invalid() noexcept { return nullptr; }
    static void close(T h) noexcept { ::DeleteObject(h); }
};
struct RegKeyTraits {
    using handle_type = HKEY;
    static HKEY invalid() noexcept { return nullptr; }
    static void close(HKEY h) noexcept { ::RegCloseKey(h); }
};

using ScopedFile = Scoped<HandleTraits>;
using ScopedHandle = Scoped<NullHandleTraits>;
using ScopedWindow = Scoped<WindowTraits>;
using ScopedMemDC = Scoped<MemDcTraits>;
using ScopedBitmap = Scoped<GdiTraits<HBITMAP>>;
using ScopedPen = Scoped<GdiTraits<HPEN>>;
using ScopedBrush = Scoped<GdiTraits<HBRUSH>>;
using ScopedFont = Scoped<GdiTraits<HFONT>>;
using ScopedRegKey = Scoped<RegKeyTraits>;

// A window's device context from GetDC: it must go back to the same window.
class WindowDC {
public:
    WindowDC() = default;
    explicit WindowDC(HWND wnd) noexcept : wnd_(wnd), dc_(::GetDC(wnd)) {}
    WindowDC(const WindowDC&) = delete;
    WindowDC& operator=(const WindowDC&) = delete;
    WindowDC(WindowDC&& o) noexcept : wnd_(o.wnd_), dc_(std::exchange(o.dc_, nullptr)) {}
    WindowDC& operator=(WindowDC&& o) noexcept {
        if (this != &o) { reset(); wnd_ = o.wnd_; dc_ = std::exchange(o.dc_, nullptr); }
        return *this;
    }
    ~WindowDC() { reset(); }
    HDC get() const noexcept { return dc_; }
    explicit operator bool() const noexcept { return dc_ != nullptr; }
    void reset() noexcept {
        if (dc_) ::ReleaseDC(wnd_, dc_);
        dc_ = nullptr;
    }
private:
    HWND wnd_ = nullptr;
    HDC dc_ = nullptr;
};

// Selects an object into a DC for a scope and puts the previous one back: a DC must never be
// deleted or released with our pen or bitmap still selected.
class SelectGuard {
public:
    SelectGuard(HDC dc, HGDIOBJ obj) noexcept : dc_(dc), old_(::SelectObject(dc, obj)) {}
    SelectGuard(const SelectGuard&) = delete;
    SelectGuard& operator=(const SelectGuard&) = delete;
    ~SelectGuard() { if (dc_ && old_) ::SelectObject(dc_, old_); }
private:
    HDC dc_;
    HGDIOBJ old_;
};

// COM interface pointer.
template <class T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}
    // Takes over a reference the caller already owns.
    static ComPtr attach(T* p) noexcept { ComPtr c; c.p_ = p; return c; }
    ComPtr(const ComPtr& o) noexcept : p_(o.p_) { if (p_) p_->AddRef(); }
    ComPtr& operator=(const ComPtr& o) noexcept {
        if (o.p_) o.p_->AddRef();
        reset();
        p_ = o.p_;
        return *this;
    }
    ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ComPtr& operator=(ComPtr&& o) noexcept {
        if (this != &o) { reset(); p_ = std::exchange(o.p_, nullptr); }
        return *this;
    }
    ~ComPtr() { reset(); }
    void reset() noexcept { if (p_) std::exchange(p_, nullptr)->Release(); }
    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    // For out-parameters: releases what is held, then lends the slot.
    T** put() noexcept { reset(); return &p_; }
    void** put_void() noexcept { reset(); return reinterpret_cast<void**>(&p_); }
    template <class U>
    ComPtr<U> query() const noexcept {
        ComPtr<U> out;
        if (p_) p_->QueryInterface(__uuidof(U), out.put_void());
        return out;
    }
private:
    T* p_ = nullptr;
};

// The whole of QueryInterface for one of our objects that offers a single interface I besides
// IUnknown.
template <class I>
HRESULT QueryOwnInterface(I* self, REFIID asked, void** out) noexcept {
    if (!out) return E_POINTER;
    if (asked == IID_IUnknown || asked == __uuidof(I)) {
        *out = self;
        self->AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

// BSTR owner.
class Bstr {
public:
    Bstr() noexcept = default;
    explicit Bstr(const wchar_t* s) : b_(::SysAllocString(s)) {}
    Bstr(const wchar_t* s, UINT len) : b_(::SysAllocStringLen(s, len)) {}
    static Bstr attach(BSTR b) noexcept { Bstr r; r.b_ = b; return r; }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    Bstr(Bstr&& o) noexcept : b_(std::exchange(o.b_, nullptr)) {}
    Bstr& operator=(Bstr&& o) noexcept {
        if (this != &o) { reset(); b_ = std::exchange(o.b_, nullptr); }
        return *this;
    }
    ~Bstr() { reset(); }
    void reset() noexcept { if (b_) ::SysFreeString(std::exchange(b_, nullptr)); }
    BSTR get() const noexcept { return b_; }
    BSTR release() noexcept { return std::exchange(b_, nullptr); }
    BSTR* put() noexcept { reset(); return &b_; }
    UINT length() const noexcept { return b_ ? ::SysStringLen(b_) : 0; }
private:
    BSTR b_ = nullptr;
};

// VARIANT owner: cleared exactly once. Copying is deleted so no VARIANT is freed twice.
class Variant {
public:
    Variant() noexcept { ::VariantInit(&v_); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    Variant(Variant&& o) noexcept : v_(o.v_) { ::VariantInit(&o.v_); }
    Variant& operator=(Variant&& o) noexcept {
        if (this != &o) { clear(); v_ = o.v_; ::VariantInit(&o.v_); }
        return *this;
    }
    ~Variant() { clear(); }
    void clear() noexcept { ::VariantClear(&v_); }
    VARIANT* get() noexcept { return &v_; }
    const VARIANT* get() const noexcept { return &v_; }
    VARIANT* operator->() noexcept { return &v_; }
    const VARIANT* operator->() const noexcept { return &v_; }
    // Gives the content to a caller that takes ownership (for example a [out, retval]).
    VARIANT release() noexcept { VARIANT r = v_; ::VariantInit(&v_); return r; }
private:
    VARIANT v_;
};

// EXCEPINFO filled by IDispatch::Invoke: its strings belong to the caller.
struct ExcepInfo {
    EXCEPINFO info{};
    ExcepInfo() = default;
    ExcepInfo(const ExcepInfo&) = delete;
    ExcepInfo& operator=(const ExcepInfo&) = delete;
    ~ExcepInfo() {
        if (info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
        ::SysFreeString(info.bstrSource);
        ::SysFreeString(info.bstrDescription);
        ::SysFreeString(info.bstrHelpFile);
    }
};

// COM on the calling thread for a scope (apartment threaded, as the UI thread must be).
class ComApartment {
public:
    ComApartment() noexcept : hr_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ~ComApartment() { if (SUCCEEDED(hr_)) ::CoUninitialize(); }
    bool ok() const noexcept { return SUCCEEDED(hr_); }
private:
    HRESULT hr_;
};

}  // namespace kit::win
