/*
 * Plays an automation object for tests: members are found by name in maps, and accesses are
 * written to the trace. Each access traces first (reads can be left out), then lets Check throw if
 * the object is dead or the name is set to fail, and only then touches props, methods or elements,
 * so a failed access is recorded too. Describe gives values their form in trace lines.
 */
#include "kit/fake_auto.h"

#include <algorithm>
#include <cctype>

namespace kit {

bool NoCaseLess::operator()(const std::string& a, const std::string& b) const {
    // Unsigned char keeps bytes above 127 from reaching tolower as negative numbers, which it does
    // not allow. "Visible" and "VISIBLE" are each not less than the other, so a map holds them as
    // one key.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) < std::tolower(y);
    });
}

std::shared_ptr<FakeObject> MakeFake(std::string label, Trace* trace) {
    return std::make_shared<FakeObject>(std::move(label), trace);
}

std::string Describe(const Value& v) {
    if (auto s = std::get_if<std::string>(&v)) return "\"" + *s + "\"";
    if (auto o = std::get_if<Object>(&v)) {
        auto f = dynamic_cast<FakeObject*>(o->impl());
        return f ? f->label : (*o ? "object" : "Nothing");
    }
    if (std::holds_alternative<std::monostate>(v)) return "Empty";
    if (std::holds_alternative<Null>(v)) return "Null";
    // The suffix marks a 16-bit integer in the trace: 5 is written 5s.
    if (auto i = std::get_if<std::int16_t>(&v)) return std::to_string(*i) + "s";
    return AsText(v);
}

void FakeObject::Check(std::string_view name) {
    if (dead || failing.count(std::string(name))) throw AutoError(label + "." + std::string(name) + " failed");
}

Value FakeObject::get(std::string_view name) {
    if (trace && !quiet_gets) trace->add(label + "." + std::string(name));
    Check(name);
    if (auto it = props.find(std::string(name)); it != props.end()) return it->second;
    // Reached only when props has no such name, so a value put under a method's name hides it from
    // reads, while call still runs the method.
    if (auto it = methods.find(std::string(name)); it != methods.end()) {
        std::vector<Arg> none;
        return it->second(none);
    }
    throw AutoError("no member " + std::string(name));
}

void FakeObject::put(std::string_view name, const Value& value) {
    if (trace) trace->add(label + "." + std::string(name) + "=" + Describe(value));
    Check(name);
    props[std::string(name)] = value;
}

Value FakeObject::call(std::string_view name, std::vector<Arg>& args) {
    if (trace) {
        std::string line = label + "." + std::string(name) + "(";
        for (size_t i = 0; i < args.size(); ++i) line += (i ? ", " : "") + Describe(args[i].value);
        trace->add(line + ")");
    }
    Check(name);
    if (auto it = methods.find(std::string(name)); it != methods.end()) return it->second(args);
    if (args.empty())
        if (auto it = props.find(std::string(name)); it != props.end()) return it->second;
    throw AutoError("no method " + std::string(name));
}

Value FakeObject::item(const Value& index) {
    if (trace) trace->add(label + "(" + Describe(index) + ")");
    Check("item");
    auto i = AsInt(index);
    // Indexes count from 0: with three elements, 0 to 2 are accepted and 3 throws.
    if (i < 0 || static_cast<size_t>(i) >= elements.size()) throw AutoError("index out of range");
    return elements[static_cast<size_t>(i)];
}

void FakeObject::for_each(const std::function<bool(const Value&)>& f) {
    if (trace) trace->add(label + ".each");
    Check("_NewEnum");
    auto copy = elements;  // an enumeration walks what was there when it began
    for (const Value& v : copy)
        if (!f(v)) break;
}

}  // namespace kit
