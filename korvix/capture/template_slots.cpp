/*
 * Looks up a slot's notice and file, and drives the click steps through the caller's SlotActions.
 */
#include "korvix/capture/template_slots.h"

namespace korvix::capture {

std::string_view PreviewNoticeText(int slot) {
    if (slot < 1 || slot > 5) return {};
    return slot == 1 ? kSlot1Notice : kSlotNotice;
}

std::string_view SlotFile(int slot) {
    if (slot < 1 || slot > 5) return {};
    return kTemplateSlots[static_cast<std::size_t>(slot - 1)].file;
}

void PreviewClick(SlotActions& form1, int slot) {
    if (slot < 1 || slot > 5) return;
    form1.ShowNotice(PreviewNoticeText(slot));
    // Set before the capture opens, because the save reads its target from there: slot 3 gives
    // vexoimg\qg3.bmp.
    form1.SetTargetPath(SlotFile(slot));
    form1.OpenCapture();
}

void Option5Click(SlotActions& form1) {
    form1.ShowNotice(kOption5Notice);
}

}  // namespace korvix::capture
