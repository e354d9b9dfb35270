/*
 * Serves the COM automation object that looks for a picture on the screen, moves the pointer and
 * clicks. The class factory creates it, GetIDsOfNames maps a method name to an id, and Invoke
 * checks the call and hands it to a handler that converts the arguments before acting. Malformed
 * calls come back as error codes, whereas a picture that is not found, or a template that cannot
 * be loaded, is a successful call with -1 as its result. Two global counters, one for objects and
 * one for locks, decide whether the DLL may unload.
 */
#include "plugin/win/dm_object.h"

#include <algorithm>
#include <new>
#include <vector>

#include "kit/win/handles.h"
#include "plugin/bmp_reader.h"
#include "plugin/win/dm_args.h"
#include "plugin/win/dm_ids.h"
#include "plugin/win/pointer.h"

namespace dmplugin::com {

namespace {

// Raised by the DmSoft constructor and lowered by its destructor, so it also covers an object that
// CreateInstance discards.
std::atomic<long> g_objects{0};
std::atomic<long> g_locks{0};

struct Member {
    const wchar_t* name;
    DISPID id;
};
constexpr Member kMembers[] = {{L"FindPic", kFindPic}, {L"moveTo", kMoveTo}, {L"LeftClick", kLeftClick}};

// Member names are ASCII; callers spell them in any case (VBScript, for one, does).
bool same_name(const wchar_t* a, const wchar_t* b) {
    auto lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c; };
    for (; *a && *b; ++a, ++b)
        if (lower(*a) != lower(*b)) return false;
    // The loop stops at the end of the shorter name, so the names are equal only if both ended:
    // "move" against "moveTo" leaves a zero against 'T' and fails.
    return *a == *b;
}

// Larger than any template worth searching for; keeps a stray path to a huge file from eating
// memory.
constexpr LONGLONG kMaxTemplateFile = 128ll << 20;

bool load_template(const std::wstring& path, Image& out) {
    // Sharing for writing lets the file open even while another program holds it open for writing.
    kit::win::ScopedFile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    LARGE_INTEGER size{};
    // Empty files are refused here as well. The upper limit also guarantees that the size fits the
    // DWORD passed to ReadFile.
    if (!::GetFileSizeEx(file.get(), &size) || size.QuadPart <= 0 || size.QuadPart > kMaxTemplateFile) return false;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size.QuadPart));
    DWORD got = 0;
    if (!::ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr)) return false;
    // The file may have shrunk since its size was taken; the parser must see only the bytes really
    // read.
    bytes.resize(got);
    return read_bmp(bytes, out) == BmpError::none;
}

void set_long(VARIANT* result, long value) {
    // Callers that ignore the return value may pass no result slot.
    if (!result) return;
    ::VariantClear(result);
    result->vt = VT_I4;
    result->lVal = value;
}

// Index in rgvarg of the caller's argument i, for Invoke's puArgErr.
void blame(UINT* arg_err, const DISPPARAMS& p, UINT i) {
    // The arguments are stored last first: of ten, the caller's argument 0 is at index 9.
    if (arg_err) *arg_err = p.cArgs - 1 - i;
}

class ClassFactory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) noexcept override {
        return kit::win::QueryOwnInterface<IClassFactory>(this, iid, out);
    }
    // One factory for the life of the DLL; LockServer is what keeps the DLL loaded.
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return 2; }
    ULONG STDMETHODCALLTYPE Release() noexcept override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) noexcept override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // Aggregation is refused because the object has no separate inner IUnknown to give an
        // outer object.
        if (outer) return CLASS_E_NOAGGREGATION;
        DmSoft* obj = new (std::nothrow) DmSoft();
        if (!obj) return E_OUTOFMEMORY;
        const HRESULT hr = obj->QueryInterface(iid, out);
        // Drops the reference the object was born with. After a successful QueryInterface the
        // caller's reference remains; after a failed one this destroys the object.
        obj->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) noexcept override {
        // Locks must be balanced by the client: an unlock without a lock takes the counter below
        // zero, and it would then cancel a later lock.
        if (lock)
            ++g_locks;
        else
            --g_locks;
        return S_OK;
    }
};

ClassFactory g_factory;

}  // namespace

bool module_in_use() noexcept { return g_objects.load() > 0 || g_locks.load() > 0; }

HRESULT get_class_object(REFCLSID clsid, REFIID iid, void** out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (clsid != kClsid) return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(iid, out);
}

DmSoft::DmSoft() noexcept { ++g_objects; }
DmSoft::~DmSoft() { --g_objects; }

HRESULT DmSoft::QueryInterface(REFIID iid, void** out) noexcept {
    return kit::win::QueryOwnInterface<IDispatch>(this, iid, out);
}

ULONG DmSoft::AddRef() noexcept { return ++refs_; }

ULONG DmSoft::Release() noexcept {
    // The count is kept in a local because the member is gone once the object has deleted itself.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

HRESULT DmSoft::GetTypeInfoCount(UINT* count) noexcept {
    if (!count) return E_POINTER;
    *count = 0;  // no type library: callers find members by name
    return S_OK;
}

HRESULT DmSoft::GetTypeInfo(UINT, LCID, ITypeInfo** info) noexcept {
    if (info) *info = nullptr;
    return DISP_E_BADINDEX;
}

HRESULT DmSoft::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) noexcept {
    if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (count == 0) return S_OK;
    if (!names || !ids) return E_POINTER;
    HRESULT hr = S_OK;
    // Every id starts as unknown, so whatever is not matched below is already reported correctly.
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    if (names[0]) {
        for (const Member& m : kMembers)
            if (same_name(names[0], m.name)) ids[0] = m.id;
    }
    if (ids[0] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    // The method's own id in ids[0] stays filled in even though the call fails because of the
    // extra names.
    if (count > 1) hr = DISP_E_UNKNOWNNAME;  // the members take no named arguments
    return hr;
}

HRESULT DmSoft::Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                       EXCEPINFO*, UINT* arg_err) noexcept {
    // The method is noexcept, so an exception from the handlers, such as a failed allocation for
    // text or pixels, would end the host process if it were not turned into an error code here.
    try {
        if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
        if (id != kFindPic && id != kMoveTo && id != kLeftClick) return DISP_E_MEMBERNOTFOUND;
        // Callers that cannot tell a method from a property ask for both; a put is not a call.
        if (!(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET))) return DISP_E_MEMBERNOTFOUND;
        if (!params) return E_INVALIDARG;
        if (params->cNamedArgs != 0) return DISP_E_NONAMEDARGS;
        // From here on the handlers may index rgvarg freely once they have checked their argument
        // count.
        if (params->cArgs > 0 && !params->rgvarg) return E_INVALIDARG;
        switch (id) {
        case kFindPic: return invoke_find_pic(*params, lcid, result, arg_err);
        case kMoveTo: return invoke_move_to(*params, lcid, result, arg_err);
        default: return invoke_left_click(*params, result);
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

HRESULT DmSoft::invoke_find_pic(DISPPARAMS& p, LCID lcid, VARIANT* result, UINT* arg_err) {
    if (p.cArgs != 10) return DISP_E_BADPARAMCOUNT;
    FindPicRequest req;
    // Lists the fields in the caller's argument order, so that argument i lands in field i.
    long* const longs[] = {&req.left, &req.top, &req.right, &req.bottom};
    for (UINT i = 0; i < 4; ++i) {
        // The comma expression records the position of the bad argument and then returns the
        // conversion's own error.
        if (const HRESULT hr = read_long(arg(p, i), lcid, *longs[i]); FAILED(hr)) return blame(arg_err, p, i), hr;
    }
    if (const HRESULT hr = read_text(arg(p, 4), lcid, req.file); FAILED(hr)) return blame(arg_err, p, 4), hr;
    if (const HRESULT hr = read_long(arg(p, 5), lcid, req.deviation); FAILED(hr)) return blame(arg_err, p, 5), hr;
    if (const HRESULT hr = read_double(arg(p, 6), lcid, req.similarity); FAILED(hr)) return blame(arg_err, p, 6), hr;
    if (const HRESULT hr = read_long(arg(p, 7), lcid, req.direction); FAILED(hr)) return blame(arg_err, p, 7), hr;
    // Checked before the search so that a bad slot fails early. A slot passed by value is
    // accepted, but write_long leaves it alone, and such a caller learns only from the result
    // whether there was a match.
    for (UINT i = 8; i < 10; ++i)
        if (classify_out(arg(p, i)) == OutSlot::unusable) return blame(arg_err, p, i), DISP_E_TYPEMISMATCH;

    long x = -1, y = -1;
    const bool found = find_pic(req, x, y);
    // Both slots are written on a miss too, so the caller never reads coordinates left from an
    // earlier call.
    write_long(arg(p, 8), found ? x : -1);
    write_long(arg(p, 9), found ? y : -1);
    // Zero means found here, unlike the other two methods, which return 1 for success and 0 for
    // failure.
    set_long(result, found ? 0 : -1);
    return S_OK;
}

HRESULT DmSoft::invoke_move_to(DISPPARAMS& p, LCID lcid, VARIANT* result, UINT* arg_err) {
    if (p.cArgs != 2) return DISP_E_BADPARAMCOUNT;
    long x = 0, y = 0;
    // Both coordinates must convert before the pointer moves, so a bad second argument has no
    // effect on the screen.
    if (const HRESULT hr = read_long(arg(p, 0), lcid, x); FAILED(hr)) return blame(arg_err, p, 0), hr;
    if (const HRESULT hr = read_long(arg(p, 1), lcid, y); FAILED(hr)) return blame(arg_err, p, 1), hr;
    set_long(result, move_pointer(x, y) ? 1 : 0);
    return S_OK;
}

HRESULT DmSoft::invoke_left_click(DISPPARAMS& p, VARIANT* result) {
    if (p.cArgs != 0) return DISP_E_BADPARAMCOUNT;
    set_long(result, left_click() ? 1 : 0);
    return S_OK;
}

bool DmSoft::find_pic(const FindPicRequest& req, long& x, long& y) {
    Image tmpl;
    // Loading comes first, so an unreadable template costs no screen capture.
    if (!load_template(req.file, tmpl)) return false;
    PhysicalPixels physical;
    // Both edges belong to the rectangle; what lies off the screen is not searched.
    const RECT screen = virtual_screen();
    const long long left = std::max<long long>(req.left, screen.left);
    const long long top = std::max<long long>(req.top, screen.top);
    // Adding 1 turns the caller's inclusive edge into the exclusive one a RECT uses: 99 becomes
    // 100. It is done in 64 bits, because the largest long would overflow.
    const long long right = std::min<long long>(static_cast<long long>(req.right) + 1, screen.right);
    const long long bottom = std::min<long long>(static_cast<long long>(req.bottom) + 1, screen.bottom);
    // This also refuses a reversed rectangle: left 100 and right 50 give a width of 51 - 100 =
    // -49, smaller than any template.
    if (right - left < tmpl.width || bottom - top < tmpl.height) return false;
    const RECT r{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(right), static_cast<LONG>(bottom)};
    ImageView view;
    if (!grab_.grab(r, view)) return false;
    SearchParams params;
    params.deviation = static_cast<int>(std::clamp<long>(req.deviation, 0, 255));
    params.similarity = req.similarity;
    // Clamping to -1..4 rather than 0..3 keeps invalid values invalid: 7 becomes 4, which the
    // search treats as direction 0, instead of turning into the valid 3.
    params.direction = static_cast<int>(std::clamp<long>(req.direction, -1, 4));
    const auto m = search_.find(view, view_of(tmpl), params);
    if (!m) return false;
    // The match is relative to the grabbed rectangle, so its corner is added back, then half the
    // template: 100 + 20 + 15 / 2 gives 127. The outputs are set only on success.
    x = r.left + m->x + tmpl.width / 2;
    y = r.top + m->y + tmpl.height / 2;
    return true;
}

}  // namespace dmplugin::com
