// dm.dll for real under Wine: regsvr32 and the registry, creation by ProgID, the three members
// called late-bound with the argument types the program passes, a window of ours found on the
// screen, the pointer moved and a click delivered.
#include <gtest/gtest.h>

#include <windows.h>
#include <oleauto.h>

#include <functional>
#include <string>
#include <vector>

#include "kit/win/handles.h"
#include "kit/win/text.h"
#include "plugin/win/dm_ids.h"
#include "plugin/win/dm_registry.h"
#include "tests/unit/plugin_testkit.h"

using namespace kit::win;
using dmplugin::Image;
using dmplugin::com::kClsid;
using dmplugin::com::kClsidText;
using dmplugin::com::kProgId;

namespace {

// The DLL as Windows sees it (the build hands us its Unix path).
std::wstring dll_path() {
    using ToDos = WCHAR*(CDECL*)(LPCSTR);
    // This export belongs to Wine's kernel32. Where it does not exist the lookup gives null and
    // the function returns an empty path, which the registration test asserts against.
    auto to_dos = reinterpret_cast<ToDos>(
        reinterpret_cast<void (*)()>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
    if (!to_dos) return {};
    WCHAR* p = to_dos(PLUGIN_DM_DLL);
    if (!p) return {};
    // The converted name comes from the process heap and is ours to free, so it is copied before
    // the HeapFree.
    std::wstring out(p);
    ::HeapFree(::GetProcessHeap(), 0, p);
    return out;
}

// Runs a command line to its end; its exit code, or -1 when it cannot start.
int run(std::wstring cmdline) {
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into the command line buffer, which is why the string is taken by
    // value and passed through data().
    if (!::CreateProcessW(nullptr, cmdline.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
        return -1;
    // Both handles belong to the caller of CreateProcessW; the thread handle is wrapped just so
    // that it gets closed.
    ScopedHandle process(pi.hProcess), thread(pi.hThread);
    ::WaitForSingleObject(process.get(), 60000);
    // If the process is still running after the 60-second wait, the code read here is STILL_ACTIVE
    // (259), so a caller that expects 0 sees a failure.
    DWORD code = 0;
    ::GetExitCodeProcess(process.get(), &code);
    return static_cast<int>(code);
}

// Runs the system's own regsvr32 on the DLL and returns its exit code, 0 for success. With "/u /s"
// the line becomes "<system folder>\regsvr32.exe" /u /s "<dll path>"; the quotes keep paths with
// spaces in one piece.
int regsvr32(const std::wstring& switches) {
    wchar_t sys[MAX_PATH];
    ::GetSystemDirectoryW(sys, MAX_PATH);
    return run(L"\"" + std::wstring(sys) + L"\\regsvr32.exe\" " + switches + L" \"" + dll_path() + L"\"");
}

// A null `name` reads the key's default value. A missing value, one of another type, or one that
// does not fit 1024 characters with its terminator gives false and leaves `out` as it was.
bool read_sz(HKEY root, const std::wstring& key, const wchar_t* name, std::wstring& out) {
    wchar_t buf[1024];
    // RegGetValueW counts bytes, not characters: 2048 on the way in here.
    DWORD bytes = sizeof(buf);
    if (::RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, buf, &bytes) != ERROR_SUCCESS) return false;
    out = buf;
    return true;
}

// True when the key can be opened for reading; an open that fails for whatever reason counts as
// absent.
bool key_exists(HKEY root, const std::wstring& key) {
    HKEY k = nullptr;
    if (::RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    ::RegCloseKey(k);
    return true;
}

// Compares the spelling without regard to case and does not resolve the paths, so a short name and
// its long form would differ.
bool same_path(const std::wstring& a, const std::wstring& b) {
    return ::CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

const std::wstring kClassKey = std::wstring(L"CLSID\\") + kClsidText;

}  // namespace

// Runs a full register and unregister round through separate regsvr32 processes and checks the
// registry after each. It ends unregistered, so it leaves no registration behind for later tests.
TEST(PluginRegistry, Regsvr32RegistersAndUnregisters) {
    ASSERT_FALSE(dll_path().empty());
    ASSERT_EQ(regsvr32(L"/s"), 0);
    std::wstring text;
    ASSERT_TRUE(read_sz(HKEY_CLASSES_ROOT, L"dm.dmsoft\\CLSID", nullptr, text));
    EXPECT_EQ(text, kClsidText);
    ASSERT_TRUE(read_sz(HKEY_CLASSES_ROOT, kClassKey + L"\\InprocServer32", nullptr, text));
    EXPECT_TRUE(same_path(text, dll_path())) << narrow(text);
    // "Apartment" lets COM create the object directly in the single-threaded apartment of the
    // calling thread.
    ASSERT_TRUE(read_sz(HKEY_CLASSES_ROOT, kClassKey + L"\\InprocServer32", L"ThreadingModel", text));
    EXPECT_EQ(text, L"Apartment");
    ASSERT_TRUE(read_sz(HKEY_CLASSES_ROOT, kClassKey + L"\\ProgID", nullptr, text));
    EXPECT_EQ(text, kProgId);
    {
        ComApartment com;
        CLSID clsid{};
        // Asks COM itself, not just the raw keys, to turn the ProgID into the class id. The block
        // ends the apartment before the DLL is unregistered.
        EXPECT_EQ(::CLSIDFromProgID(kProgId, &clsid), S_OK);
        EXPECT_TRUE(clsid == kClsid);
    }

    ASSERT_EQ(regsvr32(L"/u /s"), 0);
    EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, L"dm.dmsoft"));
    EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, kClassKey));
    {
        ComApartment com;
        CLSID clsid{};
        EXPECT_NE(::CLSIDFromProgID(kProgId, &clsid), S_OK);
    }
    // Twice is harmless.
    EXPECT_EQ(regsvr32(L"/u /s"), 0);
}

// The per-user place that Windows uses when the machine-wide one refuses a plain user: written
// and removed exactly, leaving what belongs to others.
TEST(PluginRegistry, PerUserClassesWrittenAndRemovedExactly) {
    using dmplugin::com::Hive;
    // Calls the registration functions in this process instead of going through regsvr32. The DLL
    // path is made up, which does no harm because it is only stored and compared, never loaded.
    const std::wstring classes = L"Software\\Classes\\";
    const std::wstring fake_path = L"C:\\korvix\\dm.dll";
    ASSERT_EQ(dmplugin::com::register_in(Hive::current_user, fake_path), S_OK);
    std::wstring text;
    ASSERT_TRUE(read_sz(HKEY_CURRENT_USER, classes + L"dm.dmsoft\\CLSID", nullptr, text));
    EXPECT_EQ(text, kClsidText);
    ASSERT_TRUE(read_sz(HKEY_CURRENT_USER, classes + kClassKey + L"\\InprocServer32", nullptr, text));
    EXPECT_EQ(text, fake_path);
    ASSERT_TRUE(read_sz(HKEY_CURRENT_USER, classes + kClassKey + L"\\InprocServer32", L"ThreadingModel", text));
    EXPECT_EQ(text, L"Apartment");
    EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, kClassKey)) << "per-user registration must not touch the machine's";

    // Someone else hung a key of their own under our class: it stays, ours go.
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, (classes + kClassKey + L"\\Implemented Categories").c_str(), nullptr,
                                REG_SZ, L"x", 4),
              ERROR_SUCCESS);
    // Removal has to go key by key: deleting the class key as a whole tree would take the foreign
    // subkey with it.
    ASSERT_EQ(dmplugin::com::unregister_in(Hive::current_user), S_OK);
    EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, classes + L"dm.dmsoft"));
    EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, classes + kClassKey + L"\\InprocServer32"));
    EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, classes + kClassKey + L"\\ProgID"));
    EXPECT_TRUE(key_exists(HKEY_CURRENT_USER, classes + kClassKey + L"\\Implemented Categories"));
    EXPECT_TRUE(key_exists(HKEY_CURRENT_USER, L"Software\\Classes"));
    ::RegDeleteTreeW(HKEY_CURRENT_USER, (classes + kClassKey).c_str());

    // A "dm.dmsoft" that names another class is not ours to remove.
    const std::wstring other = L"{00000000-1111-2222-3333-444444444444}";
    // The size is in bytes and includes the terminator: 38 characters give (38 + 1) * 2 = 78.
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, (classes + L"dm.dmsoft\\CLSID").c_str(), nullptr, REG_SZ,
                                other.c_str(), static_cast<DWORD>((other.size() + 1) * 2)),
              ERROR_SUCCESS);
    // Still S_OK although there is nothing of ours left to remove; the foreign ProgID must come
    // through unchanged.
    ASSERT_EQ(dmplugin::com::unregister_in(Hive::current_user), S_OK);
    ASSERT_TRUE(read_sz(HKEY_CURRENT_USER, classes + L"dm.dmsoft\\CLSID", nullptr, text));
    EXPECT_EQ(text, other);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, (classes + L"dm.dmsoft").c_str());
}

// The DLL's own entry points, loaded as COM would load it.
TEST(PluginModule, ClassObjectAndUnloadRule) {
    HMODULE dll = ::LoadLibraryW(dll_path().c_str());
    ASSERT_NE(dll, nullptr);
    using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    using CanUnload = HRESULT(STDAPICALLTYPE*)();
    auto get = reinterpret_cast<GetClassObject>(reinterpret_cast<void (*)()>(::GetProcAddress(dll, "DllGetClassObject")));
    auto can_unload = reinterpret_cast<CanUnload>(reinterpret_cast<void (*)()>(::GetProcAddress(dll, "DllCanUnloadNow")));
    ASSERT_TRUE(get && can_unload);
    ComApartment com;
    EXPECT_EQ(can_unload(), S_OK);
    ComPtr<IClassFactory> factory;
    // A class id the DLL does not serve is refused with its own error, before the real one is
    // tried.
    EXPECT_EQ(get(IID_IUnknown, IID_IClassFactory, factory.put_void()), CLASS_E_CLASSNOTAVAILABLE);
    ASSERT_EQ(get(kClsid, IID_IClassFactory, factory.put_void()), S_OK);
    ComPtr<IDispatch> obj;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, obj.put_void()), S_OK);
    // A live object keeps the module in use, so COM is told not to unload it.
    EXPECT_EQ(can_unload(), S_FALSE);
    ComPtr<IUnknown> other;
    EXPECT_EQ(obj->QueryInterface(IID_IClassFactory, other.put_void()), E_NOINTERFACE);
    obj.reset();
    // The factory is still held here, yet the answer is S_OK again: what blocks unloading is a
    // live object or a server lock, not a reference to the factory.
    EXPECT_EQ(can_unload(), S_OK);
    // The lock must hold the module without any object alive, and the matching FALSE must release
    // it.
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(can_unload(), S_FALSE);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(can_unload(), S_OK);
    // Must come before FreeLibrary: the factory's Release lives in the DLL, and letting the
    // pointer's destructor call it afterwards would run unmapped code.
    factory.reset();
    ::FreeLibrary(dll);
}

namespace {

// A borderless top-most window of ours that shows a picture and notes the left-button messages
// it receives.
class PictureWindow {
public:
    PictureWindow(const Image& pic, int x, int y) : pic_(pic) {
        // A window class can be registered just once per process under a name, so a function-local
        // static does it for the first object and later ones reuse it.
        static const ATOM cls = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = &PictureWindow::proc;
            wc.hInstance = ::GetModuleHandleW(nullptr);
            wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
            wc.lpszClassName = L"KorvixPluginTestPicture";
            return ::RegisterClassW(&wc);
        }();
        (void)cls;
        // A WS_POPUP window without borders has a client area of exactly the picture's size, so
        // each picture pixel lands on one screen pixel. `this` travels as the creation parameter
        // and is picked up in WM_NCCREATE.
        wnd_.reset(::CreateWindowExW(WS_EX_TOPMOST, L"KorvixPluginTestPicture", L"picture", WS_POPUP, x, y, pic.width,
                                     pic.height, nullptr, nullptr, ::GetModuleHandleW(nullptr), this));
        ::ShowWindow(wnd_.get(), SW_SHOWNORMAL);
        ::UpdateWindow(wnd_.get());
        // Gives the painted window time to reach the screen, since the tests search the screen and
        // not the window.
        pump(200);
    }
    HWND hwnd() const { return wnd_.get(); }
    // Screen position of the picture's top left pixel; tests add offsets within the picture to it
    // to get the expected coordinates.
    POINT origin() const {
        POINT p{0, 0};
        ::ClientToScreen(wnd_.get(), &p);
        return p;
    }
    // Processes this thread's messages until `done` says so or the time is up.
    static bool pump_until(const std::function<bool()>& done, DWORD timeout_ms) {
        // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10
        // is 0x20, or 32 ms.
        const DWORD start = ::GetTickCount();
        for (;;) {
            MSG msg;
            while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                ::TranslateMessage(&msg);
                ::DispatchMessageW(&msg);
            }
            // Tested before the timeout, so `done` is asked at least once, and a condition met in
            // the last round still counts as success.
            if (done()) return true;
            if (::GetTickCount() - start > timeout_ms) return false;
            ::Sleep(10);
        }
    }
    // With a condition that never holds, this just processes messages for slightly more than `ms`.
    static void pump(DWORD ms) { pump_until([] { return false; }, ms); }

    std::vector<UINT> buttons;  // WM_LBUTTONDOWN / WM_LBUTTONUP in arrival order
    // Position of the latest button press in client coordinates; (-1, -1) until one arrives.
    POINT down_at{-1, -1};

private:
    static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        if (msg == WM_NCCREATE)
            ::SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                                reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
        // Null for messages that arrive before WM_NCCREATE. Those fall into the default branch,
        // which does not touch `self`.
        auto* self = reinterpret_cast<PictureWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        switch (msg) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            // BeginPaint marks the area as painted; without it Windows would keep sending
            // WM_PAINT.
            HDC dc = ::BeginPaint(hwnd, &ps);
            BITMAPINFO bi{};
            bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
            bi.bmiHeader.biWidth = self->pic_.width;
            // A negative height tells GDI that the rows run from top to bottom, so the first row
            // in memory is drawn at the top; a positive one would show the picture upside down.
            bi.bmiHeader.biHeight = -self->pic_.height;
            bi.bmiHeader.biPlanes = 1;
            bi.bmiHeader.biBitCount = 32;
            ::SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(self->pic_.width), static_cast<DWORD>(self->pic_.height), 0,
                                0, 0, static_cast<UINT>(self->pic_.height), self->pic_.pixels.data(), &bi, DIB_RGB_COLORS);
            ::EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_LBUTTONDOWN:
            self->buttons.push_back(msg);
            // Going through short keeps the sign: a coordinate of -5 arrives as 0xFFFB and would
            // otherwise read as 65531.
            self->down_at = POINT{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
            return 0;
        case WM_LBUTTONUP:
            self->buttons.push_back(msg);
            return 0;
        default:
            return ::DefWindowProcW(hwnd, msg, wp, lp);
        }
    }

    // A copy of its own, needed for each repaint. Being declared before `wnd_`, it outlives the
    // window during destruction.
    Image pic_;
    ScopedWindow wnd_;
};

// Only builds a path and creates nothing. The folder from GetTempPathW already ends in a
// backslash; the process id keeps parallel runs apart, as in korvix-plugin-1234-qg1.bmp.
std::wstring temp_file(const wchar_t* name) {
    wchar_t dir[MAX_PATH];
    ::GetTempPathW(MAX_PATH, dir);
    return std::wstring(dir) + L"korvix-plugin-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + name;
}

// CREATE_ALWAYS replaces an existing file, and the handle is closed on return, so the plugin can
// open the file afterwards. A failed ASSERT leaves this helper but not the calling test, though it
// marks the test as failed.
void write_file(const std::wstring& path, const std::vector<std::uint8_t>& bytes) {
    ScopedFile f(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(f);
    DWORD wrote = 0;
    ASSERT_TRUE(::WriteFile(f.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr));
}

// These helpers build plain VARIANTs that own nothing, so they may be copied freely and are never
// cleared.
VARIANT v_i2(short v) { VARIANT r; ::VariantInit(&r); r.vt = VT_I2; r.iVal = v; return r; }
VARIANT v_i4(long v) { VARIANT r; ::VariantInit(&r); r.vt = VT_I4; r.lVal = v; return r; }
VARIANT v_r8(double v) { VARIANT r; ::VariantInit(&r); r.vt = VT_R8; r.dblVal = v; return r; }
// Borrows the string: the Bstr must stay alive until the call is over.
VARIANT v_bstr(const Bstr& b) { VARIANT r; ::VariantInit(&r); r.vt = VT_BSTR; r.bstrVal = b.get(); return r; }
VARIANT v_null() { VARIANT r; ::VariantInit(&r); r.vt = VT_NULL; return r; }
// A reference to a whole VARIANT lets the callee change both value and type; the typed references
// below fix the type it has to write.
VARIANT v_ref(VARIANT* target) { VARIANT r; ::VariantInit(&r); r.vt = VT_BYREF | VT_VARIANT; r.pvarVal = target; return r; }
VARIANT v_ref_i4(LONG* target) { VARIANT r; ::VariantInit(&r); r.vt = VT_BYREF | VT_I4; r.plVal = target; return r; }
VARIANT v_ref_i2(SHORT* target) { VARIANT r; ::VariantInit(&r); r.vt = VT_BYREF | VT_I2; r.piVal = target; return r; }
VARIANT v_ref_bstr(BSTR* target) { VARIANT r; ::VariantInit(&r); r.vt = VT_BYREF | VT_BSTR; r.pbstrVal = target; return r; }

struct Outcome {
    HRESULT hr;
    UINT arg_err;
    Variant result;
};

// One late-bound call as the program makes it: arguments in the caller's order, given to Invoke
// last first. The arguments stay owned by the caller.
Outcome invoke(IDispatch* d, DISPID id, std::vector<VARIANT> args, WORD flags = DISPATCH_METHOD, UINT named = 0) {
    // IDispatch expects the arguments last first, so argument i of n ends up at index n - 1 - i:
    // the first of FindPic's ten becomes index 9.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPID named_id = DISPID_PROPERTYPUT;
    DISPPARAMS p{reversed.data(), named ? &named_id : nullptr, static_cast<UINT>(reversed.size()), named};
    // Starting from 12345 makes it visible whether Invoke wrote an argument index at all; the
    // error table relies on this.
    Outcome out{E_FAIL, 12345, {}};
    out.hr = d->Invoke(id, IID_NULL, 0x0409, flags, &p, out.result.get(), nullptr, &out.arg_err);
    return out;
}

// The DLL is registered once for the whole suite and unregistered at its end, while each test
// creates its own object and template file.
class PluginDispatch : public ::testing::Test {
protected:
    // The outcome is kept in a static so that every test's SetUp can assert it and fail with a
    // clear message.
    static void SetUpTestSuite() { registered_ = regsvr32(L"/s") == 0; }
    static void TearDownTestSuite() { regsvr32(L"/u /s"); }

    void SetUp() override {
        ASSERT_TRUE(registered_) << "regsvr32 /s dm.dll failed";
        ASSERT_TRUE(com_.ok());
        CLSID clsid{};
        ASSERT_EQ(::CLSIDFromProgID(kProgId, &clsid), S_OK);
        // Goes the full way a client does, from the ProgID through the registry to the loaded DLL,
        // so a wrong registration shows up here.
        ASSERT_EQ(::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, dm_.put_void()), S_OK);
        picture_ = plugin_test::noise(160, 100, 4242);
        tmpl_path_ = temp_file(L"qg1.bmp");
        // The template is the 40 × 24 piece of the picture that starts at (50, 30); the expected
        // positions below follow from these numbers.
        write_file(tmpl_path_, plugin_test::capture_tool_bmp(plugin_test::crop(picture_, 50, 30, 40, 24)));
    }
    void TearDown() override { ::DeleteFileW(tmpl_path_.c_str()); }

    // On failure this reports the name but does not stop the test, which goes on with whatever id
    // is left.
    DISPID id_of(const wchar_t* name) {
        LPOLESTR n = const_cast<LPOLESTR>(name);
        DISPID id = DISPID_UNKNOWN;
        EXPECT_EQ(dm_->GetIDsOfNames(IID_NULL, &n, 1, 0x0409, &id), S_OK) << narrow(name);
        return id;
    }

    // FindPic as the picture-search tick calls it; x and y come back through the references.
    Outcome find_pic(const std::wstring& path, VARIANT& x, VARIANT& y, short left = 0, short top = 0,
                     short right = 2000, short bottom = 2000) {
        // Lives until the call returns, because the argument made from it only borrows the string.
        Bstr file(path.c_str());
        return invoke(dm_.get(), id_of(L"FindPic"),
                      {v_i2(left), v_i2(top), v_i2(right), v_i2(bottom), v_bstr(file), v_i2(0), v_r8(0.9), v_i2(0),
                       v_ref(&x), v_ref(&y)});
    }

    // Waits until the window's picture is on the screen where FindPic can see it.
    void wait_until_visible() {
        Variant x, y;
        const bool seen = PictureWindow::pump_until(
            [&] {
                // Each try is a real search, with messages processed in between so the window can
                // paint. The type is checked first, since x stays empty if a call fails; -1 means
                // not found yet.
                find_pic(tmpl_path_, *x.get(), *y.get());
                return x->vt == VT_I4 && x->lVal >= 0;
            },
            5000);
        ASSERT_TRUE(seen) << "the test window never showed up on the screen grab";
    }

    // Declared before `dm_`, so the object is released before the apartment is closed.
    ComApartment com_;
    ComPtr<IDispatch> dm_;
    Image picture_;
    std::wstring tmpl_path_;
    static bool registered_;
};
bool PluginDispatch::registered_ = false;

}  // namespace

TEST_F(PluginDispatch, NamesAreFoundInAnyCase) {
    struct Case { const wchar_t* name; DISPID want; };
    // The three ids serve as reference: other spellings must give the same ones, and the three
    // must differ from each other.
    const DISPID find = id_of(L"FindPic"), move = id_of(L"moveTo"), click = id_of(L"LeftClick");
    EXPECT_NE(find, move);
    EXPECT_NE(move, click);
    EXPECT_NE(find, click);
    for (Case c : {Case{L"findpic", find}, Case{L"FINDPIC", find}, Case{L"MoveTo", move}, Case{L"MOVETO", move},
                   Case{L"leftclick", click}, Case{L"Leftclick", click}}) {
        LPOLESTR n = const_cast<LPOLESTR>(c.name);
        DISPID id = 0;
        EXPECT_EQ(dm_->GetIDsOfNames(IID_NULL, &n, 1, 0x0409, &id), S_OK) << narrow(c.name);
        EXPECT_EQ(id, c.want) << narrow(c.name);
    }
    // A longer name, a bare prefix, an empty name and a name with a suffix: matching ignores case
    // but must cover the whole name. `id` starts at 0 so that the write of DISPID_UNKNOWN can be
    // seen.
    for (const wchar_t* bad : {L"FindPicture", L"Find", L"", L"LeftClick2"}) {
        LPOLESTR n = const_cast<LPOLESTR>(bad);
        DISPID id = 0;
        EXPECT_EQ(dm_->GetIDsOfNames(IID_NULL, &n, 1, 0x0409, &id), DISP_E_UNKNOWNNAME) << narrow(bad);
        EXPECT_EQ(id, DISPID_UNKNOWN);
    }
    // Starts at 7 to prove that the call writes it; 0 means the object offers no type information.
    UINT count = 7;
    EXPECT_EQ(dm_->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
}

TEST_F(PluginDispatch, FindPicFindsOurWindowAtTheCentreOfTheMatch) {
    PictureWindow win(picture_, 200, 150);
    wait_until_visible();
    const POINT o = win.origin();
    Variant x, y;
    const Outcome r = find_pic(tmpl_path_, *x.get(), *y.get());
    ASSERT_EQ(r.hr, S_OK);
    ASSERT_EQ(x->vt, VT_I4);
    ASSERT_EQ(y->vt, VT_I4);
    // The template's offset plus half its size: with the window's origin at (200, 150) the match
    // is reported at (270, 192).
    EXPECT_EQ(x->lVal, o.x + 50 + 20);
    EXPECT_EQ(y->lVal, o.y + 30 + 12);
    EXPECT_EQ(r.result->vt, VT_I4);
    // 0 is the number of the picture found; a failed search returns -1 instead.
    EXPECT_EQ(r.result->lVal, 0);
}

// Other spellings of the same call, as other callers (VBScript, VB with typed variables) make it.
TEST_F(PluginDispatch, FindPicTakesOtherArgumentTypes) {
    PictureWindow win(picture_, 240, 120);
    wait_until_visible();
    const POINT o = win.origin();
    // 70 is 50 + 20 and 42 is 30 + 12, the centre of the template within the picture.
    const long want_x = o.x + 70, want_y = o.y + 42;
    Bstr file(tmpl_path_.c_str()), zero(L"0"), sim(L"0.9"), old(L"old");
    const DISPID find = id_of(L"FindPic");

    {  // 32-bit integers everywhere, results into Long variables
        LONG x = 0, y = 0;
        const Outcome r = invoke(dm_.get(), find, {v_i4(0), v_i4(0), v_i4(2000), v_i4(2000), v_bstr(file), v_i4(0),
                                                   v_r8(0.9), v_i4(0), v_ref_i4(&x), v_ref_i4(&y)});
        EXPECT_EQ(r.hr, S_OK);
        EXPECT_EQ(x, want_x);
        EXPECT_EQ(y, want_y);
    }
    {  // doubles and numeric texts, results into Integer variables
        SHORT x = 0, y = 0;
        const Outcome r = invoke(dm_.get(), find, {v_r8(0), v_r8(0), v_r8(2000.0), v_r8(2000.0), v_bstr(file),
                                                   v_bstr(zero), v_bstr(sim), v_bstr(zero), v_ref_i2(&x), v_ref_i2(&y)});
        EXPECT_EQ(r.hr, S_OK);
        EXPECT_EQ(x, want_x);
        EXPECT_EQ(y, want_y);
    }
    {  // everything by reference, results into Variants that held a text
        SHORT l = 0, t = 0, rr = 2000, b = 2000, dev = 0, dir = 0;
        BSTR path = file.get();
        VARIANT simv = v_r8(0.9);
        Variant x, y;
        // x goes in holding a string, so the callee has to replace the type as well as the value.
        x->vt = VT_BSTR;
        x->bstrVal = ::SysAllocString(L"old");
        const Outcome r = invoke(dm_.get(), find, {v_ref_i2(&l), v_ref_i2(&t), v_ref_i2(&rr), v_ref_i2(&b),
                                                   v_ref_bstr(&path), v_ref_i2(&dev), v_ref(&simv), v_ref_i2(&dir),
                                                   v_ref(x.get()), v_ref(y.get())});
        EXPECT_EQ(r.hr, S_OK);
        ASSERT_EQ(x->vt, VT_I4);
        EXPECT_EQ(x->lVal, want_x);
        EXPECT_EQ(y->lVal, want_y);
        EXPECT_EQ(path, file.get()) << "an input reference must not be touched";
    }
    {  // results passed by value: the call works, the caller just cannot see x and y
        const Outcome r = invoke(dm_.get(), find, {v_i2(0), v_i2(0), v_i2(2000), v_i2(2000), v_bstr(file), v_i2(0),
                                                   v_r8(0.9), v_i2(0), v_i4(7), v_i4(7)});
        EXPECT_EQ(r.hr, S_OK);
        EXPECT_EQ(r.result->lVal, 0);
    }
}

TEST_F(PluginDispatch, FindPicReportsMinusOneWhenThereIsNoMatch) {
    PictureWindow win(picture_, 200, 150);
    wait_until_visible();
    const POINT o = win.origin();
    const std::wstring absent = temp_file(L"absent.bmp"), broken = temp_file(L"broken.bmp");
    write_file(absent, plugin_test::capture_tool_bmp(plugin_test::noise(40, 24, 99)));
    auto bytes = plugin_test::capture_tool_bmp(plugin_test::crop(picture_, 50, 30, 40, 24));
    // Keeps only the first 100 bytes, so the file starts like a real template but ends before its
    // pixel data is complete.
    bytes.resize(100);
    write_file(broken, bytes);
    struct Case {
        const char* what;
        std::wstring path;
        short left, top, right, bottom;
    };
    const short ox = static_cast<short>(o.x), oy = static_cast<short>(o.y);
    // The template covers columns ox+50 to ox+89 and rows oy+30 to oy+53. The "beside" case stops
    // at column ox+88 and the "short" case at row oy+52, so each misses the match by a single line
    // of pixels.
    const Case cases[] = {
        {"picture not on the screen", absent, 0, 0, 2000, 2000},
        {"file missing", temp_file(L"missing.bmp"), 0, 0, 2000, 2000},
        {"file broken", broken, 0, 0, 2000, 2000},
        {"rectangle beside the picture", tmpl_path_, 0, 0, static_cast<short>(ox + 50 + 38), 2000},
        {"rectangle one pixel short at the bottom", tmpl_path_, static_cast<short>(ox + 50), static_cast<short>(oy + 30),
         static_cast<short>(ox + 50 + 39), static_cast<short>(oy + 30 + 22)},
        {"rectangle upside down", tmpl_path_, 2000, 2000, 0, 0},
        {"rectangle off the screen", tmpl_path_, -2000, -2000, -100, -100},
    };
    for (const Case& c : cases) {
        Variant x, y;
        const Outcome r = find_pic(c.path, *x.get(), *y.get(), c.left, c.top, c.right, c.bottom);
        EXPECT_EQ(r.hr, S_OK) << c.what;
        EXPECT_EQ(x->vt, VT_I4) << c.what;
        EXPECT_EQ(x->lVal, -1) << c.what;
        EXPECT_EQ(y->lVal, -1) << c.what;
        EXPECT_EQ(r.result->lVal, -1) << c.what;
    }
    // Both edges belong to the rectangle: exactly the picture's pixels are enough.
    Variant x, y;
    // Columns 50 to 89 make 40 and rows 30 to 53 make 24, exactly the template's size.
    find_pic(tmpl_path_, *x.get(), *y.get(), static_cast<short>(ox + 50), static_cast<short>(oy + 30),
             static_cast<short>(ox + 50 + 39), static_cast<short>(oy + 30 + 23));
    EXPECT_EQ(x->lVal, o.x + 70);
    EXPECT_EQ(y->lVal, o.y + 42);
    ::DeleteFileW(absent.c_str());
    ::DeleteFileW(broken.c_str());
}

TEST_F(PluginDispatch, MoveToMovesThePointer) {
    Variant x, y;
    x->vt = VT_I4;
    x->lVal = 300;
    y->vt = VT_I4;
    y->lVal = 200;
    // Passes the coordinates as references to VARIANTs, the form in which FindPic hands them back,
    // so its results can go straight into moveTo.
    Outcome r = invoke(dm_.get(), id_of(L"moveTo"), {v_ref(x.get()), v_ref(y.get())});
    ASSERT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.result->lVal, 1);
    POINT p{};
    ASSERT_TRUE(::GetCursorPos(&p));
    EXPECT_EQ(p.x, 300);
    EXPECT_EQ(p.y, 200);

    // The same member with values instead of references, two different number types and another
    // spelling of the name.
    r = invoke(dm_.get(), id_of(L"MOVETO"), {v_i2(17), v_r8(23.0)});
    ASSERT_EQ(r.hr, S_OK);
    ASSERT_TRUE(::GetCursorPos(&p));
    EXPECT_EQ(p.x, 17);
    EXPECT_EQ(p.y, 23);
}

TEST_F(PluginDispatch, LeftClickReachesTheWindowUnderThePointer) {
    PictureWindow win(picture_, 200, 150);
    wait_until_visible();
    // Find, move, click: the picture-search tick's sequence.
    Variant x, y;
    ASSERT_EQ(find_pic(tmpl_path_, *x.get(), *y.get()).hr, S_OK);
    ASSERT_GE(x->lVal, 0);
    ASSERT_EQ(invoke(dm_.get(), id_of(L"moveTo"), {v_ref(x.get()), v_ref(y.get())}).hr, S_OK);
    // Lets the window handle the pointer's move before the click follows.
    PictureWindow::pump(100);
    const Outcome r = invoke(dm_.get(), id_of(L"LeftClick"), {});
    ASSERT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.result->lVal, 1);
    // The click arrives through this thread's message queue, so it is seen only while pumping; two
    // messages are awaited, the press and the release.
    ASSERT_TRUE(PictureWindow::pump_until([&] { return win.buttons.size() >= 2; }, 5000))
        << "the window saw " << win.buttons.size() << " button messages";
    EXPECT_EQ(win.buttons[0], static_cast<UINT>(WM_LBUTTONDOWN));
    EXPECT_EQ(win.buttons[1], static_cast<UINT>(WM_LBUTTONUP));
    const POINT o = win.origin();
    // The window notes client coordinates while FindPic reports screen ones, so the origin is
    // subtracted: the press must land at (70, 42).
    EXPECT_EQ(win.down_at.x, x->lVal - o.x);
    EXPECT_EQ(win.down_at.y, y->lVal - o.y);
}

// Calls that are wrong get the matching error, and nothing falls over.
TEST_F(PluginDispatch, BadCallsGetTheRightErrors) {
    Bstr file(tmpl_path_.c_str()), abc(L"abc");
    Variant x, y;
    BSTR text = nullptr;
    // A valid FindPic call in the caller's order, built anew each time so that a case can spoil
    // one argument without affecting the others.
    auto ten = [&] {
        return std::vector<VARIANT>{v_i2(0), v_i2(0), v_i2(2000), v_i2(2000), v_bstr(file), v_i2(0), v_r8(0.9),
                                    v_i2(0), v_ref(x.get()), v_ref(y.get())};
    };
    auto with = [&](std::size_t i, VARIANT v) {
        auto a = ten();
        a[i] = v;
        return a;
    };
    auto nine = ten();
    nine.pop_back();
    auto eleven = ten();
    eleven.push_back(v_i2(0));
    struct Case {
        const char* what;
        const wchar_t* member;
        std::vector<VARIANT> args;
        HRESULT want;
        UINT want_arg_err;  // index in rgvarg (last argument = 0); 12345 = not set
        WORD flags = DISPATCH_METHOD;
        UINT named = 0;
    };
    // Argument indexes count from the end: FindPic's left, first of ten, is 9, the file is 5, the
    // similarity 3 and y 0. Errors that concern the call as a whole leave the index unset.
    const Case cases[] = {
        {"FindPic with 9 arguments", L"FindPic", nine, DISP_E_BADPARAMCOUNT, 12345},
        {"FindPic with 11 arguments", L"FindPic", eleven, DISP_E_BADPARAMCOUNT, 12345},
        {"FindPic with none", L"FindPic", {}, DISP_E_BADPARAMCOUNT, 12345},
        {"moveTo with 1", L"moveTo", {v_i2(1)}, DISP_E_BADPARAMCOUNT, 12345},
        {"moveTo with 3", L"moveTo", {v_i2(1), v_i2(2), v_i2(3)}, DISP_E_BADPARAMCOUNT, 12345},
        {"LeftClick with 1", L"LeftClick", {v_i2(1)}, DISP_E_BADPARAMCOUNT, 12345},
        {"moveTo x not a number", L"moveTo", {v_bstr(abc), v_i2(1)}, DISP_E_TYPEMISMATCH, 1},
        {"moveTo y null", L"moveTo", {v_i2(1), v_null()}, DISP_E_TYPEMISMATCH, 0},
        {"moveTo x too large", L"moveTo", {v_r8(1e12), v_i2(1)}, DISP_E_OVERFLOW, 1},
        {"FindPic left not a number", L"FindPic", with(0, v_bstr(abc)), DISP_E_TYPEMISMATCH, 9},
        {"FindPic similarity null", L"FindPic", with(6, v_null()), DISP_E_TYPEMISMATCH, 3},
        {"FindPic direction too large", L"FindPic", with(7, v_r8(1e300)), DISP_E_OVERFLOW, 2},
        {"FindPic file null", L"FindPic", with(4, v_null()), DISP_E_TYPEMISMATCH, 5},
        {"FindPic x into a text", L"FindPic", with(8, v_ref_bstr(&text)), DISP_E_TYPEMISMATCH, 1},
        {"FindPic y null reference", L"FindPic", with(9, v_ref(nullptr)), DISP_E_TYPEMISMATCH, 0},
        {"named argument", L"moveTo", {v_i2(1), v_i2(2)}, DISP_E_NONAMEDARGS, 12345, DISPATCH_METHOD, 1},
        {"property put", L"LeftClick", {v_i2(1)}, DISP_E_MEMBERNOTFOUND, 12345, DISPATCH_PROPERTYPUT},
    };
    for (const Case& c : cases) {
        const Outcome r = invoke(dm_.get(), id_of(c.member), c.args, c.flags, c.named);
        EXPECT_EQ(r.hr, c.want) << c.what;
        EXPECT_EQ(r.arg_err, c.want_arg_err) << c.what;
    }
    // The text reference was refused for its type, so the string behind it must still be null.
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(x->vt, VT_EMPTY) << "a refused call writes nothing";

    // An unknown member id, an interface id where IID_NULL belongs, no argument block at all.
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // Here the result, exception and argument index pointers are all null, which a caller may pass
    // when it does not want them; the proper error must still come back.
    EXPECT_EQ(dm_->Invoke(99, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(dm_->Invoke(id_of(L"LeftClick"), IID_IDispatch, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
              DISP_E_UNKNOWNINTERFACE);
    EXPECT_EQ(dm_->Invoke(id_of(L"LeftClick"), IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr),
              E_INVALIDARG);
    // LeftClick asked as a property (as some callers do for a call without arguments) still clicks.
    EXPECT_EQ(dm_->Invoke(id_of(L"LeftClick"), IID_NULL, 0, DISPATCH_PROPERTYGET, &none, nullptr, nullptr, nullptr), S_OK);
}
