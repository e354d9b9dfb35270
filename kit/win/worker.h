// A detached worker thread started straight through Windows. Detached std::threads of the posix
// MinGW runtime are sometimes never run when one starts while the previous one is still exiting
// (seen under load: about 2 in 100); a Windows thread of our own does not have that fault.
#pragma once
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <functional>
#include <memory>

namespace kit::win {

namespace detail {
inline DWORD WINAPI RunWork(void* arg) {
    std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(arg));
    (*work)();
    return 0;
}
}  // namespace detail

// Runs work on a new thread that nobody joins. False when no thread could be started (the work
// is then not run).
inline bool StartDetached(std::function<void()> work) {
    auto owned = std::make_unique<std::function<void()>>(std::move(work));
    HANDLE h = ::CreateThread(nullptr, 0, detail::RunWork, owned.get(), 0, nullptr);
    if (!h) return false;
    owned.release();
    ::CloseHandle(h);
    return true;
}

}  // namespace kit::win
