/*
 * Passes late-bound calls on to the object behind a reference and converts the values that come
 * back. The access functions share one check, so an empty reference ends in an AutoError rather
 * than a null dereference. The conversions branch on the type held in the variant and throw the
 * same error when there is no sensible result, so callers can wrap any step in Attempt.
 */
#include "kit/auto.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace kit {

namespace {
// The reference returned stays valid only while some Object still shares ownership of the
// implementation.
ObjectImpl& Need(const Object& obj) {
    if (!obj) throw AutoError("object is Nothing");
    return *obj.impl();
}
}  // namespace

Value Get(const Object& obj, std::string_view name) { return Need(obj).get(name); }
void Put(const Object& obj, std::string_view name, const Value& value) { Need(obj).put(name, value); }
Value Call(const Object& obj, std::string_view name, std::vector<Arg>& args) { return Need(obj).call(name, args); }
Value Call(const Object& obj, std::string_view name) {
    std::vector<Arg> none;
    return Need(obj).call(name, none);
}
Value Call(const Object& obj, std::string_view name, const Value& a1) {
    std::vector<Arg> args{Arg{a1}};
    return Need(obj).call(name, args);
}
Value Item(const Object& obj, const Value& index) { return Need(obj).item(index); }
void ForEach(const Object& obj, const std::function<bool(const Value&)>& f) { Need(obj).for_each(f); }

Object AsObject(const Value& v) {
    // An Object that is present but empty is refused too, so the result can be used without
    // another test.
    if (auto o = std::get_if<Object>(&v); o && *o) return *o;
    throw AutoError("not an object");
}

std::string AsText(const Value& v) {
    struct {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(Null) const { throw AutoError("Null has no text"); }
        std::string operator()(bool b) const { return b ? "True" : "False"; }
        std::string operator()(std::int16_t i) const { return std::to_string(i); }
        std::string operator()(std::int32_t i) const { return std::to_string(i); }
        std::string operator()(double d) const {
            char buf[64];
            // Fifteen significant digits hide binary rounding noise: 0.1 gives "0.1" and 2.0 gives
            // "2".
            std::snprintf(buf, sizeof buf, "%.15g", d);
            return buf;
        }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(const Object&) const { throw AutoError("an object has no text"); }
    } visit;
    return std::visit(visit, v);
}

std::int32_t AsInt(const Value& v) {
    // True is -1 in automation, with all bits set, not the 1 of C++.
    if (auto b = std::get_if<bool>(&v)) return *b ? -1 : 0;
    if (auto i = std::get_if<std::int16_t>(&v)) return *i;
    if (auto i = std::get_if<std::int32_t>(&v)) return *i;
    if (auto d = std::get_if<double>(&v)) {
        // The range is tested before rounding because lround has no defined result for a value
        // that does not fit. NaN needs the isfinite test, as both comparisons are false for it.
        if (!std::isfinite(*d) || *d < -2147483648.0 || *d > 2147483647.0) throw AutoError("overflow");
        return static_cast<std::int32_t>(std::lround(*d));
    }
    if (auto s = std::get_if<std::string>(&v)) {
        std::int32_t out = 0;
        auto [p, ec] = std::from_chars(s->data(), s->data() + s->size(), out);
        // The whole string has to be the number: "12" gives 12, while "", " 12", "12px" and
        // "2147483648" throw.
        if (ec != std::errc() || p != s->data() + s->size() || s->empty()) throw AutoError("not a number");
        return out;
    }
    // An empty value counts as 0, but Null and objects fall through to the error.
    if (std::holds_alternative<std::monostate>(v)) return 0;
    throw AutoError("not a number");
}

}  // namespace kit
