/*
 * Builds a small form that shows the stored per-server connection limit and lets the user set a
 * new one. SetLimit parses the text box, then writes the same number to two values through
 * LimitStore, undoing the first if the second fails. After each attempt to store, Startup reads
 * the first value back, so the label shows what the store holds and not what was typed.
 */
#include "ieconns/conns.h"

namespace ieconns {

void BuildForm1(kit::UiFactory& ui, Form1& form) {
    form.window = ui.MakeWindow(kTitle, 372, 132);
    kit::Layout l(ui);
    l.Add(form.Frame1, "IE每服务器连接数(当前用户)", {-1, 8, 6, 356, 56});
    l.Add(form.Label3, "当前线程数:", {-1, 18, 31, 74, 18});
    l.Add(form.Label2, "10", {-1, 94, 31, 86, 18});
    l.Add(form.Label1, "线程数设置:", {-1, 190, 31, 74, 18});
    l.Add(form.Text1, "10", {-1, 266, 27, 84, 24});
    l.Add(form.Command1, "设置线程", {-1, 40, 74, 112, 30});
    l.Add(form.Command2, "退出程序", {-1, 220, 74, 112, 30});
    l.Add(form.Label4, "Korvix 配套工具", {-1, 8, 112, 356, 18});
    ui.Finish();
}

// Accepts plain decimal digits only, so a sign or a space gives nullopt, while 0 passes. Testing
// the range after each digit keeps v far below 64-bit overflow however long the text is:
// 4294967295 is accepted, 4294967296 is not.
std::optional<std::uint32_t> ParseLimit(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        if (v > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

std::string Describe(const Stored& stored) {
    switch (stored.state) {
        case Stored::State::Dword: return std::to_string(stored.value);
        case Stored::State::Missing: return std::string(kNotSet);
        case Stored::State::Unreadable: break;
    }
    return std::string(kUnreadable);
}

void Startup(Form1& form, LimitStore& store) { form.Label2.SetText(Describe(store.Read(kPerServer))); }

void SetLimit(kit::Platform& platform, Form1& form, LimitStore& store) {
    const auto limit = ParseLimit(form.Text1.Text());
    if (!limit) {
        platform.MessageBox(kBadNumber, kTitle, kit::BoxOk | kit::BoxIconWarning);
        return;
    }
    // The two values must never disagree because of us: keep the first as it was, so a failed
    // second write can put it back.
    const auto before = store.Save(kPerServer);
    if (!before || !store.WriteDword(kPerServer, *limit)) {
        platform.MessageBox(kWriteFailed, kTitle, kit::BoxOk | kit::BoxIconWarning);
        Startup(form, store);
        return;
    }
    // By now the first value is already changed, so a failure here must restore it. The user gets
    // a different message when that restore fails too, since the two values may then differ.
    if (!store.WriteDword(kPer1_0Server, *limit)) {
        const bool undone = store.Restore(kPerServer, *before);
        platform.MessageBox(undone ? kWriteFailed : kRestoreFailed, kTitle, kit::BoxOk | kit::BoxIconWarning);
        Startup(form, store);
        return;
    }
    platform.MessageBox(kDoneMessage, kTitle, kit::BoxOk);
    Startup(form, store);
}

}  // namespace ieconns
