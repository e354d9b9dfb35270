// A record of what happened, in order: pump passes, waits, outside calls. The headless backend
// and the fake object tree write into one Trace so a test sees them interleaved.
#pragma once
#include <string>
#include <vector>

namespace kit {

class Trace {
public:
    void add(std::string line) {
        if (mute_ == 0) lines_.push_back(std::move(line));
    }
    const std::vector<std::string>& lines() const { return lines_; }
    void clear() { lines_.clear(); }
    // While muted (nested), nothing is recorded: a wait records itself once, not its passes.
    void mute() { ++mute_; }
    void unmute() { --mute_; }
private:
    std::vector<std::string> lines_;
    int mute_ = 0;
};

class TraceMute {
public:
    explicit TraceMute(Trace* t) : t_(t) { if (t_) t_->mute(); }
    TraceMute(const TraceMute&) = delete;
    TraceMute& operator=(const TraceMute&) = delete;
    ~TraceMute() { if (t_) t_->unmute(); }
private:
    Trace* t_;
};

}  // namespace kit
