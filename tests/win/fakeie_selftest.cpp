// The fake Internet Explorer seen from outside, as korvix sees it: created by the shell's class
// id through COM, driven by raw IDispatch calls, checked against what it writes to its log.
// Registers fakeie.dll (built beside this test) over the class id in the Wine prefix for the run
// and puts the previous registration back afterwards.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/win/handles.h"
#include "kit/win/text.h"

namespace {

using kit::win::Bstr;
using kit::win::ComPtr;
using kit::win::ExcepInfo;
using kit::win::narrow;
using kit::win::ScopedFile;
using kit::win::ScopedRegKey;
using kit::win::Variant;
using kit::win::widen;

// The same id as in the text of kServerKey; the two have to change together, or the registration
// and the creation would address different classes.
constexpr CLSID kClsidShellWindows = {0x9BA05972, 0xF6A8, 0x11CF, {0xA4, 0x42, 0x00, 0xA0, 0xC9, 0x0A, 0x8F, 0x39}};
constexpr wchar_t kServerKey[] = L"CLSID\\{9BA05972-F6A8-11CF-A442-00A0C90A8F39}\\InprocServer32";

// Keeps the trailing separator, so a file name can be appended directly. Without any separator,
// npos + 1 wraps to 0 and the result is empty.
std::wstring ExeDir() {
    wchar_t buf[MAX_PATH];
    DWORD n = ::GetModuleFileNameW(nullptr, buf, MAX_PATH);
    std::wstring p(buf, n);
    return p.substr(0, p.find_last_of(L"\\/") + 1);
}

// A null name reads the key's default value. On false, out is untouched; that covers a missing
// value, a type other than REG_SZ and data that does not fit the 1024 characters.
bool QueryString(HKEY key, const wchar_t* name, std::wstring& out) {
    wchar_t buf[1024];
    DWORD size = sizeof buf, type = 0;
    if (::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return false;
    // The size comes back in bytes and usually counts the stored terminator, which the loop below
    // strips so that it does not become part of the text.
    out.assign(buf, size / sizeof(wchar_t));
    while (!out.empty() && out.back() == L'\0') out.pop_back();
    return true;
}

// The size written is in bytes and includes the terminator, as REG_SZ wants: "Apartment" with its
// 9 characters is stored as 20 bytes.
void SetString(HKEY key, const wchar_t* name, const std::wstring& value) {
    ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

// COM for the whole run, and our DLL registered in place of the shell's collection.
class Registration : public ::testing::Environment {
public:
    void SetUp() override {
        // The test thread becomes a single-threaded apartment, which fits the ThreadingModel
        // written below: the objects are then created in this thread and called without a proxy.
        ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        HKEY raw = nullptr;
        // Opens the key if it exists, with its values intact, and creates it otherwise; this is
        // why the old values can still be read next.
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CLASSES_ROOT, kServerKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                                    &raw, nullptr),
                  ERROR_SUCCESS);
        key_.reset(raw);
        // Both old values have to be read before the writes below, because TearDown has no other
        // copy to restore from.
        had_server_ = QueryString(key_.get(), nullptr, old_server_);
        had_model_ = QueryString(key_.get(), L"ThreadingModel", old_model_);
        SetString(key_.get(), nullptr, ExeDir() + L"fakeie.dll");
        SetString(key_.get(), L"ThreadingModel", L"Apartment");
    }
    void TearDown() override {
        // key_ is empty if SetUp stopped before opening the key; then nothing was changed and
        // nothing may be written back.
        if (key_) {
            // A value that was absent before is deleted instead of being written back as an empty
            // text, so that the key ends with the values it began with.
            if (had_server_) SetString(key_.get(), nullptr, old_server_);
            else ::RegDeleteValueW(key_.get(), nullptr);
            if (had_model_) SetString(key_.get(), L"ThreadingModel", old_model_);
            else ::RegDeleteValueW(key_.get(), L"ThreadingModel");
        }
        ::CoUninitialize();
    }

private:
    ScopedRegKey key_;
    bool had_server_ = false, had_model_ = false;
    std::wstring old_server_, old_model_;
};

// The initialiser runs before main, early enough for the environment to be set up ahead of the
// first test. GoogleTest takes ownership of the object and deletes it.
const auto* const registration = ::testing::AddGlobalTestEnvironment(new Registration);

// ---------------------------------------------------------------------------------------------
// Raw late-bound calls

struct Result {
    HRESULT hr = E_UNEXPECTED;
    Variant value;
    std::wstring error;  // EXCEPINFO description
    // 0xFFFF means that Invoke reported no argument; a real index such as 0 can be told from it.
    UINT arg_err = 0xFFFF;

    ComPtr<IDispatch> object() const {
        if (value->vt != VT_DISPATCH || !value->pdispVal) return {};
        // The variant keeps its own reference and releases it later, so the returned pointer needs
        // one more, which attach takes over. Values that are not objects, or are null ones, give
        // an empty pointer.
        value->pdispVal->AddRef();
        return ComPtr<IDispatch>::attach(value->pdispVal);
    }
    std::string text() const {
        // The length comes from the BSTR itself, so embedded zero characters survive. Other types
        // give a marker text, which makes a comparison fail with a readable message.
        return value->vt == VT_BSTR ? narrow(std::wstring_view(value->bstrVal, ::SysStringLen(value->bstrVal)))
                                    : "<not a text>";
    }
    // Only VT_I4 counts as a number here, so a property that answers with another type fails the
    // comparison through the -99999.
    long number() const { return value->vt == VT_I4 ? value->lVal : -99999; }
};

Variant Str(const char* utf8) {
    Variant v;
    std::wstring w = widen(utf8);
    v->vt = VT_BSTR;
    // Passing the length makes a real zero-length BSTR out of "", not a null pointer; the test of
    // puts relies on this for its empty text.
    v->bstrVal = ::SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
    return v;
}
Variant I4(long n) {
    Variant v;
    v->vt = VT_I4;
    v->lVal = n;
    return v;
}
Variant I2(short n) {
    Variant v;
    v->vt = VT_I2;
    v->iVal = n;
    return v;
}

HRESULT IdOf(IDispatch* d, const char* name, DISPID& id) {
    std::wstring w = widen(name);
    // GetIDsOfNames takes a pointer to writable characters, so w is a plain local string, alive
    // until the call returns.
    LPOLESTR names[1] = {w.data()};
    return d->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
}

// Invoke with the arguments given in natural order; a put passes its value last.
Result InvokeId(IDispatch* d, DISPID id, WORD flags, std::vector<Variant*> args) {
    Result r;
    std::vector<VARIANT> slots(args.size());
    // Invoke wants arguments last first: for a script and its language, the language lands in slot
    // 0 and the script in slot 1. The slots are flat copies that own nothing, so the caller's
    // variants must outlive the call and the slots are not cleared.
    for (size_t i = 0; i < args.size(); ++i) slots[args.size() - 1 - i] = *args[i]->get();  // borrowed
    DISPID named = DISPID_PROPERTYPUT;
    const bool put = flags & DISPATCH_PROPERTYPUT;
    // A put has to name its value argument DISPID_PROPERTYPUT, with a named count of 1; for reads
    // and calls both the pointer and the count are zero.
    DISPPARAMS params{slots.empty() ? nullptr : slots.data(), put ? &named : nullptr,
                      static_cast<UINT>(slots.size()), put ? 1u : 0u};
    ExcepInfo ex;
    r.hr = d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, r.value.get(), &ex.info, &r.arg_err);
    if (ex.info.bstrDescription) r.error = ex.info.bstrDescription;
    return r;
}

Result Invoke(IDispatch* d, const char* name, WORD flags, std::vector<Variant*> args = {}) {
    DISPID id = DISPID_UNKNOWN;
    Result r;
    r.hr = IdOf(d, name, id);
    // A failed name lookup is returned as the call's own result, so hr alone does not tell which
    // of the two steps failed; the tests look at the log's kind for that.
    if (FAILED(r.hr)) return r;
    return InvokeId(d, id, flags, std::move(args));
}

// The three shapes korvix uses: a property read, a call (METHOD|PROPERTYGET) and a put.
Result Get(IDispatch* d, const char* name) { return Invoke(d, name, DISPATCH_PROPERTYGET); }
Result Call(IDispatch* d, const char* name, std::vector<Variant*> args = {}) {
    return Invoke(d, name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, std::move(args));
}
HRESULT Put(IDispatch* d, const char* name, Variant& value, UINT* arg_err = nullptr) {
    Result r = Invoke(d, name, DISPATCH_PROPERTYPUT, {&value});
    // The index counts slots in the reversed order, so a put's value, passed last, is argument 0.
    if (arg_err) *arg_err = r.arg_err;
    return r.hr;
}

// ---------------------------------------------------------------------------------------------
// Files and log lines

void WriteFile(const std::wstring& path, const std::string& text) {
    // Sharing for reading, writing and deleting lets this open a file that another handle already
    // has open, as when a test empties the log in use. CREATE_ALWAYS cuts an existing file to
    // nothing first.
    ScopedFile f(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(f);
    DWORD n = 0;
    // The leading colons pick the Windows function; without them the name would find this helper
    // first.
    ASSERT_TRUE(::WriteFile(f.get(), text.data(), static_cast<DWORD>(text.size()), &n, nullptr));
}

std::string ReadFile(const std::wstring& path) {
    std::string out;
    ScopedFile f(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    // A missing file reads as empty text, so a log that was not written yields no lines instead of
    // an error.
    if (!f) return out;
    char buf[4096];
    DWORD got = 0;
    while (::ReadFile(f.get(), buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
    return out;
}

// One log line's eight tab-separated fields in the order they are written; Log fills the struct by
// position, so the order here must match.
struct Line {
    unsigned long ms = 0;
    std::string window, object, kind, member, args, result, detail;
};

std::string Describe(const Line& l) {
    return l.window + " | " + l.object + " | " + l.kind + " " + l.member + " (" + l.args + ") " + l.result + " " +
           l.detail;
}

class FakeIeTest : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t tmp[MAX_PATH];
        ::GetTempPathW(MAX_PATH, tmp);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Process id and test name are both part of the directory, so parallel runs and
        // neighbouring tests do not share a scenario or a log.
        dir_ = std::wstring(tmp) + L"fakeie-selftest-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
               widen(info->name()) + L"\\";
        ::CreateDirectoryW(dir_.c_str(), nullptr);
        scenario_ = dir_ + L"world.scenario";
        log_ = dir_ + L"calls.log";
        ::DeleteFileW(log_.c_str());
        ::SetEnvironmentVariableW(L"KORVIX_FAKEIE_SCENARIO", scenario_.c_str());
        ::SetEnvironmentVariableW(L"KORVIX_FAKEIE_LOG", log_.c_str());
    }
    void TearDown() override {
        ::DeleteFileW(scenario_.c_str());
        ::DeleteFileW(log_.c_str());
        ::RemoveDirectoryW(dir_.c_str());
    }

    // Has to come before the creation it is meant for, since the scenario is read when the
    // collection is created.
    void World(const std::string& text) { WriteFile(scenario_, text); }

    // Returns the raw result for the tests in which creation must fail; Create adds the check for
    // success on top.
    HRESULT TryCreate(ComPtr<IDispatch>& out) {
        return ::CoCreateInstance(kClsidShellWindows, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                  IID_IDispatch, out.put_void());
    }
    ComPtr<IDispatch> Create() {
        ComPtr<IDispatch> shell;
        HRESULT hr = TryCreate(shell);
        EXPECT_EQ(hr, S_OK);
        return shell;
    }

    ComPtr<IDispatch> Window(IDispatch* shell, long index) {
        Variant i = I4(index);
        return Call(shell, "Item", {&i}).object();
    }
    // window.document.body, as the keyword and ID modes reach it
    ComPtr<IDispatch> Body(IDispatch* window) {
        ComPtr<IDispatch> doc = Get(window, "document").object();
        // If the document is no object, as for a folder window, this gives an empty pointer
        // instead of calling through a null one.
        return doc ? Get(doc.get(), "body").object() : ComPtr<IDispatch>();
    }

    std::vector<Line> Log() {
        std::vector<Line> lines;
        std::string text = ReadFile(log_);
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            // An unfinished last line is reported as a failure and then left out, because its
            // fields could be cut.
            EXPECT_NE(end, std::string::npos) << "every log line ends with a newline";
            if (end == std::string::npos) break;
            std::vector<std::string> f;
            size_t a = start;
            // The bound works for both ways to run out: a tab at or beyond end belongs to a later
            // line, and npos is larger than any end. The rest up to end is the last field, added
            // after the loop.
            for (size_t tab; (tab = text.find('\t', a)) < end; a = tab + 1) f.push_back(text.substr(a, tab - a));
            f.push_back(text.substr(a, end - a));
            start = end + 1;
            EXPECT_EQ(f.size(), 8u) << text.substr(a, end - a);
            // A line with the wrong number of fields has already failed the test; skipping it
            // avoids indexing fields that are not there.
            if (f.size() != 8) continue;
            lines.push_back(Line{std::stoul(f[0]), f[1], f[2], f[3], f[4], f[5], f[6], f[7]});
        }
        return lines;
    }
    // The log lines of one member, in order; `kind` "" for every kind.
    std::vector<Line> LogOf(const std::string& member, const std::string& kind = "") {
        std::vector<Line> out;
        for (Line& l : Log())
            if (l.member == member && (kind.empty() || l.kind == kind)) out.push_back(l);
        return out;
    }

    std::wstring dir_, scenario_, log_;
};

// The words ie and folder give a window a built-in program path, while a quoted path, as for w2,
// is used as it stands; the first test compares all three.
const char* const kThreeWindows =
    "# two IE windows, one with its path in small letters, and a folder window\n"
    "window w1 ie\n"
    "link \"one\"\n"
    "window w2 \"c:\\program files\\internet explorer\\iexplore.exe\"\n"
    "window f1 folder\n";

// ---------------------------------------------------------------------------------------------

TEST_F(FakeIeTest, CollectionListsTheScenarioWindowsInOrder) {
    World(kThreeWindows);
    ComPtr<IDispatch> shell = Create();
    ASSERT_TRUE(shell);
    EXPECT_EQ(Get(shell.get(), "Count").number(), 3);

    const char* names[] = {"C:\\Program Files\\Internet Explorer\\IEXPLORE.EXE",
                           "c:\\program files\\internet explorer\\iexplore.exe", "C:\\windows\\explorer.exe"};
    for (long i = 0; i < 3; ++i) {
        Variant index = I4(i);
        // By name and by the default member, as a caller that only knows DISPID_VALUE does.
        ComPtr<IDispatch> by_name = Call(shell.get(), "Item", {&index}).object();
        ComPtr<IDispatch> by_value = InvokeId(shell.get(), DISPID_VALUE, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {&index}).object();
        ASSERT_TRUE(by_name && by_value);
        EXPECT_EQ(Get(by_name.get(), "FullName").text(), names[i]);
        EXPECT_EQ(Get(by_value.get(), "FullName").text(), names[i]);
    }
    Variant past = I4(3);
    Result none = Call(shell.get(), "Item", {&past});
    // Past the end the collection answers S_FALSE, which is a success code, so a caller has to
    // look at the object and not just for failure.
    EXPECT_EQ(none.hr, S_FALSE);
    EXPECT_FALSE(none.object());

    auto lines = Log();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].kind, "new");
    EXPECT_EQ(lines[0].result, "ok");
    EXPECT_EQ(lines[0].detail, "windows 3");
    auto fullnames = LogOf("FullName");
    // Two reads for each of three windows make six entries, so index 2 is the first read of w2.
    // Successful name lookups do not appear, or there would be more.
    ASSERT_EQ(fullnames.size(), 6u);
    EXPECT_EQ(fullnames[2].window, "w2");
    EXPECT_EQ(fullnames[2].object, "window");
    EXPECT_EQ(fullnames[2].kind, "get");
    // The log doubles backslashes inside quoted texts; a path with single ones is therefore
    // expected here with two each.
    EXPECT_EQ(fullnames[2].detail, "\"c:\\\\program files\\\\internet explorer\\\\iexplore.exe\"");
    // Equal times are allowed, because several calls can fall into the same millisecond.
    for (size_t i = 1; i < lines.size(); ++i) EXPECT_LE(lines[i - 1].ms, lines[i].ms);
}

TEST_F(FakeIeTest, EnumeratorYieldsEveryWindowAndKeepsItsPlace) {
    World(kThreeWindows);
    ComPtr<IDispatch> shell = Create();
    ASSERT_TRUE(shell);
    Result e = InvokeId(shell.get(), DISPID_NEWENUM, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {});
    ASSERT_EQ(e.hr, S_OK);
    ASSERT_EQ(e.value->vt, VT_UNKNOWN);
    ComPtr<IEnumVARIANT> en;
    // The enumerator arrives as a plain IUnknown, and the caller has to ask it for IEnumVARIANT
    // before it can step through.
    ASSERT_EQ(e.value->punkVal->QueryInterface(IID_IEnumVARIANT, en.put_void()), S_OK);

    auto full_name = [](VARIANT& v) {
        EXPECT_EQ(v.vt, VT_DISPATCH);
        return v.vt == VT_DISPATCH ? Get(v.pdispVal, "FullName").text() : std::string();
    };
    VARIANT two[2];
    ULONG got = 0;
    // Next hands over variants that the caller owns, so both are cleared before the array is used
    // again; otherwise the window references would leak.
    ASSERT_EQ(en->Next(2, two, &got), S_OK);
    ASSERT_EQ(got, 2u);
    EXPECT_EQ(full_name(two[1]), "c:\\program files\\internet explorer\\iexplore.exe");
    ::VariantClear(&two[0]);
    ::VariantClear(&two[1]);

    ComPtr<IEnumVARIANT> copy;
    // Taken with two of three windows consumed, so the clone should deliver the folder window
    // regardless of what the original does next.
    ASSERT_EQ(en->Clone(copy.put()), S_OK);
    ASSERT_EQ(en->Next(2, two, &got), S_FALSE) << "only one window is left";
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(full_name(two[0]), "C:\\windows\\explorer.exe");
    ::VariantClear(&two[0]);

    Variant one;
    // A null count pointer is permitted by the interface only when one element is asked for.
    ASSERT_EQ(copy->Next(1, one.get(), nullptr), S_OK) << "the clone starts where the original stood";
    EXPECT_EQ(full_name(*one.get()), "C:\\windows\\explorer.exe");
    // After the reset and a skip of one, the next element is the second window, w2; that leaves
    // one, so the skip of five further down cannot be completed.
    ASSERT_EQ(en->Reset(), S_OK);
    ASSERT_EQ(en->Skip(1), S_OK);
    one.clear();
    ASSERT_EQ(en->Next(1, one.get(), nullptr), S_OK);
    EXPECT_EQ(full_name(*one.get()), "c:\\program files\\internet explorer\\iexplore.exe");
    EXPECT_EQ(en->Skip(5), S_FALSE);

    auto nexts = LogOf("Next");
    // Four calls in all: two on the original, one on the clone and one after the reset. The
    // enumerator and its clone log under the same member name.
    ASSERT_EQ(nexts.size(), 4u);
    EXPECT_EQ(nexts[0].object, "ShellWindows.enum");
    EXPECT_EQ(nexts[0].args, "2");
    EXPECT_EQ(nexts[1].detail, "fetched 1");
}

TEST_F(FakeIeTest, NamesResolveWithoutRegardToCase) {
    World(kThreeWindows);
    ComPtr<IDispatch> shell = Create();
    ComPtr<IDispatch> w = Window(shell.get(), 0);
    ASSERT_TRUE(w);
    struct Case {
        const char* spelling;
        const char* canonical;
    } cases[] = {{"fullname", "FullName"}, {"FULLNAME", "FullName"}, {"GoBack", "Goback"},
                 {"goforward", "GoForward"}, {"DOCUMENT", "document"}, {"toolbar", "ToolBar"}};
    for (const Case& c : cases) {
        // Different starting values keep two failed lookups from looking like a match.
        DISPID a = 0, b = 1;
        EXPECT_EQ(IdOf(w.get(), c.spelling, a), S_OK) << c.spelling;
        EXPECT_EQ(IdOf(w.get(), c.canonical, b), S_OK) << c.canonical;
        EXPECT_EQ(a, b) << c.spelling;
    }
    DISPID id = 0;
    EXPECT_EQ(IdOf(w.get(), "Navigate2", id), DISP_E_UNKNOWNNAME);
    // The id is set to DISPID_UNKNOWN even though the lookup failed, replacing the 0 it held,
    // which is the default member's id.
    EXPECT_EQ(id, DISPID_UNKNOWN);
    auto unknown = LogOf("Navigate2");
    ASSERT_EQ(unknown.size(), 1u);
    EXPECT_EQ(unknown[0].kind, "name");
    EXPECT_EQ(unknown[0].result, "fail");
    EXPECT_EQ(unknown[0].window, "w1");
}

TEST_F(FakeIeTest, MembersAnswerOnlyTheirOwnKindOfCall) {
    World(kThreeWindows);
    ComPtr<IDispatch> shell = Create();
    ComPtr<IDispatch> w = Window(shell.get(), 0);
    ASSERT_TRUE(w);
    Variant value = I4(5);
    DISPID full_name = 0, refresh = 0;
    ASSERT_EQ(IdOf(w.get(), "FullName", full_name), S_OK);
    ASSERT_EQ(IdOf(w.get(), "Refresh", refresh), S_OK);
    struct Case {
        const char* what;
        // The calls run while the array is being initialised, in the order of its rows, so all of
        // them are done before the first comparison. InvokeId skips the name lookup, so these
        // results come from Invoke itself.
        HRESULT got;
        HRESULT want;
    } cases[] = {
        {"put on a read-only property", Put(w.get(), "FullName", value), DISP_E_MEMBERNOTFOUND},
        {"property read as a plain method", InvokeId(w.get(), full_name, DISPATCH_METHOD, {}).hr, DISP_E_MEMBERNOTFOUND},
        {"method called as a property", InvokeId(w.get(), refresh, DISPATCH_PROPERTYGET, {}).hr, DISP_E_MEMBERNOTFOUND},
        {"method given an argument", Call(w.get(), "Refresh", {&value}).hr, DISP_E_BADPARAMCOUNT},
        {"unknown DISPID", InvokeId(w.get(), 777, DISPATCH_METHOD, {}).hr, DISP_E_MEMBERNOTFOUND},
        {"method called as a method", InvokeId(w.get(), refresh, DISPATCH_METHOD, {}).hr, S_OK},
        {"property read as either", InvokeId(w.get(), full_name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}).hr, S_OK},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;

    // A put without DISPID_PROPERTYPUT named is no put.
    DISPID width = 0;
    ASSERT_EQ(IdOf(w.get(), "Width", width), S_OK);
    VARIANT slot = *value.get();
    // One argument and no named ones, the shape of an ordinary call, although the flag says put.
    DISPPARAMS unnamed{&slot, nullptr, 1, 0};
    EXPECT_EQ(w->Invoke(width, IID_NULL, 0, DISPATCH_PROPERTYPUT, &unnamed, nullptr, nullptr, nullptr),
              DISP_E_PARAMNOTFOUND);
    // 1024 is the width a window starts with; the 5 in the slot must not have reached it.
    EXPECT_EQ(Get(w.get(), "Width").number(), 1024) << "nothing was put";
}

TEST_F(FakeIeTest, PutsConvertNumbersAndNumberTextsAndRefuseOtherText) {
    World("window w1 ie\n");
    ComPtr<IDispatch> shell = Create();
    ComPtr<IDispatch> w = Window(shell.get(), 0);
    ASSERT_TRUE(w);
    struct Case {
        const char* member;
        Variant value;
        HRESULT want;
        long after;
        const char* logged;
    };
    // The rows run in order on one window, so the refused texts are checked against earlier
    // values: "abc" must leave the 404 of the first row, and the empty text the 722 of the second.
    Case cases[] = {
        {"Width", Str("404"), S_OK, 404, "\"404\""},  {"Height", Str("722"), S_OK, 722, "\"722\""},
        {"Top", I4(0), S_OK, 0, "0"},                 {"ToolBar", I2(1), S_OK, 1, "1"},
        {"Width", Str("abc"), DISP_E_TYPEMISMATCH, 404, "\"abc\""},
        {"Height", Str(""), DISP_E_TYPEMISMATCH, 722, "\"\""},
        {"ToolBar", I4(0), S_OK, 0, "0"},
    };
    for (Case& c : cases) {
        UINT arg_err = 0xFFFF;
        EXPECT_EQ(Put(w.get(), c.member, c.value, &arg_err), c.want) << c.member << " " << c.logged;
        if (FAILED(c.want)) {
            EXPECT_EQ(arg_err, 0u) << "the value is the argument that failed";
        }
        // Reads the property back as VT_I4, whether it was put as a text, a short or a long;
        // number() would give -99999 for another type.
        EXPECT_EQ(Get(w.get(), c.member).number(), c.after) << c.member << " " << c.logged;
    }
    auto lines = Log();
    std::vector<Line> puts;
    for (Line& l : lines)
        if (l.kind == "put") puts.push_back(l);
    // Refused puts are logged as well, so the log has one entry per row in the same order and can
    // be compared by index.
    ASSERT_EQ(puts.size(), std::size(cases));
    for (size_t i = 0; i < puts.size(); ++i) {
        EXPECT_EQ(puts[i].member, cases[i].member);
        EXPECT_EQ(puts[i].args, cases[i].logged);
        EXPECT_EQ(puts[i].result, SUCCEEDED(cases[i].want) ? "ok" : "fail") << Describe(puts[i]);
    }
    EXPECT_EQ(puts[4].detail, "0x80020005 DISP_E_TYPEMISMATCH");
}

TEST_F(FakeIeTest, NavigationCallsAreLoggedPerWindow) {
    World(kThreeWindows);
    ComPtr<IDispatch> shell = Create();
    for (long i = 0; i < 3; ++i) {
        ComPtr<IDispatch> w = Window(shell.get(), i);
        ASSERT_TRUE(w);
        for (const char* m : {"Refresh", "Goback", "GoForward"}) EXPECT_EQ(Call(w.get(), m).hr, S_OK) << m;
    }
    auto backs = LogOf("Goback");
    // The folder window takes navigation calls like the others. Windows are visited in order, so
    // index 2 is f1.
    ASSERT_EQ(backs.size(), 3u);
    EXPECT_EQ(backs[2].window, "f1");
    EXPECT_EQ(backs[2].kind, "call");
    EXPECT_EQ(backs[2].result, "ok");
}

// count 3 stands for three equal links, which gives five in all. The second text differs from the
// first only by a trailing blank, and "twice" is one element's name and another's id.
const char* const kShop =
    "window shop ie\n"
    "link \"立即购买\"\n"
    "link \"立即购买 \" id buy2\n"
    "img \"http://shop/img/Buy.PNG\" id pic\n"
    "link \"more \\\"quoted\\\" \\\\ text\" count 3\n"
    "element input id buy name go\n"
    "element button \"Submit\" name twice\n"
    "element span \"x\" id twice\n"
    "script \"Util.showBox('phone');\"\n";

TEST_F(FakeIeTest, LinksAreFoundByTagAndPositionWithTheirExactTexts) {
    World(kShop);
    ComPtr<IDispatch> shell = Create();
    ComPtr<IDispatch> body = Body(Window(shell.get(), 0).get());
    ASSERT_TRUE(body);
    Variant tag = Str("A");  // IE compares tag names without regard to case
    ComPtr<IDispatch> links = Call(body.get(), "getElementsByTagName", {&tag}).object();
    ASSERT_TRUE(links);
    ASSERT_EQ(Get(links.get(), "length").number(), 5);
    const char* texts[] = {"立即购买", "立即购买 ", "more \"quoted\" \\ text", "more \"quoted\" \\ text",
                           "more \"quoted\" \\ text"};
    for (long i = 0; i < 5; ++i) {
        Variant index = I4(i);
        // The links are fetched through the default member here and through item by name further
        // down, so both ways in are covered.
        ComPtr<IDispatch> link = InvokeId(links.get(), DISPID_VALUE, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {&index}).object();
        ASSERT_TRUE(link) << i;
        EXPECT_EQ(Get(link.get(), "innerText").text(), texts[i]) << i;
        DISPID src = 0;
        EXPECT_EQ(IdOf(link.get(), "src", src), DISP_E_UNKNOWNNAME) << "a link has no image address";
    }
    Variant past = I4(5);
    Result none = Call(links.get(), "item", {&past});
    // An element collection answers S_OK with a null value past its end, unlike the window
    // collection, which answers S_FALSE.
    EXPECT_EQ(none.hr, S_OK);
    EXPECT_EQ(none.value->vt, VT_NULL);

    Variant second = I4(1);
    ComPtr<IDispatch> link = Call(links.get(), "item", {&second}).object();
    ASSERT_EQ(Call(link.get(), "Click").hr, S_OK);
    auto clicks = LogOf("Click");
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].window, "shop");
    // Objects are logged as tag, position among that tag from 0, and the id after a # if there is
    // one; the last link, without an id, is just a[4].
    EXPECT_EQ(clicks[0].object, "a[1]#buy2");
    EXPECT_EQ(clicks[0].result, "ok");
    auto reads = LogOf("innerText");
    ASSERT_EQ(reads.size(), 5u);
    EXPECT_EQ(reads[1].detail, "\"立即购买 \"");
    // In the log both the quotes and the backslash of the text are escaped, so a quoted field can
    // be told from its content.
    EXPECT_EQ(reads[2].detail, "\"more \\\"quoted\\\" \\\\ text\"");
    EXPECT_EQ(reads[4].object, "a[4]");
}

TEST_F(FakeIeTest, ImagesAreEnumeratedFromTheDocument) {
    World(kShop);
    ComPtr<IDispatch> shell = Create();
    ComPtr<IDispatch> doc = Get(Window(shell.get(), 0).get(), "document").object();
    ASSERT_TRUE(doc);
    Variant tag = Str("img");
    ComPtr<IDispatch> images = Call(doc.get(), "getElementsByTagName", {&tag}).object();
    ASSERT_TRUE(images);
    // Here the enumerator is fetched by the name _NewEnum as a property, where the window test
    // uses its fixed id.
    Result e = Get(images.get(), "_NewEnum");
    ASSERT_EQ(e.value->vt, VT_UNKNOWN);
    ComPtr<IEnumVARIANT> en;
    ASSERT_EQ(e.value->punkVal->QueryInterface(IID_IEnumVARIANT, en.put_void()), S_OK);
    std::vector<std::string> srcs;
    // The clear between rounds releases the previous element, since Next writes over the variant
    // without doing so. The loop ends with the first result other than S_OK.
    for (Variant v; en->Next(1, v.get(), nullptr) == S_OK; v.clear()) {
        ASSERT_EQ(v->vt, VT_DISPATCH);
        srcs.push_back(Get(v->pdispVal, "src").text());
        EXPECT_EQ(Call(v->pdispVal, "Click").hr, S_OK);
    }
    // The address keeps its capital letters, so a caller comparing without regard to case has to
    // do that itself.
    EXPECT_EQ(srcs, std::vector<std::string>{"http://shop/img/Buy.PNG"});
    auto clicks = LogOf("Click");
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].object, "img[0]#pic");
}

TEST_F(FakeIeTest, AllFindsOneElementOrACollectionOrNothing) {
    World(kShop);
    ComPtr<IDispatch> shell = Create();
    ComPtr<IDispatch> body = Body(Window(shell.get(), 0).get());
    ASSERT_TRUE(body);
    struct Case {
        const char* key;
        VARTYPE vt;
        // Looked at only for rows that return an object; the rows with VT_NULL carry E_UNEXPECTED
        // as a filler.
        HRESULT click;  // Click looked up on what All returned
    } cases[] = {
        {"buy", VT_DISPATCH, S_OK},                  // by id
        {"go", VT_DISPATCH, S_OK},                   // by name
        {"twice", VT_DISPATCH, DISP_E_UNKNOWNNAME},  // a name and an id: a collection, no Click
        {"Buy", VT_NULL, E_UNEXPECTED},              // keys are exact
        {"不启动按钮", VT_NULL, E_UNEXPECTED},
    };
    for (const Case& c : cases) {
        Variant key = Str(c.key);
        Result r = Call(body.get(), "All", {&key});
        ASSERT_EQ(r.hr, S_OK) << c.key;
        EXPECT_EQ(r.value->vt, c.vt) << c.key;
        if (ComPtr<IDispatch> found = r.object()) {
            EXPECT_EQ(Call(found.get(), "Click").hr, c.click) << c.key;
        }
    }
    Variant key = Str("twice");
    ComPtr<IDispatch> both = Call(body.get(), "All", {&key}).object();
    EXPECT_EQ(Get(both.get(), "length").number(), 2);

    auto clicks = LogOf("Click", "call");
    // "buy" and "go" find the same input, one by its id and one by its name, so both clicks are
    // logged under one object. The click on the collection fails at the name and is not of kind
    // call.
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_EQ(clicks[0].object, "input[0]#buy");
    EXPECT_EQ(clicks[1].object, "input[0]#buy");
    auto lookups = LogOf("All");
    // Five lookups from the table and the extra one for "twice"; index 3 is "Buy", which finds
    // nothing because of its capital letter.
    ASSERT_EQ(lookups.size(), 6u);
    EXPECT_EQ(lookups[0].kind, "get");
    EXPECT_EQ(lookups[0].args, "\"buy\"");
    EXPECT_EQ(lookups[3].detail, "null");
    auto missing = LogOf("Click", "name");
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].object, "all(\"twice\")");
    EXPECT_EQ(missing[0].result, "fail");
}

TEST_F(FakeIeTest, ScriptsRunWhenListedAndOtherwiseThrow) {
    World(kShop);
    ComPtr<IDispatch> shell = Create();
    ComPtr<IDispatch> doc = Get(Window(shell.get(), 0).get(), "document").object();
    ComPtr<IDispatch> page = Get(doc.get(), "parentWindow").object();
    ASSERT_TRUE(page);
    Variant ok = Str("Util.showBox('phone');"), off = Str("不启动按钮"), language = Str("JavaScript");
    EXPECT_EQ(Call(page.get(), "execScript", {&ok}).hr, S_OK);
    EXPECT_EQ(Call(page.get(), "execScript", {&ok, &language}).hr, S_OK);
    // The whole result is kept, because the description of a script error comes in the exception
    // record next to the plain DISP_E_EXCEPTION.
    Result bad = Call(page.get(), "execScript", {&off});
    EXPECT_EQ(bad.hr, DISP_E_EXCEPTION);
    EXPECT_FALSE(bad.error.empty()) << "a script error says what went wrong";

    auto runs = LogOf("execScript");
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].object, "parentWindow");
    EXPECT_EQ(runs[0].args, "\"Util.showBox('phone');\"");
    // The log shows arguments in natural order, script before language, although Invoke receives
    // them reversed.
    EXPECT_EQ(runs[1].args, "\"Util.showBox('phone');\" \"JavaScript\"");
    EXPECT_EQ(runs[2].result, "fail");
    EXPECT_EQ(runs[2].args, "\"不启动按钮\"");
}

TEST_F(FakeIeTest, WindowStatesFailTheStepsARealBrowserWouldFail) {
    World("window gone ie closed\n"
          "window slow ie loading\n"
          "link \"later\"\n"
          "script \"go();\"\n"
          "window f folder\n");
    ComPtr<IDispatch> shell = Create();
    ComPtr<IDispatch> gone = Window(shell.get(), 0), slow = Window(shell.get(), 1), folder = Window(shell.get(), 2);
    ASSERT_TRUE(gone && slow && folder);

    EXPECT_EQ(Get(gone.get(), "FullName").hr, RPC_E_DISCONNECTED);
    EXPECT_EQ(Call(gone.get(), "Refresh").hr, RPC_E_DISCONNECTED);

    EXPECT_EQ(Get(folder.get(), "FullName").text(), "C:\\windows\\explorer.exe");
    // A folder window has a name but no document, so the read fails outright instead of giving a
    // null object.
    EXPECT_EQ(Get(folder.get(), "document").hr, E_FAIL);

    ComPtr<IDispatch> doc = Get(slow.get(), "document").object();
    ASSERT_TRUE(doc) << "a loading page has its document";
    Result body = Get(doc.get(), "body");
    EXPECT_EQ(body.hr, S_OK);
    // The type says object while the pointer is null, so neither the result code nor the type is
    // enough; object() also checks the pointer.
    EXPECT_EQ(body.value->vt, VT_DISPATCH);
    EXPECT_FALSE(body.object()) << "but no body yet";
    Variant tag = Str("a"), script = Str("go();");
    ComPtr<IDispatch> links = Call(doc.get(), "getElementsByTagName", {&tag}).object();
    // The scenario lists a link for this window, and go(); is a listed script as well; while the
    // page is loading, neither is available.
    EXPECT_EQ(Get(links.get(), "length").number(), 0);
    ComPtr<IDispatch> page = Get(doc.get(), "parentWindow").object();
    EXPECT_EQ(Call(page.get(), "execScript", {&script}).hr, DISP_E_EXCEPTION);

    auto names = LogOf("FullName");
    // One entry each for the closed window and the folder. The loading window's name is not read
    // in this test.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].window, "gone");
    EXPECT_EQ(names[0].kind, "name") << "a dead window fails already at the name";
    EXPECT_EQ(names[0].detail, "0x80010108 RPC_E_DISCONNECTED");
}

TEST_F(FakeIeTest, ClicksCanLeaveThePageOrCloseTheWindow) {
    World("window a ie\n"
          "link \"next\" navigates\n"
          "link \"other\"\n"
          "window b ie\n"
          "link \"bye\" closes\n");
    ComPtr<IDispatch> shell = Create();
    ComPtr<IDispatch> wa = Window(shell.get(), 0), wb = Window(shell.get(), 1);
    Variant tag = Str("a"), first = I4(0), second = I4(1);
    ComPtr<IDispatch> links = Call(Body(wa.get()).get(), "getElementsByTagName", {&tag}).object();
    ASSERT_TRUE(links);
    ComPtr<IDispatch> next = Call(links.get(), "item", {&first}).object();
    // Fetched before the click, since the list is empty afterwards and the element could no longer
    // be reached through it.
    ComPtr<IDispatch> other = Call(links.get(), "item", {&second}).object();
    ASSERT_TRUE(next && other);
    ASSERT_EQ(Call(next.get(), "Click").hr, S_OK);
    EXPECT_EQ(Get(links.get(), "length").number(), 0) << "the collection is live";
    EXPECT_EQ(Call(links.get(), "item", {&second}).value->vt, VT_NULL);
    EXPECT_EQ(Get(other.get(), "innerText").text(), "other") << "a held element stays readable";

    // The document is held in its own variable so that it can be asked again after the window has
    // closed.
    ComPtr<IDispatch> doc_b = Get(wb.get(), "document").object();
    ComPtr<IDispatch> bye = Call(Call(Get(doc_b.get(), "body").object().get(), "getElementsByTagName", {&tag}).object().get(),
                                 "item", {&first}).object();
    ASSERT_TRUE(bye);
    EXPECT_EQ(Call(bye.get(), "Click").hr, S_OK);
    EXPECT_EQ(Get(wb.get(), "FullName").hr, RPC_E_DISCONNECTED);
    EXPECT_EQ(Get(doc_b.get(), "body").hr, RPC_E_DISCONNECTED);
    DISPID id = 0;
    // Even the name lookup on an element held from before the click fails, just as on the window
    // and its document.
    EXPECT_EQ(IdOf(bye.get(), "Click", id), RPC_E_DISCONNECTED);
    EXPECT_EQ(Get(wa.get(), "FullName").hr, S_OK) << "the other window lives on";
}

TEST_F(FakeIeTest, RefusedMembersFailOnlyOnTheirWindow) {
    World("window a ie\n"
          "refuse Width goback\n"
          "window b ie\n");
    ComPtr<IDispatch> shell = Create();
    ComPtr<IDispatch> wa = Window(shell.get(), 0), wb = Window(shell.get(), 1);
    Variant width = Str("405"), height = Str("722");
    EXPECT_EQ(Put(wa.get(), "Width", width), E_FAIL);
    EXPECT_EQ(Put(wa.get(), "Height", height), S_OK);
    // The scenario spells it goback, so refusals match names without regard to case. Height on the
    // same window still works, which shows that the refusal is per member.
    EXPECT_EQ(Call(wa.get(), "Goback").hr, E_FAIL);
    EXPECT_EQ(Put(wb.get(), "Width", width), S_OK);
    EXPECT_EQ(Call(wb.get(), "Goback").hr, S_OK);
    EXPECT_EQ(Get(wa.get(), "Width").hr, E_FAIL) << "a refused member fails for every kind of call";
    EXPECT_EQ(Get(wa.get(), "Height").number(), 722);
    EXPECT_EQ(Get(wb.get(), "Width").number(), 405);
    auto widths = LogOf("Width", "put");
    // The kind filter leaves out the later reads of Width; what remains is the refused put on a
    // and the accepted one on b.
    ASSERT_EQ(widths.size(), 2u);
    EXPECT_EQ(widths[0].window, "a");
    EXPECT_EQ(widths[0].detail, "0x80004005 E_FAIL \"refused by the scenario\"");
    EXPECT_EQ(widths[1].result, "ok");
}

TEST_F(FakeIeTest, EachCreationReadsTheScenarioAfresh) {
    World("window a ie\n");
    ComPtr<IDispatch> first = Create();
    // Replaces the scenario while the first collection is alive, so the counts below show which
    // version each of them holds.
    World("window a ie\nwindow b ie\n");
    ComPtr<IDispatch> second = Create();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(Get(first.get(), "Count").number(), 1) << "a collection keeps the world it was made with";
    EXPECT_EQ(Get(second.get(), "Count").number(), 2);
    auto made = LogOf("ShellWindows");
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0].kind, "new");
    EXPECT_EQ(made[1].detail, "windows 2");
    EXPECT_NE(made[1].args.find("world.scenario\""), std::string::npos) << made[1].args;
}

TEST_F(FakeIeTest, BrokenScenariosRefuseCreationAndSayWhere) {
    struct Case {
        const char* text;
        const char* where;
    } cases[] = {
        {"link \"x\"\n", "line 1: "},
        {"window a ie\nlink \"unterminated\n", "line 2: "},
        {"window a ie\n\nwindow a ie\n", "line 3: "},
        {"window a ie\nlink \"x\" count 0\n", "line 2: "},
        {"window a ie sleeping\n", "line 1: "},
        {"# fine\nwindow a ie\nlnk \"typo\"\n", "line 3: "},
        {"log everything\n", "line 1: "},
    };
    for (const Case& c : cases) {
        ::DeleteFileW(log_.c_str());
        World(c.text);
        ComPtr<IDispatch> shell;
        EXPECT_TRUE(FAILED(TryCreate(shell))) << c.text;
        auto made = LogOf("ShellWindows");
        // The log was deleted at the start of the round, so the one entry belongs to this case. A
        // refused creation still writes its line, with the place of the error in the detail.
        ASSERT_EQ(made.size(), 1u) << c.text;
        EXPECT_EQ(made[0].result, "fail");
        EXPECT_NE(made[0].detail.find(c.where), std::string::npos) << made[0].detail;
    }
    ::DeleteFileW(scenario_.c_str());
    ::DeleteFileW(log_.c_str());
    ComPtr<IDispatch> shell;
    // The log's path comes from its own environment variable, so this failure can be logged even
    // though there is no scenario to read.
    EXPECT_TRUE(FAILED(TryCreate(shell))) << "no scenario file";
    auto made = LogOf("ShellWindows");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].result, "fail");
}

TEST_F(FakeIeTest, ActionsOnlyLogKeepsClicksAndDropsReads) {
    World("log actions\n"
          "window w ie\n"
          "link \"buy\" count 1000\n");
    ComPtr<IDispatch> shell = Create();
    Variant tag = Str("a");
    ComPtr<IDispatch> links = Call(Body(Window(shell.get(), 0).get()).get(), "getElementsByTagName", {&tag}).object();
    // The count, the lookup of the last link and its text all work as usual; they are just absent
    // from the log, as the three lines below show.
    ASSERT_EQ(Get(links.get(), "length").number(), 1000);
    Variant last = I4(999);
    ComPtr<IDispatch> link = Call(links.get(), "item", {&last}).object();
    EXPECT_EQ(Get(link.get(), "innerText").text(), "buy");
    EXPECT_EQ(Call(link.get(), "Click").hr, S_OK);
    DISPID id = 0;
    // A wrong name on purpose: a lookup does nothing to the page, yet its failure has to appear
    // next to the click.
    EXPECT_EQ(IdOf(link.get(), "Clik", id), DISP_E_UNKNOWNNAME);

    auto lines = Log();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].kind, "new");
    EXPECT_EQ(lines[1].member, "Click");
    EXPECT_EQ(lines[1].object, "a[999]");
    EXPECT_EQ(lines[2].member, "Clik") << "failures are always logged";
}

TEST_F(FakeIeTest, LogCanBeEmptiedButNotDeletedFromWindowsWhileInUse) {
    World(kThreeWindows);
    ComPtr<IDispatch> shell = Create();
    ASSERT_TRUE(shell);
    ASSERT_EQ(Get(shell.get(), "Count").number(), 3);
    WriteFile(log_, "");  // emptied in place
    // Writes to the log after it was cut to nothing. A writer that kept its old position would
    // leave a run of zero bytes before this line, and Log could not parse it.
    ASSERT_EQ(Get(shell.get(), "Count").number(), 3);
    auto lines = Log();
    // The three lines are the creation, the click and the failed lookup; they were four calls or
    // more apart, but nothing read in between is kept.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].member, "Count");

    // Deleted from Windows, the file would linger unseen until the collection goes: refused.
    EXPECT_FALSE(::DeleteFileW(log_.c_str()));
    // The open log handle does not share deletion, so Windows refuses with this error; releasing
    // the collection below closes the handle and the same call succeeds.
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    shell.reset();
    EXPECT_TRUE(::DeleteFileW(log_.c_str())) << "free once the collection is released";
}

}  // namespace
