// Target rows: the hint shown when a script preset is picked from a row's list.
#include <string>

#include "korvix/pagemodes/target_rows.h"
#include "korvix_fixture.h"

namespace {

using Rows = KorvixFixture;

// Every pick clears the recorded boxes first, so each check sees the box of that pick alone. The
// nine rows are all tried because the hint must not depend on which row the preset is picked from.
TEST_F(Rows, PickingAScriptPresetShowsItsHintOkOnlyNoIconDefaultTitle) {
    struct Case {
        size_t item;  // position in the preset list
        const char* hint;
    } cases[] = {
        {1, "你选择的是小米抢购活动的购买手机JS代码,请用JS点击模式来点击来抢购手机!"},
        {2, "你选择的是小米抢购活动的购买电视JS代码,请用JS点击模式来点击来抢购电视!"},
        {3, "你选择的是小米抢购活动的购买电源JS代码,请用JS点击模式来点击来抢购电源!"},
        {4, "你选择的是小米抢购活动的购买盒子JS代码,请用JS点击模式来点击来抢购盒子!"},
    };
    for (int k = 1; k <= 9; ++k) {
        for (const Case& c : cases) {
            platform.boxes.clear();
            form.Row(k).UserPick(c.item);
            // A failed size check ends the test here, since the lines below index boxes[0].
            ASSERT_EQ(platform.boxes.size(), 1u) << "row " << k << " item " << c.item;
            EXPECT_EQ(platform.boxes[0].text, c.hint);
            EXPECT_EQ(platform.boxes[0].title, "");
            EXPECT_EQ(platform.boxes[0].style, 0u);  // OK button, no icon
        }
    }
}

TEST_F(Rows, OtherItemsShowNothingAndChangeNothingElse) {
    form.Option3.Select();
    for (int k = 1; k <= 9; ++k) {
        // These are the positions left over by the hint cases above, which cover 1 to 4.
        for (size_t item : {0u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u}) {
            form.Row(k).UserPick(item);
            EXPECT_EQ(form.Row(k).Text(), korvix::kPresets[item]);
        }
    }
    EXPECT_TRUE(platform.boxes.empty());
    // Picking never switches a mode, another row or a group.
    form.Row(5).UserPick(2);
    EXPECT_TRUE(form.Option3.Selected());
    // The loop left item 13 in every row, so a pick in row 5 that spilled into a neighbour would
    // replace this text.
    EXPECT_EQ(form.Row(4).Text(), "提交");
    EXPECT_EQ(form.Row(6).Text(), "提交");
    EXPECT_TRUE(form.Check3.Ticked());
    EXPECT_FALSE(form.Check4.Ticked());
    EXPECT_FALSE(form.Check5.Ticked());
    // The one line comes from row 5's hint; the silent picks in the loop must have traced nothing.
    EXPECT_TRUE(trace.lines().size() == 1u && trace.lines()[0].rfind("box ", 0) == 0);
}

TEST(ScriptHint, ComparedExactlyWithLetterCase) {
    EXPECT_NE(korvix::ScriptHint("Util.showBox('tv');"), nullptr);
    // Each near miss differs from the accepted script in one detail, such as a semicolon, an outer
    // space, the quotes or the letter case.
    for (const char* not_a_preset :
         {"util.showBox('tv');", "Util.showBox('tv')", " Util.showBox('tv');", "Util.showBox('tv'); ", "Util.showBox(\"tv\");",
          "Util.showBox('TV');", "", "立即购买", "不启动按钮"})
        EXPECT_EQ(korvix::ScriptHint(not_a_preset), nullptr) << not_a_preset;
}

}  // namespace
