/*
 * Holds the backend-independent part of controls and timers: a control changes its peer before it
 * raises the click, a timer arms or disarms its peer only when the wanted state differs from the
 * armed one, and pictures are fitted in integers.
 */
#include "kit/ui.h"

namespace kit {

void OptionButton::Select() {
    if (group_) {
        for (OptionButton* o : *group_)
            if (o != this) o->Clear();
    }
    peer_->SetValue(1);
    RaiseClick();
}

void ComboBox::UserPick(std::size_t index) {
    auto items = Items();
    if (index >= items.size()) return;
    SetText(items[index]);
    RaiseClick();
}

void Timer::Apply() {
    if (!peer_) return;
    const bool want = enabled_ && interval_ > 0;
    if (want && (!armed_ || armed_interval_ != interval_)) {
        peer_->Arm(interval_);
        armed_ = true;
        armed_interval_ = interval_;
    } else if (!want && armed_) {
        peer_->Disarm();
        armed_ = false;
    }
}

void Timer::Fire() {
    if (!enabled_ || interval_ == 0 || in_tick_) return;
    in_tick_ = true;
    // Clears the flag even when OnTick throws; left set, it would silence the timer for good.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{in_tick_};
    if (OnTick) OnTick();
}

PictureFit FitPicture(int w, int h, int area_w, int area_h) {
    if (w <= 0 || h <= 0 || area_w <= 0 || area_h <= 0) return {};
    if (w <= area_w && h <= area_h) return {0, 0, w, h, false};
    // The smaller of the two ratios, compared in integers: area_w / w against area_h / h.
    const long long across = static_cast<long long>(area_w) * h, down = static_cast<long long>(area_h) * w;
    int fw, fh;
    if (across <= down) {
        fw = area_w;
        // Adding w / 2 rounds to nearest: 300 x 200 in 100 x 100 gives (20000 + 150) / 300 = 67,
        // placed at y = 16.
        fh = static_cast<int>((static_cast<long long>(h) * area_w + w / 2) / w);
    } else {
        fh = area_h;
        fw = static_cast<int>((static_cast<long long>(w) * area_h + h / 2) / h);
    }
    if (fw < 1) fw = 1;
    if (fh < 1) fh = 1;
    return {(area_w - fw) / 2, (area_h - fh) / 2, fw, fh, true};
}

}  // namespace kit
