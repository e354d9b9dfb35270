#include "korvix/browser/ie_page.h"

#include <cstdint>

namespace korvix {

namespace {

// An element and the member the mode reads of it; an element that could not be fetched is
// empty, and every read or click of it fails.
class IeElement : public PageElement {
public:
    IeElement(kit::Object element, const char* member) : element_(std::move(element)), member_(member) {}
    std::string Read() override { return kit::AsText(kit::Get(element_, member_)); }
    void Click() override { kit::Call(element_, "Click"); }
private:
    kit::Object element_;
    const char* member_;
};

}  // namespace

void IePage::EachLink(const std::function<bool(PageElement&)>& each) {
    kit::Object links;
    std::int32_t count = 0;
    kit::Attempt([&] {
        const kit::Object document = kit::AsObject(kit::Get(window_, "document"));
        const kit::Object body = kit::AsObject(kit::Get(document, "body"));
        links = kit::AsObject(kit::Call(body, "getElementsByTagName", std::string("a")));
        count = kit::AsInt(kit::Get(links, "length"));
    });
    // The count read here holds for the whole pass, even if a click rebuilds the page:
    // positions that no longer hold a link fail and are passed over.
    for (std::int32_t i = 0; i < count; ++i) {
        kit::Object link;
        kit::Attempt([&] { link = kit::AsObject(kit::Item(links, kit::Value{i})); });
        IeElement element(link, "innerText");
        if (!each(element)) break;
    }
}

void IePage::EachImage(const std::function<bool(PageElement&)>& each) {
    kit::Object images;
    kit::Attempt([&] {
        const kit::Object document = kit::AsObject(kit::Get(window_, "document"));
        images = kit::AsObject(kit::Call(document, "getElementsByTagName", std::string("img")));
    });
    kit::Attempt([&] {
        kit::ForEach(images, [&](const kit::Value& item) {
            kit::Object image;
            kit::Attempt([&] { image = kit::AsObject(item); });
            IeElement element(image, "src");
            return each(element);
        });
    });
}

std::function<void(const std::string& key)> IePage::KeyPresser() {
    kit::Object document;
    kit::Attempt([&] { document = kit::AsObject(kit::Get(window_, "document")); });
    // No test before the click: whatever the page answers for the key is clicked, and a key
    // that finds nothing, or several elements, fails at the click.
    return [document](const std::string& key) {
        const kit::Object body = kit::AsObject(kit::Get(document, "body"));
        kit::Call(kit::AsObject(kit::Call(body, "All", key)), "Click");
    };
}

void IePage::RunScript(const std::string& script) {
    // The page and its script window are fetched afresh for every script: one may have
    // navigated the page.
    const kit::Object document = kit::AsObject(kit::Get(window_, "document"));
    const kit::Object page = kit::AsObject(kit::Get(document, "parentWindow"));
    kit::Call(page, "execScript", script);
}

void IePage::Navigate(Go where) {
    kit::Call(window_, where == Go::Reload ? "Refresh" : where == Go::Back ? "Goback" : "GoForward");
}

}  // namespace korvix
