// The current user's Internet Settings in the real registry.
#pragma once
#include "ieconns/conns.h"

namespace ieconns {

class RegistryLimitStore : public LimitStore {
public:
    Stored Read(std::string_view name) override;
    std::optional<SavedValue> Save(std::string_view name) override;
    bool WriteDword(std::string_view name, std::uint32_t value) override;
    bool Restore(std::string_view name, const SavedValue& saved) override;
};

}  // namespace ieconns
