// ieconns: shows and sets how many connections Internet Explorer opens to one server, for the
// current user. The window and its three events are plain logic over the control toolkit; the
// registry sits behind LimitStore so the rules (what is shown, what is written, both or neither)
// run the same on the real registry and in memory.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/ui.h"

namespace ieconns {

inline constexpr std::string_view kTitle = "ieconns";
// Both live under HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings.
inline constexpr std::string_view kPerServer = "MaxConnectionsPerServer";
inline constexpr std::string_view kPer1_0Server = "MaxConnectionsPer1_0Server";

inline constexpr std::string_view kDoneMessage =
    "IE多线程修改完成,请体验一下IE浏览速度,如果无变化可能需要重启电脑才能生效.";
// Label2 when the user never set a limit: the browser then uses its own default.
inline constexpr std::string_view kNotSet = "未设置(默认)";
// Label2 when the value is there but is no DWORD, or the registry refuses to give it.
inline constexpr std::string_view kUnreadable = "无法读取";
inline constexpr std::string_view kBadNumber = "线程数必须是0到4294967295之间的整数,未作任何修改.";
inline constexpr std::string_view kWriteFailed = "写入注册表失败,未作任何修改.";
inline constexpr std::string_view kRestoreFailed =
    "写入MaxConnectionsPer1_0Server失败,且MaxConnectionsPerServer未能恢复原值,两个值可能不一致,请重试.";

// What one registry value holds, as far as the display is concerned.
struct Stored {
    enum class State { Dword, Missing, Unreadable };
    State state = State::Missing;
    std::uint32_t value = 0;
};

// A value exactly as it was before a write (any type), so a half-done write can be undone.
struct SavedValue {
    bool exists = false;
    unsigned long type = 0;
    std::vector<unsigned char> data;
};

// The two values of the current user's Internet Settings, by value name.
class LimitStore {
public:
    virtual ~LimitStore() = default;
    virtual Stored Read(std::string_view name) = 0;
    // The value as it is now; nullopt when it exists but cannot be read.
    virtual std::optional<SavedValue> Save(std::string_view name) = 0;
    virtual bool WriteDword(std::string_view name, std::uint32_t value) = 0;
    // Puts a saved value back, or removes the value when it did not exist.
    virtual bool Restore(std::string_view name, const SavedValue& saved) = 0;
};

// The tool's one window.
struct Form1 {
    kit::Frame Frame1{"Frame1"};
    kit::Label Label3{"Label3"};
    kit::Label Label2{"Label2"};
    kit::Label Label1{"Label1"};
    kit::TextBox Text1{"Text1"};
    kit::Button Command1{"Command1"};
    kit::Button Command2{"Command2"};
    kit::Label Label4{"Label4"};
    std::unique_ptr<kit::WindowPeer> window;
};

// Creates the window and its controls with their captions and defaults.
void BuildForm1(kit::UiFactory& ui, Form1& form);

// A whole number of the DWORD range written in plain decimal digits, nothing else around it.
std::optional<std::uint32_t> ParseLimit(std::string_view text);
// What Label2 says for a stored value.
std::string Describe(const Stored& stored);

// The window loads: Label2 shows the stored MaxConnectionsPerServer.
void Startup(Form1& form, LimitStore& store);
// Command1: writes Text1 to both values, or to neither, tells the user, shows the stored value.
void SetLimit(kit::Platform& platform, Form1& form, LimitStore& store);

}  // namespace ieconns
