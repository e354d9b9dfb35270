// An Internet Explorer window as a page: each operation is the members the window and its HTML
// document answer by name (late-bound), called as korvix has always called them.
#pragma once
#include "kit/auto.h"
#include "korvix/browser/page.h"

namespace korvix {

class IePage : public Page {
public:
    explicit IePage(kit::Object window) : window_(std::move(window)) {}
    void EachLink(const std::function<bool(PageElement&)>& each) override;
    void EachImage(const std::function<bool(PageElement&)>& each) override;
    std::function<void(const std::string& key)> KeyPresser() override;
    void RunScript(const std::string& script) override;
    void Navigate(Go where) override;
private:
    kit::Object window_;
};

}  // namespace korvix
