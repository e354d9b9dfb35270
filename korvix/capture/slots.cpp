/*
 * Binds preview and option clicks to the slot rules through an adapter that turns their abstract
 * steps into calls on Form1.
 */
#include "korvix/capture/slots.h"

#include "korvix/capture/template_slots.h"

namespace korvix {

namespace {

class Form1Slots : public capture::SlotActions {
public:
    explicit Form1Slots(Form1& f) : f_(f) {}
    void ShowNotice(std::string_view text) override {
        f_.platform.MessageBox(text, "", kit::BoxOk | kit::BoxIconInformation);
    }
    void SetTargetPath(std::string_view path) override { f_.Label19.SetText(path); }
    void OpenCapture() override {
        // With no hook set, the click still shows its notice and sets the target.
        if (f_.OpenCaptureWindow) f_.OpenCaptureWindow();
    }
private:
    Form1& f_;
};

}  // namespace

void WireTemplateSlots(Form1& f) {
    // The handlers share ownership, which keeps the adapter alive after this function returns.
    auto slots = std::make_shared<Form1Slots>(f);
    for (int k = 1; k <= 5; ++k) f.SlotPicture(k).OnClick = [slots, k] { capture::PreviewClick(*slots, k); };
    f.Option5.OnClick = [slots] { capture::Option5Click(*slots); };
}

}  // namespace korvix
