/*
 * Turns the arguments of an automation call into plain numbers and text, and writes integer
 * results back through the caller's references. The readers share one path: follow references to
 * the value, copy it, convert the copy; on failure their output keeps its old content. The writer
 * first asks the classifier whether a slot can take a number, so the two must agree on the
 * accepted types.
 */
#include "plugin/win/dm_args.h"

#include <algorithm>
#include <cmath>

#include "kit/win/handles.h"

namespace dmplugin::com {

namespace {

// Follows references to Variants down to the Variant that holds the value (or a reference to a
// plain value). Null references give nullptr.
const VARIANT* innermost(const VARIANT* v) noexcept {
    for (int depth = 0; v && v->vt == (VT_BYREF | VT_VARIANT); ++depth) {
        // The cap ends a chain of Variants that refer to each other in a circle, which would
        // otherwise loop forever.
        if (depth > 8) return nullptr;
        v = v->pvarVal;
    }
    if (v && (v->vt & VT_BYREF) && !v->byref) return nullptr;
    return v;
}

HRESULT convert(const VARIANT& in, LCID lcid, VARTYPE to, kit::win::Variant& out) noexcept {
    const VARIANT* v = innermost(&in);
    if (!v || (v->vt & VT_ARRAY)) return DISP_E_TYPEMISMATCH;
    kit::win::Variant plain;
    // The copy is a plain value with no reference left in it, so the conversion never touches the
    // caller's Variant.
    if (FAILED(::VariantCopyInd(plain.get(), const_cast<VARIANT*>(v)))) return DISP_E_TYPEMISMATCH;  // only read
    const HRESULT hr = ::VariantChangeTypeEx(out.get(), plain.get(), lcid, 0, to);
    // Overflow stays distinct, for example 3000000000 read as a 32-bit integer; every other
    // failure becomes a type mismatch.
    if (hr == DISP_E_OVERFLOW) return DISP_E_OVERFLOW;
    return SUCCEEDED(hr) ? S_OK : DISP_E_TYPEMISMATCH;
}

}  // namespace

HRESULT read_long(const VARIANT& v, LCID lcid, long& out) noexcept {
    kit::win::Variant r;
    const HRESULT hr = convert(v, lcid, VT_I4, r);
    if (SUCCEEDED(hr)) out = r->lVal;
    return hr;
}

HRESULT read_double(const VARIANT& v, LCID lcid, double& out) noexcept {
    kit::win::Variant r;
    const HRESULT hr = convert(v, lcid, VT_R8, r);
    if (SUCCEEDED(hr)) out = r->dblVal;
    return hr;
}

HRESULT read_text(const VARIANT& v, LCID lcid, std::wstring& out) {
    kit::win::Variant r;
    const HRESULT hr = convert(v, lcid, VT_BSTR, r);
    // A null BSTR counts as empty text. Taking the stored length keeps characters after an
    // embedded zero.
    if (SUCCEEDED(hr)) out.assign(r->bstrVal ? r->bstrVal : L"", r->bstrVal ? ::SysStringLen(r->bstrVal) : 0);
    return hr;
}

OutSlot classify_out(const VARIANT& v) noexcept {
    if (!(v.vt & VT_BYREF)) return OutSlot::by_value;
    const VARIANT* t = innermost(&v);
    if (!t) return OutSlot::unusable;
    if (t != &v && !(t->vt & VT_BYREF)) return OutSlot::writable;  // a Variant variable takes anything
    // Each type accepted here needs its own case in write_long; without one it would reach the
    // default branch there, which treats the target as a Variant to replace.
    switch (t->vt) {
    case VT_BYREF | VT_I2:
    case VT_BYREF | VT_I4:
    case VT_BYREF | VT_INT:
    case VT_BYREF | VT_I8:
    case VT_BYREF | VT_R4:
    case VT_BYREF | VT_R8:
        return OutSlot::writable;
    default:
        return OutSlot::unusable;
    }
}

void write_long(VARIANT& v, long value) noexcept {
    // Past this check innermost cannot return null, because a null target is classified as
    // unusable.
    if (classify_out(v) != OutSlot::writable) return;
    VARIANT* t = const_cast<VARIANT*>(innermost(&v));
    switch (t->vt) {
    // A 16-bit target saturates instead of wrapping: 70000 is stored as 32767.
    case VT_BYREF | VT_I2:
        *t->piVal = static_cast<SHORT>(std::clamp<long>(value, SHRT_MIN, SHRT_MAX));
        return;
    case VT_BYREF | VT_I4:
        *t->plVal = value;
        return;
    case VT_BYREF | VT_INT:
        *t->pintVal = static_cast<INT>(value);
        return;
    case VT_BYREF | VT_I8:
        *t->pllVal = value;
        return;
    case VT_BYREF | VT_R4:
        *t->pfltVal = static_cast<float>(value);
        return;
    case VT_BYREF | VT_R8:
        *t->pdblVal = static_cast<double>(value);
        return;
    default:  // the Variant a reference points at: replace its content, as an assignment would
        ::VariantClear(t);
        // The old content, perhaps a text or an object, has been released by now, so overwriting
        // the tag leaks nothing.
        t->vt = VT_I4;
        t->lVal = value;
        return;
    }
}

}  // namespace dmplugin::com
