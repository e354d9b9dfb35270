// ieconns against the real registry of the prefix and a real (unshown) window: the store reads,
// writes and puts values back exactly, and a press of Command1 leaves the registry as it must.
// The values are checked with plain registry calls, not through the store under test.
#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "ieconns/conns.h"
#include "ieconns/registry_win.h"
#include "kit/win/handles.h"
#include "kit/win/ui_win.h"

namespace ieconns {
namespace {

constexpr wchar_t kKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
const std::wstring kPerServerW = L"MaxConnectionsPerServer";
const std::wstring kPer1_0ServerW = L"MaxConnectionsPer1_0Server";

struct Raw {
    DWORD type = 0;
    std::vector<BYTE> data;
    bool operator==(const Raw&) const = default;
};

std::optional<Raw> RawRead(const std::wstring& name) {
    DWORD type = 0, size = 0;
    if (::RegGetValueW(HKEY_CURRENT_USER, kKey, name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    Raw r{type, std::vector<BYTE>(size)};
    if (::RegGetValueW(HKEY_CURRENT_USER, kKey, name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type, r.data.data(), &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    r.data.resize(size);
    return r;
}

void RawWrite(const std::wstring& name, const std::optional<Raw>& v) {
    HKEY raw = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &raw, nullptr),
              ERROR_SUCCESS);
    kit::win::ScopedRegKey key(raw);
    if (v)
        ASSERT_EQ(::RegSetValueExW(key.get(), name.c_str(), 0, v->type, v->data.data(), static_cast<DWORD>(v->data.size())),
                  ERROR_SUCCESS);
    else
        ::RegDeleteValueW(key.get(), name.c_str());
}

Raw Dword(DWORD v) { return Raw{REG_DWORD, std::vector<BYTE>(reinterpret_cast<BYTE*>(&v), reinterpret_cast<BYTE*>(&v) + 4)}; }
Raw Sz(const std::wstring& s) {
    auto p = reinterpret_cast<const BYTE*>(s.c_str());
    return Raw{REG_SZ, std::vector<BYTE>(p, p + (s.size() + 1) * sizeof(wchar_t))};
}

// Leaves both values as the prefix had them, whatever a test did.
class RealRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        saved_a_ = RawRead(kPerServerW);
        saved_b_ = RawRead(kPer1_0ServerW);
        RawWrite(kPerServerW, std::nullopt);
        RawWrite(kPer1_0ServerW, std::nullopt);
    }
    void TearDown() override {
        RawWrite(kPerServerW, saved_a_);
        RawWrite(kPer1_0ServerW, saved_b_);
    }
    RegistryLimitStore store;

private:
    std::optional<Raw> saved_a_, saved_b_;
};

TEST_F(RealRegistry, ReadTellsMissingFromDwordFromOtherTypes) {
    EXPECT_EQ(store.Read(kPerServer).state, Stored::State::Missing);
    RawWrite(kPerServerW, Dword(7));
    Stored s = store.Read(kPerServer);
    EXPECT_EQ(s.state, Stored::State::Dword);
    EXPECT_EQ(s.value, 7u);
    RawWrite(kPerServerW, Dword(4294967295u));
    EXPECT_EQ(store.Read(kPerServer).value, 4294967295u);
    RawWrite(kPerServerW, Sz(L"8"));
    EXPECT_EQ(store.Read(kPerServer).state, Stored::State::Unreadable);
    RawWrite(kPerServerW, Raw{REG_BINARY, {1, 0, 0, 0}});
    EXPECT_EQ(store.Read(kPerServer).state, Stored::State::Unreadable);
}

TEST_F(RealRegistry, WriteMakesAFourByteDword) {
    for (DWORD v : {0u, 10u, 4294967295u}) {
        ASSERT_TRUE(store.WriteDword(kPer1_0Server, v));
        EXPECT_EQ(RawRead(kPer1_0ServerW), Dword(v));
    }
    RawWrite(kPerServerW, Sz(L"text"));
    ASSERT_TRUE(store.WriteDword(kPerServer, 3));
    EXPECT_EQ(RawRead(kPerServerW), Dword(3));
}

TEST_F(RealRegistry, SaveAndRestorePutBackExactlyWhatWasThere) {
    const std::optional<Raw> cases[] = {std::nullopt, Dword(5), Sz(L"八"), Raw{REG_BINARY, {}}, Raw{REG_BINARY, std::vector<BYTE>(600, 0xAB)}};
    for (const auto& before : cases) {
        RawWrite(kPerServerW, before);
        const auto saved = store.Save(kPerServer);
        ASSERT_TRUE(saved.has_value());
        EXPECT_EQ(saved->exists, before.has_value());
        ASSERT_TRUE(store.WriteDword(kPerServer, 99));
        ASSERT_TRUE(store.Restore(kPerServer, *saved));
        EXPECT_EQ(RawRead(kPerServerW), before);
    }
}

// Message boxes are recorded instead of shown: the handler runs as in the program otherwise,
// with the real window and the real registry.
class RecordingPlatform : public kit::win::WinPlatform {
public:
    int MessageBox(std::string_view text, std::string_view title, unsigned style) override {
        boxes.push_back({std::string(text), std::string(title), style});
        return kit::AnswerOk;
    }
    struct Box {
        std::string text, title;
        unsigned style;
    };
    std::vector<Box> boxes;
};

// The second value refuses to be written; everything else is the real registry.
class SecondWriteFails : public RegistryLimitStore {
public:
    bool WriteDword(std::string_view name, std::uint32_t value) override {
        if (name == kPer1_0Server) return false;
        return RegistryLimitStore::WriteDword(name, value);
    }
};

class RealWindow : public RealRegistry {
protected:
    void SetUp() override {
        RealRegistry::SetUp();
        BuildForm1(ui, form);
        platform.main_window = ui.hwnd();
    }
    RecordingPlatform platform;
    kit::win::WinUi ui{platform, L"KorvixIeConnsTest"};
    Form1 form;
};

TEST_F(RealWindow, StartupShowsThePerServerValueOrSaysItIsNotSet) {
    EXPECT_EQ(form.Label2.Text(), "10");  // design default until start-up reads
    Startup(form, store);
    EXPECT_EQ(form.Label2.Text(), kNotSet);
    RawWrite(kPer1_0ServerW, Dword(77));  // set by other means: never shown
    Startup(form, store);
    EXPECT_EQ(form.Label2.Text(), kNotSet);
    RawWrite(kPerServerW, Dword(12));
    Startup(form, store);
    EXPECT_EQ(form.Label2.Text(), "12");
}

TEST_F(RealWindow, TenIsWrittenToBothAsDwordAndShownAfterTheMessage) {
    RawWrite(kPerServerW, Dword(2));
    RawWrite(kPer1_0ServerW, Dword(77));
    Startup(form, store);
    SetLimit(platform, form, store);
    EXPECT_EQ(RawRead(kPerServerW), Dword(10));
    EXPECT_EQ(RawRead(kPer1_0ServerW), Dword(10));
    EXPECT_EQ(form.Label2.Text(), "10");
    ASSERT_EQ(platform.boxes.size(), 1u);
    EXPECT_EQ(platform.boxes[0].text, kDoneMessage);
    EXPECT_EQ(platform.boxes[0].title, "ieconns");
    EXPECT_EQ(platform.boxes[0].style, static_cast<unsigned>(MB_OK));
}

TEST_F(RealWindow, TextThatIsNoDwordWritesNothing) {
    for (const char* text : {"abc", "-1", "4294967296", "", " 8"}) {
        RawWrite(kPerServerW, std::nullopt);
        RawWrite(kPer1_0ServerW, Dword(3));
        platform.boxes.clear();
        form.Text1.SetText(text);
        SetLimit(platform, form, store);
        EXPECT_EQ(RawRead(kPerServerW), std::nullopt) << '"' << text << '"';
        EXPECT_EQ(RawRead(kPer1_0ServerW), Dword(3)) << '"' << text << '"';
        ASSERT_EQ(platform.boxes.size(), 1u) << '"' << text << '"';
        EXPECT_EQ(platform.boxes[0].text, kBadNumber);
    }
}

TEST_F(RealWindow, FailedSecondWriteUndoesTheFirst) {
    SecondWriteFails failing;
    const std::optional<Raw> cases[] = {std::nullopt, Dword(5), Sz(L"x")};
    for (const auto& before : cases) {
        RawWrite(kPerServerW, before);
        RawWrite(kPer1_0ServerW, Dword(6));
        platform.boxes.clear();
        SetLimit(platform, form, failing);
        EXPECT_EQ(RawRead(kPerServerW), before);
        EXPECT_EQ(RawRead(kPer1_0ServerW), Dword(6));
        ASSERT_EQ(platform.boxes.size(), 1u);
        EXPECT_EQ(platform.boxes[0].text, kWriteFailed);
        EXPECT_NE(form.Label2.Text(), "10");
    }
}

}  // namespace
}  // namespace ieconns
