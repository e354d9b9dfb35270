// Late-bound automation: outside objects (shell windows, browsers, pages, the screen plugin) are
// driven by member name at run time. On Windows the backend is IDispatch; in unit tests an
// in-memory object tree (kit/fake_auto.h) that records every call.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kit {

class ObjectImpl;

// A reference to an outside object; empty means "Nothing".
class Object {
public:
    Object() = default;
    explicit Object(std::shared_ptr<ObjectImpl> impl) : impl_(std::move(impl)) {}
    explicit operator bool() const { return impl_ != nullptr; }
    ObjectImpl* impl() const { return impl_.get(); }
    void reset() { impl_.reset(); }
    bool operator==(const Object& o) const { return impl_ == o.impl_; }

private:
    std::shared_ptr<ObjectImpl> impl_;
};

struct Null {  // an outside value that exists but holds nothing (VT_NULL)
    bool operator==(const Null&) const = default;
};

using Value = std::variant<std::monostate, Null, bool, std::int16_t, std::int32_t, double, std::string, Object>;

// An argument of a call; a by-reference argument receives what the callee writes back.
struct Arg {
    Value value;
    bool by_ref = false;
};

// Any failure of an outside object. Carries the platform's error code where there is one.
class AutoError : public std::runtime_error {
public:
    explicit AutoError(const std::string& what, long code = 0) : std::runtime_error(what), code_(code) {}
    long code() const { return code_; }
private:
    long code_;
};

class ObjectImpl {
public:
    virtual ~ObjectImpl() = default;
    // Property read.
    virtual Value get(std::string_view name) = 0;
    // Property write (DISPATCH_PROPERTYPUT).
    virtual void put(std::string_view name, const Value& value) = 0;
    // Method call, or a property read with arguments (an indexed read such as All(key)).
    virtual Value call(std::string_view name, std::vector<Arg>& args) = 0;
    // The default member with one index: collection(i).
    virtual Value item(const Value& index) = 0;
    // Enumeration (_NewEnum): each element once; return false from f to stop early.
    virtual void for_each(const std::function<bool(const Value&)>& f) = 0;
};

// Convenience calls; all throw AutoError on failure (including on an empty Object).
Value Get(const Object& obj, std::string_view name);
void Put(const Object& obj, std::string_view name, const Value& value);
Value Call(const Object& obj, std::string_view name, std::vector<Arg>& args);
Value Call(const Object& obj, std::string_view name);
Value Call(const Object& obj, std::string_view name, const Value& a1);
Value Item(const Object& obj, const Value& index);
void ForEach(const Object& obj, const std::function<bool(const Value&)>& f);

// Conversions as the late-bound world makes them; a value that cannot convert throws AutoError.
Object AsObject(const Value& v);
std::string AsText(const Value& v);
std::int32_t AsInt(const Value& v);

// Outside work runs one step at a time: a failing step is skipped and the work goes on. This is
// the one place that swallows such failures.
template <class F>
bool Attempt(F&& step) noexcept {
    try {
        step();
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace kit
