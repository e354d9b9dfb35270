// The five template slots of the main window and what a click on a preview or on the
// picture-search option does. Form1 owns the controls; this file owns the texts, the slot table
// and the order of the steps, written against SlotActions so that it runs without a window.
#pragma once
#include <array>
#include <string_view>

namespace korvix::capture {

struct TemplateSlot {
    int number;                  // 1..5
    std::string_view preview;    // picture box on Form1
    std::string_view tickBox;    // includes the slot in the picture search
    std::string_view tickCaption;
    bool tickedAtStart;
    std::string_view file;       // relative to the program's folder
};

inline constexpr std::array<TemplateSlot, 5> kTemplateSlots{{
    {1, "Picture1", "Check8", "1->", true, "vexoimg\\qg1.bmp"},
    {2, "Picture2", "Check10", "2->", false, "vexoimg\\qg2.bmp"},
    {3, "Picture3", "Check11", "3->", false, "vexoimg\\qg3.bmp"},
    {4, "Picture4", "Check7", "4点击->", true, "vexoimg\\qg4.bmp"},
    {5, "Picture5", "Check12", "5->", true, "vexoimg\\qg5.bmp"},
}};

// Label19's caption before any preview has been clicked.
inline constexpr std::string_view kInitialTargetPath = "vexoimg\\qg1.bmp";

// The notice before the capture opens. Slot 1's text has a doubled comma after "正确点击"; the
// others have one. Both are kept exactly as users have always seen them.
inline constexpr std::string_view kSlot1Notice =
    "请注意,想用什么浏览器抢购就在什么浏览器上截图,这样才能确保正确点击,,截完图之后,请将软件界面切换到点击模式在选择查图点击模式,然后选择启动按钮,请不要先启动在截图,这样容易点击截图区域,造成混乱!!";
inline constexpr std::string_view kSlotNotice =
    "请注意,想用什么浏览器抢购就在什么浏览器上截图,这样才能确保正确点击,截完图之后,请将软件界面切换到点击模式在选择查图点击模式,然后选择启动按钮,请不要先启动在截图,这样容易点击截图区域,造成混乱!!";

// The notice of the picture-search option (Option5), shown on every click of it, also when the
// settings file selects it at start.
inline constexpr std::string_view kOption5Notice =
    "此模式支持所有浏览器及窗口,建议使用QQ的截图工具，截完图双击然后在聊天窗口中把图片另存为bmp格式覆盖软件vexiimg文件夹中的qg1.bmp等，软件自带的截图功能不精确，可能很多都点击不了，使用此模式,可能会影响鼠标活动轨迹,请确保要点击的窗口中无重复的图片或者自己调整窗口大小来遮挡多于的其它重复相似的图片,此模式要点击的区域被遮挡将无法点击!!";

// The notice text for slot k (1..5); empty for any other k.
std::string_view PreviewNoticeText(int slot);

// The template file of slot k (1..5); empty for any other k.
std::string_view SlotFile(int slot);

// What the slot handlers need from the main window.
struct SlotActions {
    virtual ~SlotActions() = default;
    // Modal message box: information icon, OK button, no title of its own; returns when closed.
    virtual void ShowNotice(std::string_view text) = 0;
    // Sets the caption of Form1.Label19, the capture target.
    virtual void SetTargetPath(std::string_view path) = 0;
    // Opens a fresh capture window, modeless; returns at once.
    virtual void OpenCapture() = 0;
};

// Click on preview k: notice, then Label19, then the capture window (which takes its snapshot
// only now, after the notice has gone). Slot numbers outside 1..5 do nothing.
void PreviewClick(SlotActions& form1, int slot);

// Click on Option5: the notice and nothing else.
void Option5Click(SlotActions& form1);

}  // namespace korvix::capture
