// The template slots: what a click on a preview or on Option5 does, in which order, with which text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvix/capture/template_slots.h"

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

TEST(TemplateSlots, TableMatchesTheMainWindow) {
    struct Row {
        const char* preview;
        const char* tick;
        const char* caption;
        bool ticked;
    };
    const Row rows[] = {{"Picture1", "Check8", "1->", true},
                        {"Picture2", "Check10", "2->", false},
                        {"Picture3", "Check11", "3->", false},
                        {"Picture4", "Check7", "4点击->", true},
                        {"Picture5", "Check12", "5->", true}};
    for (int i = 0; i < 5; ++i) {
        const auto& s = kTemplateSlots[static_cast<std::size_t>(i)];
        EXPECT_EQ(s.number, i + 1);
        EXPECT_EQ(s.preview, rows[i].preview);
        EXPECT_EQ(s.tickBox, rows[i].tick);
        EXPECT_EQ(s.tickCaption, rows[i].caption);
        EXPECT_EQ(s.tickedAtStart, rows[i].ticked);
        EXPECT_EQ(s.file, SlotFile(i + 1));
    }
    EXPECT_EQ(kInitialTargetPath, SlotFile(1));
}

}  // namespace
}  // namespace korvix::capture
