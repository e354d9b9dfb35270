// ieconns on the headless toolkit with an in-memory registry: what Label2 shows, what is written
// for which text, and that the two values are written both or neither.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

#include "ieconns/conns.h"
#include "kit/headless.h"

namespace ieconns {
namespace {

// The Windows registry's type numbers for a string and for a 32-bit number, written out so that
// the test builds without the Windows headers.
constexpr unsigned long kRegSz = 1, kRegDword = 4;

// Stores the number as its four raw bytes in the machine's own order; Read copies them back the
// same way, so the value survives the round trip.
SavedValue Dword(std::uint32_t v) {
    SavedValue s{true, kRegDword, std::vector<unsigned char>(4)};
    std::memcpy(s.data.data(), &v, 4);
    return s;
}
// A registry string includes its closing zero byte, so "8" becomes two bytes of type 1. Read must
// refuse it although it looks like a number.
SavedValue Text(const std::string& t) {
    SavedValue s{true, kRegSz, {}};
    s.data.assign(t.begin(), t.end());
    s.data.push_back(0);
    return s;
}

// The current user's Internet Settings in memory. Every touch is written to the platform's
// trace, interleaved with message boxes, so a test sees the order of steps.
class MemoryStore : public LimitStore {
public:
    // The trace is borrowed and must outlive the store; the fixture sees to that by declaring the
    // platform first.
    explicit MemoryStore(kit::Trace* trace) : trace_(trace) {}
    std::map<std::string, SavedValue> values;
    // Names for which a step fails. refuse_read covers both Read and Save, so a value that cannot
    // be read cannot be kept for an undo either.
    std::set<std::string> refuse_write, refuse_read, refuse_restore;

    Stored Read(std::string_view name) override {
        // Logged before anything is decided, so refused attempts appear in the trace as well. The
        // other methods do the same.
        Log("read " + std::string(name));
        auto it = values.find(std::string(name));
        // Refusal is checked before absence: a refused name is Unreadable whether or not a value
        // is there.
        if (refuse_read.count(std::string(name))) return {Stored::State::Unreadable, 0};
        if (it == values.end()) return {Stored::State::Missing, 0};
        // Both type and size must fit before the four bytes are copied; anything else is
        // Unreadable, not Missing.
        if (it->second.type != kRegDword || it->second.data.size() != 4) return {Stored::State::Unreadable, 0};
        std::uint32_t v;
        std::memcpy(&v, it->second.data.data(), 4);
        return {Stored::State::Dword, v};
    }
    // Gives three different answers: nullopt when the value cannot be kept, an empty SavedValue
    // when there is none, and otherwise a copy with its type and bytes. Restore depends on the
    // difference between the last two.
    std::optional<SavedValue> Save(std::string_view name) override {
        Log("save " + std::string(name));
        if (refuse_read.count(std::string(name))) return std::nullopt;
        auto it = values.find(std::string(name));
        return it == values.end() ? SavedValue{} : it->second;
    }
    bool WriteDword(std::string_view name, std::uint32_t value) override {
        Log("write " + std::string(name) + "=" + std::to_string(value));
        if (refuse_write.count(std::string(name))) return false;
        // Replaces the type along with the data, so a former text becomes a DWORD and an undo has
        // to bring back both.
        values[std::string(name)] = Dword(value);
        return true;
    }
    bool Restore(std::string_view name, const SavedValue& saved) override {
        Log("restore " + std::string(name));
        if (refuse_restore.count(std::string(name))) return false;
        // Undoing the creation of a value means removing it, not writing a zero, since 0 is a
        // setting of its own.
        if (saved.exists) values[std::string(name)] = saved;
        else values.erase(std::string(name));
        return true;
    }

private:
    void Log(std::string line) { trace_->add(std::move(line)); }
    kit::Trace* trace_;
};

class IeConns : public ::testing::Test {
protected:
    void SetUp() override { BuildForm1(ui, form); }
    // The order of these members matters: ui and store are both built from the platform, so it has
    // to come first and is destroyed last.
    kit::HeadlessPlatform platform;
    kit::HeadlessUi ui{platform};
    Form1 form;
    MemoryStore store{platform.trace()};
    const std::vector<std::string>& trace() { return platform.trace()->lines(); }
};

TEST(IeConnsParse, TakesOnlyPlainDecimalNumbersOfTheDwordRange) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> want;
    } cases[] = {
        {"10", 10u},          {"0", 0u},           {"4294967295", 4294967295u}, {"007", 7u},
        {"0000000000004", 4u}, {"", std::nullopt},  {"abc", std::nullopt},       {"-1", std::nullopt},
        {"4294967296", std::nullopt}, {"99999999999999999999", std::nullopt}, {" 8", std::nullopt},
        {"8 ", std::nullopt}, {"+5", std::nullopt}, {"8.0", std::nullopt},       {"1e3", std::nullopt},
        {"0x10", std::nullopt}, {"１０", std::nullopt}, {"1\n", std::nullopt},
    };
    // "0000000000004" has more digits than the largest DWORD yet is in range, so length alone
    // cannot decide. The twenty nines do not fit 64 bits either, so a sum checked only at the end
    // could wrap. Full-width digits are not ASCII digits and are refused.
    for (const Case& c : cases) EXPECT_EQ(ParseLimit(c.text), c.want) << '"' << c.text << '"';
}

TEST_F(IeConns, WindowHasItsCaptionsAndDefaults) {
    EXPECT_EQ(form.window->Title(), "ieconns");
    EXPECT_EQ(form.Label3.Text(), "当前线程数:");
    // Startup has not run in this test, so this 10 is the form's built-in caption and not a stored
    // value.
    EXPECT_EQ(form.Label2.Text(), "10");
    EXPECT_EQ(form.Label1.Text(), "线程数设置:");
    EXPECT_EQ(form.Text1.Text(), "10");
    EXPECT_EQ(form.Command1.Text(), "设置线程");
    EXPECT_EQ(form.Command2.Text(), "退出程序");
    EXPECT_FALSE(form.Label4.Text().empty());
}

TEST_F(IeConns, PairsSideBySideInTheFrameAndButtonsBelow) {
    // at() throws for a name that was never placed, so a missing control fails the test instead of
    // being taken as an empty rectangle.
    auto at = [&](const char* name) { return ui.places.at(name); };
    auto inside = [](const kit::Place& in, const kit::Place& out) {
        return in.x >= out.x && in.y >= out.y && in.x + in.w <= out.x + out.w && in.y + in.h <= out.y + out.h;
    };
    // Middles are compared, with 3 units of play, because controls on one line may differ in
    // height and top edge.
    auto mid = [](const kit::Place& p) { return p.y + p.h / 2; };
    const kit::Place frame = at("Frame1");
    const char* line[] = {"Label3", "Label2", "Label1", "Text1"};  // left to right
    for (size_t i = 0; i < std::size(line); ++i) {
        EXPECT_TRUE(inside(at(line[i]), frame)) << line[i];
        EXPECT_NEAR(mid(at(line[i])), mid(at("Label3")), 3) << line[i];
        if (i > 0) {
            // Each control starts at or after the right edge of the one before it, which proves
            // both the order and that they do not overlap.
            EXPECT_GE(at(line[i]).x, at(line[i - 1]).x + at(line[i - 1]).w) << line[i];
        }
    }
    EXPECT_EQ(at("Command1").y, at("Command2").y);
    EXPECT_GE(at("Command1").y, frame.y + frame.h);
    EXPECT_GE(at("Command2").x, at("Command1").x + at("Command1").w);
}

TEST_F(IeConns, StartupShowsTheStoredPerServerLimitOnly) {
    struct Case {
        const char* what;
        // An empty optional means that the value is not in the registry at all.
        std::optional<SavedValue> per_server, per_1_0;
        bool unreadable;
        std::string want;
    } cases[] = {
        {"set", Dword(6), std::nullopt, false, "6"},
        {"largest", Dword(4294967295u), std::nullopt, false, "4294967295"},
        {"zero", Dword(0), std::nullopt, false, "0"},
        {"never set", std::nullopt, std::nullopt, false, std::string(kNotSet)},
        {"only the 1.0 value set", std::nullopt, Dword(77), false, std::string(kNotSet)},
        {"1.0 value differs", Dword(6), Dword(77), false, "6"},
        {"a text, not a DWORD", Text("8"), std::nullopt, false, std::string(kUnreadable)},
        {"refused", Dword(6), std::nullopt, true, std::string(kUnreadable)},
    };
    for (const Case& c : cases) {
        // The fixture is shared by all the cases, so values and refusals of the previous one have
        // to go first.
        store.values.clear();
        store.refuse_read.clear();
        if (c.per_server) store.values[std::string(kPerServer)] = *c.per_server;
        if (c.per_1_0) store.values[std::string(kPer1_0Server)] = *c.per_1_0;
        // The stored 6 stays in place here; the label must report that it cannot be read, not show
        // the number or claim that it was never set.
        if (c.unreadable) store.refuse_read.insert(std::string(kPerServer));
        platform.trace()->clear();
        Startup(form, store);
        EXPECT_EQ(form.Label2.Text(), c.want) << c.what;
        // The exact trace shows that starting up reads one value, once, and writes nothing.
        EXPECT_EQ(trace(), std::vector<std::string>{"read MaxConnectionsPerServer"}) << c.what;
    }
    // Even an unreadable value is reported only in the label, never in a box.
    EXPECT_TRUE(platform.boxes.empty());
}

TEST_F(IeConns, SetWritesBothThenTellsThenReadsBack) {
    // Both start values differ from the 10 waiting in Text1 and from each other, so finding 10 in
    // both shows that both were written.
    store.values[std::string(kPerServer)] = Dword(2);
    store.values[std::string(kPer1_0Server)] = Dword(4);
    Startup(form, store);
    platform.trace()->clear();
    SetLimit(platform, form, store);

    EXPECT_EQ(store.values[std::string(kPerServer)].data, Dword(10).data);
    EXPECT_EQ(store.values[std::string(kPerServer)].type, kRegDword);
    EXPECT_EQ(store.values[std::string(kPer1_0Server)].data, Dword(10).data);
    EXPECT_EQ(store.values[std::string(kPer1_0Server)].type, kRegDword);
    EXPECT_EQ(form.Label2.Text(), "10");
    // The message comes after both writes and before the read-back; the 1.0 value is never read.
    const std::vector<std::string> want = {
        "save MaxConnectionsPerServer",
        "write MaxConnectionsPerServer=10",
        "write MaxConnectionsPer1_0Server=10",
        "box " + std::string(kDoneMessage),
        "read MaxConnectionsPerServer",
    };
    // Only the first value is saved. The second write is the last change, so if it fails there is
    // nothing of its own to undo and only the first has to go back.
    EXPECT_EQ(trace(), want);
    ASSERT_EQ(platform.boxes.size(), 1u);
    EXPECT_EQ(platform.boxes[0].title, "ieconns");
    EXPECT_EQ(platform.boxes[0].style, static_cast<unsigned>(kit::BoxOk));  // OK only, no icon
}

TEST_F(IeConns, TextIsWrittenAsTheNumberItHolds) {
    struct Case {
        const char* text;
        std::uint32_t want;
    } cases[] = {{"0", 0}, {"4294967295", 4294967295u}, {"0032", 32}};
    for (const Case& c : cases) {
        form.Text1.SetText(c.text);
        SetLimit(platform, form, store);
        EXPECT_EQ(store.values[std::string(kPerServer)].data, Dword(c.want).data) << c.text;
        EXPECT_EQ(store.values[std::string(kPer1_0Server)].data, Dword(c.want).data) << c.text;
        // Label2 shows the number as read back, not the text as typed: "0032" is stored as 32 and
        // appears as "32".
        EXPECT_EQ(form.Label2.Text(), std::to_string(c.want)) << c.text;
    }
}

TEST_F(IeConns, PressingTwiceWritesTwiceAndTellsTwice) {
    SetLimit(platform, form, store);
    SetLimit(platform, form, store);
    int writes = 0;
    // rfind with position 0 tests for a prefix, and the result adds 1 or 0. Two presses with two
    // values each make 4, since the trace is not cleared in between.
    for (const auto& l : trace()) writes += l.rfind("write ", 0) == 0;
    EXPECT_EQ(writes, 4);
    ASSERT_EQ(platform.boxes.size(), 2u);
    EXPECT_EQ(platform.boxes[1].text, kDoneMessage);
}

TEST_F(IeConns, TextThatIsNoDwordWritesNothingAndSaysSo) {
    store.values[std::string(kPerServer)] = Dword(3);
    store.values[std::string(kPer1_0Server)] = Dword(3);
    Startup(form, store);
    const auto before = store.values;
    for (const char* text : {"abc", "-1", "4294967296", "", " 8", "8 ", "1.5"}) {
        platform.boxes.clear();
        platform.trace()->clear();
        form.Text1.SetText(text);
        SetLimit(platform, form, store);
        // The size is checked first because the lookups below use operator[], which would quietly
        // add a name that had gone missing.
        EXPECT_EQ(store.values.size(), before.size()) << '"' << text << '"';
        for (const auto& [name, v] : before) EXPECT_EQ(store.values[name].data, v.data) << '"' << text << '"';
        // Equal values alone would not rule out a write that was undone afterwards, so the trace
        // must hold no write at all.
        for (const auto& l : trace()) EXPECT_EQ(l.rfind("write", 0), std::string::npos) << '"' << text << '"';
        ASSERT_EQ(platform.boxes.size(), 1u) << '"' << text << '"';
        EXPECT_EQ(platform.boxes[0].text, kBadNumber);
        EXPECT_EQ(platform.boxes[0].title, "ieconns");
        // The label keeps the stored 3 and does not take over the rejected text.
        EXPECT_EQ(form.Label2.Text(), "3");
    }
}

// Each failure leaves the two values as they were before the press, tells the user, and shows
// what is stored now.
TEST_F(IeConns, FailedWritesLeaveBothValuesAsTheyWere) {
    struct Case {
        const char* what;
        std::optional<SavedValue> per_server, per_1_0;
        std::set<std::string> refuse_write;
        bool refuse_save;
    } cases[] = {
        {"first write fails", Dword(5), Dword(5), {std::string(kPerServer)}, false},
        {"second write fails, first was a DWORD", Dword(5), Dword(9), {std::string(kPer1_0Server)}, false},
        {"second write fails, first did not exist", std::nullopt, std::nullopt, {std::string(kPer1_0Server)}, false},
        {"second write fails, first was a text", Text("x"), std::nullopt, {std::string(kPer1_0Server)}, false},
        {"first value cannot be kept", Dword(5), Dword(5), {}, true},
    };
    for (const Case& c : cases) {
        store.values.clear();
        if (c.per_server) store.values[std::string(kPerServer)] = *c.per_server;
        if (c.per_1_0) store.values[std::string(kPer1_0Server)] = *c.per_1_0;
        store.refuse_write = c.refuse_write;
        store.refuse_read.clear();
        // Refusing the read makes Save return nothing, so the press must stop before its first
        // write: it could not undo it. The later read-back is refused too, and the label then
        // shows neither number.
        if (c.refuse_save) store.refuse_read.insert(std::string(kPerServer));
        const auto before = store.values;
        platform.boxes.clear();
        form.Text1.SetText("10");
        // A marker that no outcome produces, so the checks below can tell whether the label was
        // refreshed after the failure.
        form.Label2.SetText("stale");

        SetLimit(platform, form, store);

        // Where neither value existed before, the loop below has nothing to compare, and this size
        // check alone proves that the first write was removed again.
        ASSERT_EQ(store.values.size(), before.size()) << c.what;
        for (const auto& [name, v] : before) {
            // The type counts as well: a text that was overwritten by a DWORD must come back as a
            // text.
            EXPECT_EQ(store.values[name].type, v.type) << c.what << ' ' << name;
            EXPECT_EQ(store.values[name].data, v.data) << c.what << ' ' << name;
        }
        ASSERT_EQ(platform.boxes.size(), 1u) << c.what;
        EXPECT_EQ(platform.boxes[0].text, kWriteFailed) << c.what;
        EXPECT_NE(form.Label2.Text(), "stale") << c.what;
        // 10 is the number that was asked for but not kept, so showing it would report a success
        // that did not happen.
        EXPECT_NE(form.Label2.Text(), "10") << c.what;
    }
}

TEST_F(IeConns, FailedUndoIsToldApart) {
    store.values[std::string(kPerServer)] = Dword(5);
    store.refuse_write.insert(std::string(kPer1_0Server));
    store.refuse_restore.insert(std::string(kPerServer));
    // Traced: 5 is saved, 10 is written to the first value, the second write is refused, and so is
    // putting 5 back. The first value stays at 10, and the user gets a different message from that
    // of a clean undo.
    SetLimit(platform, form, store);
    ASSERT_EQ(platform.boxes.size(), 1u);
    EXPECT_EQ(platform.boxes[0].text, kRestoreFailed);
    // Label2 shows the truth, which is the half-done write.
    EXPECT_EQ(form.Label2.Text(), "10");
}

}  // namespace
}  // namespace ieconns
