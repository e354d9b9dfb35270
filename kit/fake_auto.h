// An in-memory object tree for tests: objects answer members by name (without regard to case,
// as automation does), fail where told to, and record every call into a Trace.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kit/auto.h"
#include "kit/trace.h"

namespace kit {

struct NoCaseLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

class FakeObject : public ObjectImpl {
public:
    FakeObject(std::string label, Trace* trace) : label(std::move(label)), trace(trace) {}
    std::string label;  // how the trace names this object
    Trace* trace;
    std::map<std::string, Value, NoCaseLess> props;
    std::map<std::string, std::function<Value(std::vector<Arg>&)>, NoCaseLess> methods;
    std::set<std::string, NoCaseLess> failing;  // members that fail
    std::vector<Value> elements;                // what item() and for_each() see
    bool dead = false;                          // every member fails (a closed window)
    bool quiet_gets = false;                    // leave reads out of the trace

    Value get(std::string_view name) override;
    void put(std::string_view name, const Value& value) override;
    Value call(std::string_view name, std::vector<Arg>& args) override;
    Value item(const Value& index) override;
    void for_each(const std::function<bool(const Value&)>& f) override;
private:
    void Check(std::string_view name);
};

std::shared_ptr<FakeObject> MakeFake(std::string label, Trace* trace);
inline Object Wrap(const std::shared_ptr<FakeObject>& f) { return Object(f); }
std::string Describe(const Value& v);

}  // namespace kit
