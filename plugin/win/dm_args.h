// Arguments of a late-bound call as the plugin takes them: numbers and texts in whatever variant
// type the caller had at hand (16- or 32-bit integers, doubles, numeric texts, by value or by
// reference), and result slots written back through a reference.
#pragma once
#include <windows.h>
#include <oleauto.h>

#include <string>

namespace dmplugin::com {

// Argument i in the caller's order (0 = first). Invoke receives the arguments last first.
inline VARIANT& arg(DISPPARAMS& p, UINT i) { return p.rgvarg[p.cArgs - 1 - i]; }

// Each returns S_OK, DISP_E_TYPEMISMATCH or DISP_E_OVERFLOW; conversions of texts follow `lcid`.
HRESULT read_long(const VARIANT& v, LCID lcid, long& out) noexcept;
HRESULT read_double(const VARIANT& v, LCID lcid, double& out) noexcept;
HRESULT read_text(const VARIANT& v, LCID lcid, std::wstring& out);

// What a result argument lets us do.
enum class OutSlot {
    by_value,   // a plain value: the caller cannot see what we write, so nothing is written
    writable,   // a reference to a number or to a Variant
    unusable,   // a reference to something a number cannot go into (an object, a text, an array)
};
OutSlot classify_out(const VARIANT& v) noexcept;

// Writes `value` where a writable slot points (a Variant becomes a 32-bit integer); does nothing
// for the other kinds.
void write_long(VARIANT& v, long value) noexcept;

}  // namespace dmplugin::com
