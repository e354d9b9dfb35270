// The Windows backend of late-bound automation: IDispatch by member name.
#pragma once
#include <oaidl.h>

#include "kit/auto.h"

namespace kit::win {

// Wraps an IDispatch (adds its own reference).
Object FromDispatch(IDispatch* disp);
// The IDispatch behind an Object made by this backend, or nullptr.
IDispatch* ToDispatch(const Object& obj);
// Creates an object from a ProgID or a "{class id}" (in-process or local server).
Object CreateDispatchObject(std::string_view name);

}  // namespace kit::win
