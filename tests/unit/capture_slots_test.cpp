// The template slots: what a click on a preview or on Option5 does, in which order, with which text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/fake_auto.h"
#include "kit/headless.h"
#include "korvix/capture/template_slots.h"
#include "korvix/window/app.h"
#include "korvix/window/form1.h"
#include "korvix/window/paths.h"
#include "korvix/window/settings.h"

namespace korvix::capture {
namespace {

class RecordingForm1 : public SlotActions {
public:
    void ShowNotice(std::string_view text) override { steps.push_back("notice:" + std::string(text)); }
    void SetTargetPath(std::string_view path) override { steps.push_back("Label19:" + std::string(path)); }
    void OpenCapture() override { steps.push_back("open"); }
    std::vector<std::string> steps;
};

TEST(TemplateSlots, PreviewClickShowsNoticeThenSetsLabel19ThenOpens) {
    const char* files[] = {"vexoimg\\qg1.bmp", "vexoimg\\qg2.bmp", "vexoimg\\qg3.bmp", "vexoimg\\qg4.bmp",
                           "vexoimg\\qg5.bmp"};
    for (int k = 1; k <= 5; ++k) {
        RecordingForm1 form1;
        PreviewClick(form1, k);
        const std::string notice(k == 1 ? kSlot1Notice : kSlotNotice);
        EXPECT_EQ(form1.steps, (std::vector<std::string>{"notice:" + notice, std::string("Label19:") + files[k - 1],
                                                         "open"}))
            << "slot " << k;
    }
}

TEST(TemplateSlots, OnlySlotOneHasTheDoubledComma) {
    EXPECT_NE(PreviewNoticeText(1).find("正确点击,,截完图之后"), std::string_view::npos);
    for (int k = 2; k <= 5; ++k) {
        EXPECT_EQ(PreviewNoticeText(k).find(",,"), std::string_view::npos) << k;
        EXPECT_NE(PreviewNoticeText(k).find("正确点击,截完图之后"), std::string_view::npos) << k;
    }
    // Apart from that one comma the two texts are the same.
    std::string one(kSlot1Notice);
    one.erase(one.find(",,"), 1);
    EXPECT_EQ(one, kSlotNotice);
}

TEST(TemplateSlots, Option5ShowsItsNoticeAndNothingElse) {
    RecordingForm1 form1;
    Option5Click(form1);
    ASSERT_EQ(form1.steps.size(), 1u);
    EXPECT_EQ(form1.steps[0], "notice:" + std::string(kOption5Notice));
    // The notice names the folder as users have always read it, misspelt and all.
    EXPECT_NE(kOption5Notice.find("vexiimg文件夹中的qg1.bmp"), std::string_view::npos);
}

TEST(TemplateSlots, OutOfRangeSlotDoesNothing) {
    for (int k : {0, 6, -1}) {
        RecordingForm1 form1;
        PreviewClick(form1, k);
        EXPECT_TRUE(form1.steps.empty()) << k;
        EXPECT_TRUE(SlotFile(k).empty());
    }
}

// The slot table against the real main window, wired as korvix.exe wires it: each slot's
// preview and tick box are Form1's controls of those names, with the caption and start state of
// the table; a click on the preview targets the slot's file; the previews load it and the
// picture search looks for it when only that slot is ticked.
TEST(TemplateSlots, TableMatchesTheMainWindow) {
    kit::HeadlessPlatform platform;
    kit::HeadlessUi ui{platform};
    std::vector<std::string> on_disk;
    ui.pictures = &on_disk;
    Form1 form{platform, ui};
    WireAll(form);
    int opened = 0;
    form.OpenCaptureWindow = [&] { ++opened; };
    EXPECT_EQ(form.Label19.Text(), kInitialTargetPath);
    EXPECT_EQ(kInitialTargetPath, SlotFile(1));

    std::vector<std::string> searched;
    platform.factories["dm.dmsoft"] = [&] {
        auto dm = kit::MakeFake("dm", platform.trace());
        dm->methods["FindPic"] = [&](std::vector<kit::Arg>& a) -> kit::Value {
            searched.push_back(kit::AsText(a[4].value));
            a[8].value = std::int32_t(-1);
            a[9].value = std::int32_t(-1);
            return std::int32_t(-1);
        };
        return kit::Wrap(dm);
    };

    std::vector<bool> ticked;
    for (const TemplateSlot& s : kTemplateSlots) ticked.push_back(form.SlotBox(s.number).Value() == 1);
    for (const TemplateSlot& s : kTemplateSlots) {
        SCOPED_TRACE(s.number);
        const auto i = static_cast<std::size_t>(s.number - 1);
        EXPECT_EQ(s.file, SlotFile(s.number));
        kit::Control* preview = form.FindControl(std::string(s.preview));
        kit::Control* box = form.FindControl(std::string(s.tickBox));
        ASSERT_NE(preview, nullptr);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(preview, &form.SlotPicture(s.number));
        EXPECT_EQ(box, &form.SlotBox(s.number));
        EXPECT_EQ(box->Text(), s.tickCaption);
        EXPECT_EQ(ticked[i], s.tickedAtStart);

        form.Label19.SetText("");
        platform.boxes.clear();
        preview->UserClick();
        ASSERT_EQ(platform.boxes.size(), 1u);
        EXPECT_EQ(platform.boxes[0].text, PreviewNoticeText(s.number));
        EXPECT_EQ(form.Label19.Text(), s.file);
        EXPECT_EQ(opened, s.number);

        const std::string full = ProgramPath(platform, s.file);
        on_disk = {full};
        LoadPreviews(form);
        for (int k = 1; k <= 5; ++k) EXPECT_EQ(form.SlotPicture(k).HasPicture(), k == s.number) << k;

        for (int k = 1; k <= 5; ++k) form.SlotBox(k).SetValue(k == s.number ? 1 : 0);
        searched.clear();
        form.ChaTuDj.OnTick();
        EXPECT_EQ(searched, std::vector<std::string>{full});
    }
}

}  // namespace
}  // namespace korvix::capture
