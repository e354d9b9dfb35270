// Registration of the class "dm.dmsoft" (what regsvr32 asks of the DLL).
//
// Written: <classes>\dm.dmsoft (default "dm.dmsoft") \CLSID (default our class id);
// <classes>\CLSID\{class id} (default "dm.dmsoft") \InprocServer32 (default the DLL's full path,
// ThreadingModel "Apartment") \ProgID (default "dm.dmsoft").
//
// <classes> is HKEY_CLASSES_ROOT where the process may write there. Without administrator
// rights Windows refuses that, and the same keys go under HKEY_CURRENT_USER\Software\Classes,
// which Windows merges into HKEY_CLASSES_ROOT for that user. (Wine reads HKEY_CLASSES_ROOT only,
// and lets every process write there.)
//
// Unregistration removes exactly those values, from both places, and then the keys left empty.
// A "dm.dmsoft" that names another class id is someone else's and stays.
#pragma once
#include <windows.h>

#include <string>

namespace dmplugin::com {

enum class Hive { classes_root, current_user };

HRESULT register_in(Hive hive, const std::wstring& dll_path) noexcept;
HRESULT unregister_in(Hive hive) noexcept;

// HKEY_CLASSES_ROOT, or the user's classes when that is refused.
HRESULT register_server(const std::wstring& dll_path) noexcept;
// Both places.
HRESULT unregister_server() noexcept;

}  // namespace dmplugin::com
