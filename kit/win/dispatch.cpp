/*
 * Reaches the members of COM automation objects by name. An object enters through FromDispatch,
 * which wraps it in a DispatchObject holding its own reference. For a call, the member name
 * becomes a DISPID, the arguments become VARIANTs through ToVariant, and the result returns
 * through FromVariant, which may wrap a further object. Where Fail throws, owners such as Variant
 * and ComPtr release what was held.
 */
#include "kit/win/dispatch.h"

#include <windows.h>
#include <oleauto.h>

#include <cwctype>
#include <vector>

#include "kit/win/handles.h"
#include "kit/win/text.h"

namespace kit::win {

namespace {

[[noreturn]] void Fail(const char* what, HRESULT hr) { throw AutoError(what, static_cast<long>(hr)); }

// Fills `out` from a Value. Strings become BSTRs owned by `out`.
void ToVariant(const Value& v, VARIANT* out) {
    ::VariantInit(out);
    if (std::holds_alternative<std::monostate>(v)) {
        out->vt = VT_EMPTY;
    } else if (std::holds_alternative<Null>(v)) {
        out->vt = VT_NULL;
    } else if (auto b = std::get_if<bool>(&v)) {
        out->vt = VT_BOOL;
        out->boolVal = *b ? VARIANT_TRUE : VARIANT_FALSE;
    } else if (auto i = std::get_if<std::int16_t>(&v)) {
        out->vt = VT_I2;
        out->iVal = *i;
    } else if (auto i = std::get_if<std::int32_t>(&v)) {
        out->vt = VT_I4;
        out->lVal = *i;
    } else if (auto d = std::get_if<double>(&v)) {
        out->vt = VT_R8;
        out->dblVal = *d;
    } else if (auto s = std::get_if<std::string>(&v)) {
        std::wstring w = widen(*s);
        out->vt = VT_BSTR;
        out->bstrVal = ::SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
        // An empty string still gets a non-null BSTR, so null here means the allocation failed.
        if (!out->bstrVal) Fail("out of memory", E_OUTOFMEMORY);
    } else if (auto o = std::get_if<Object>(&v)) {
        IDispatch* d = ToDispatch(*o);
        // An empty Object passes as a null VT_DISPATCH; one that holds something without an
        // IDispatch is refused rather than sent as null. Throwing before vt is set leaves the
        // VARIANT empty and fit to be cleared.
        if (*o && !d) Fail("object of another backend", E_INVALIDARG);
        out->vt = VT_DISPATCH;
        out->pdispVal = d;
        // Clearing the VARIANT releases one reference, so it needs its own.
        if (d) d->AddRef();
    }
}

Value FromVariant(const VARIANT* in) {
    const VARIANT* v = in;
    if (v->vt == (VT_BYREF | VT_VARIANT)) v = v->pvarVal;
    switch (v->vt) {
        case VT_EMPTY: return std::monostate{};
        case VT_NULL: return Null{};
        case VT_BOOL: return v->boolVal != VARIANT_FALSE;
        case VT_I2: return v->iVal;
        case VT_I4: return static_cast<std::int32_t>(v->lVal);
        case VT_INT: return static_cast<std::int32_t>(v->intVal);
        case VT_UI1: return static_cast<std::int32_t>(v->bVal);
        case VT_R8: return v->dblVal;
        case VT_R4: return static_cast<double>(v->fltVal);
        // The length comes from the BSTR itself, so embedded zero characters survive; a null BSTR
        // has length 0 and reads as empty text.
        case VT_BSTR: return narrow(std::wstring_view(v->bstrVal ? v->bstrVal : L"", ::SysStringLen(v->bstrVal)));
        case VT_DISPATCH:
            if (!v->pdispVal) return Object{};
            return FromDispatch(v->pdispVal);
        case VT_UNKNOWN: {
            if (!v->punkVal) return Object{};
            ComPtr<IDispatch> d;
            if (FAILED(v->punkVal->QueryInterface(IID_IDispatch, d.put_void()))) Fail("no IDispatch", E_NOINTERFACE);
            return FromDispatch(d.get());
        }
        default: {
            // Types without a case above, such as VT_DATE or VT_CY, come back as text; what has no
            // text form, such as an array, fails.
            Variant text;
            HRESULT hr = ::VariantChangeType(text.get(), const_cast<VARIANT*>(v), 0, VT_BSTR);
            if (FAILED(hr)) Fail("unconvertible result", hr);
            return narrow(std::wstring_view(text->bstrVal, ::SysStringLen(text->bstrVal)));
        }
    }
}

class DispatchObject : public ObjectImpl {
public:
    explicit DispatchObject(IDispatch* d) {
        // attach takes over a reference without adding one, so the wrapper's own is added first.
        if (d) d->AddRef();
        disp_ = ComPtr<IDispatch>::attach(d);
    }
    IDispatch* disp() const { return disp_.get(); }

    Value get(std::string_view name) override {
        std::vector<Arg> none;
        // Asks for a plain property read first; the final true lets InvokeRaw try again with the
        // method flag if the object answers that no such property exists.
        return Invoke(Id(name), DISPATCH_PROPERTYGET, none, true);
    }
    void put(std::string_view name, const Value& value) override {
        Variant arg;
        ToVariant(value, arg.get());
        // IDispatch requires the new value of a property put to be a named argument with this id,
        // hence the one named argument in params.
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS params{arg.get(), &named, 1, 1};
        ExcepInfo ex;
        UINT bad = 0;
        HRESULT hr = disp_->Invoke(Id(name), IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr,
                                   &ex.info, &bad);
        if (FAILED(hr)) Fail("put failed", hr);
    }
    Value call(std::string_view name, std::vector<Arg>& args) override {
        // Both flags go together because the caller's syntax does not tell a method from a
        // property that takes arguments.
        return Invoke(Id(name), DISPATCH_METHOD | DISPATCH_PROPERTYGET, args, false);
    }
    Value item(const Value& index) override {
        std::vector<Arg> args{Arg{index}};
        return Invoke(DISPID_VALUE, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args, false);
    }
    void for_each(const std::function<bool(const Value&)>& f) override {
        std::vector<Arg> none;
        Variant result;
        InvokeRaw(DISPID_NEWENUM, DISPATCH_METHOD | DISPATCH_PROPERTYGET, none, result, false);
        // Borrowed: result keeps the reference until the function returns, so unk needs no
        // release.
        IUnknown* unk = nullptr;
        if (result->vt == VT_UNKNOWN) unk = result->punkVal;
        else if (result->vt == VT_DISPATCH) unk = result->pdispVal;
        if (!unk) Fail("no enumerator", E_NOINTERFACE);
        ComPtr<IEnumVARIANT> en;
        HRESULT hr = unk->QueryInterface(IID_IEnumVARIANT, en.put_void());
        if (FAILED(hr)) Fail("no IEnumVARIANT", hr);
        for (;;) {
            Variant item;
            ULONG got = 0;
            hr = en->Next(1, item.get(), &got);
            if (hr != S_OK || got != 1) break;
            // A false from f ends the walk early. A fresh item on each pass means the previous
            // element is already cleared when Next writes.
            if (!f(FromVariant(item.get()))) break;
        }
    }

private:
    DISPID Id(std::string_view name) {
        // Saves a GetIDsOfNames call for a name used before on this object. The match is on exact
        // spelling, so another casing gets an entry of its own.
        for (auto& [n, id] : ids_)
            if (n == name) return id;
        std::wstring w = widen(name);
        LPOLESTR names[1] = {w.data()};
        DISPID id = DISPID_UNKNOWN;
        HRESULT hr = disp_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
        if (FAILED(hr)) Fail("unknown member", hr);
        ids_.emplace_back(std::string(name), id);
        return id;
    }

    void InvokeRaw(DISPID id, WORD flags, std::vector<Arg>& args, Variant& result, bool retry_as_method) {
        // Arguments go in reverse order; by-reference ones point at a VARIANT the callee may write.
        const size_t n = args.size();
        // values owns the converted arguments, while slots holds only bitwise copies or pointers
        // into values and is never cleared, so nothing is freed twice. values must not be resized
        // once a slot points into it.
        std::vector<Variant> values(n);
        std::vector<VARIANT> slots(n);
        for (size_t i = 0; i < n; ++i) {
            ToVariant(args[i].value, values[i].get());
            // With three arguments, args[0] lands in slots[2] and args[2] in slots[0].
            VARIANT& slot = slots[n - 1 - i];
            if (args[i].by_ref) {
                ::VariantInit(&slot);
                slot.vt = VT_BYREF | VT_VARIANT;
                slot.pvarVal = values[i].get();
            } else {
                slot = *values[i].get();  // borrowed: values[i] still owns the BSTR
            }
        }
        DISPPARAMS params{n ? slots.data() : nullptr, nullptr, static_cast<UINT>(n), 0};
        ExcepInfo ex;
        UINT bad = 0;
        HRESULT hr = disp_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result.get(), &ex.info, &bad);
        if (hr == DISP_E_MEMBERNOTFOUND && retry_as_method) {
            // Empties whatever the first attempt left in result, since the second Invoke
            // overwrites it without freeing.
            result.clear();
            hr = disp_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &params,
                               result.get(), &ex.info, &bad);
        }
        if (FAILED(hr)) Fail("call failed", hr);
        // Runs only after success, so a failed call leaves the caller's arguments as they were.
        // values[i] is in call order, so no index reversal is needed here.
        for (size_t i = 0; i < n; ++i)
            if (args[i].by_ref) args[i].value = FromVariant(values[i].get());
    }

    Value Invoke(DISPID id, WORD flags, std::vector<Arg>& args, bool retry_as_method) {
        Variant result;
        InvokeRaw(id, flags, args, result, retry_as_method);
        // Converted while result is still alive; a returned object gets its own reference before
        // result drops the one it holds.
        return FromVariant(result.get());
    }

    ComPtr<IDispatch> disp_;
    std::vector<std::pair<std::string, DISPID>> ids_;  // member ids seen on this object
};

}  // namespace

Object FromDispatch(IDispatch* disp) {
    if (!disp) return Object{};
    return Object(std::make_shared<DispatchObject>(disp));
}

IDispatch* ToDispatch(const Object& obj) {
    // Gives null both for an empty Object and for another implementation. The pointer returned is
    // borrowed: it stays valid only while the wrapper lives, so a caller that keeps it must call
    // AddRef.
    auto* d = dynamic_cast<DispatchObject*>(obj.impl());
    return d ? d->disp() : nullptr;
}

Object CreateDispatchObject(std::string_view name) {
    std::wstring w = widen(name);
    CLSID clsid{};
    // A leading brace selects the class id parser; other names, such as "Scripting.Dictionary",
    // are looked up as ProgIDs.
    HRESULT hr = (!w.empty() && w[0] == L'{') ? ::CLSIDFromString(w.c_str(), &clsid) : ::CLSIDFromProgID(w.c_str(), &clsid);
    if (FAILED(hr)) Fail("class not registered", hr);
    ComPtr<IDispatch> disp;
    hr = ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IDispatch, disp.put_void());
    if (FAILED(hr)) Fail("cannot create object", hr);
    // The wrapper adds its reference before disp releases the one from creation, so the object
    // ends up held by the wrapper alone.
    return FromDispatch(disp.get());
}

}  // namespace kit::win
