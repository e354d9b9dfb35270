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
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{in_tick_};
    if (OnTick) OnTick();
}

}  // namespace kit
