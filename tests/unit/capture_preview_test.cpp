// Where a template preview draws its picture: as it is when it fits, all of it scaled down when not.
#include <gtest/gtest.h>

#include "kit/ui.h"

namespace {

TEST(TemplatePreview, LargerPicturesAreScaledDownWithTheirAspect) {
    struct Case {
        const char* what;
        int w, h, area_w, area_h;
        kit::PictureFit want;
    };
    const Case cases[] = {
        {"smaller: as today", 20, 10, 62, 66, {0, 0, 20, 10, false}},
        {"exactly the box", 62, 66, 62, 66, {0, 0, 62, 66, false}},
        {"wide cut", 134, 40, 58, 62, {0, 22, 58, 17, true}},
        {"tall cut", 40, 200, 58, 62, {23, 0, 12, 62, true}},
        {"wider only by one", 63, 10, 58, 62, {0, 26, 58, 9, true}},
        {"a line stays visible", 1000, 1, 58, 62, {0, 30, 58, 1, true}},
        {"no picture", 0, 10, 58, 62, {}},
        {"no room", 10, 10, 0, 62, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(kit::FitPicture(c.w, c.h, c.area_w, c.area_h), c.want) << c.what;
}

}  // namespace
