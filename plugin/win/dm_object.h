// The automation object "dm.dmsoft": FindPic, moveTo and LeftClick, called late-bound by name.
#pragma once
#include <windows.h>
#include <oleauto.h>

#include <atomic>
#include <string>

#include "plugin/pic_search.h"
#include "plugin/win/screen_grab.h"

namespace dmplugin::com {

enum : DISPID { kFindPic = 1, kMoveTo = 2, kLeftClick = 3 };

// Objects alive and LockServer locks: while either is above zero the DLL must stay loaded.
bool module_in_use() noexcept;

// DllGetClassObject's work: the class factory of "dm.dmsoft".
HRESULT get_class_object(REFCLSID clsid, REFIID iid, void** out) noexcept;

// FindPic without COM around it: the screen rectangle left..right, top..bottom (both edges
// included) clipped to the screen, the template file, and the search rule. Gives the centre of
// the match in screen pixels, or false.
struct FindPicRequest {
    long left = 0, top = 0, right = 0, bottom = 0;
    std::wstring file;
    long deviation = 0;
    double similarity = 1.0;
    long direction = 0;
};

class DmSoft final : public IDispatch {
public:
    DmSoft() noexcept;
    ~DmSoft();
    DmSoft(const DmSoft&) = delete;
    DmSoft& operator=(const DmSoft&) = delete;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) noexcept override;
    ULONG STDMETHODCALLTYPE AddRef() noexcept override;
    ULONG STDMETHODCALLTYPE Release() noexcept override;
    // IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) noexcept override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) noexcept override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid,
                                            DISPID* ids) noexcept override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* excep, UINT* arg_err) noexcept override;

    bool find_pic(const FindPicRequest& req, long& x, long& y);

private:
    HRESULT invoke_find_pic(DISPPARAMS& p, LCID lcid, VARIANT* result, UINT* arg_err);
    HRESULT invoke_move_to(DISPPARAMS& p, LCID lcid, VARIANT* result, UINT* arg_err);
    HRESULT invoke_left_click(DISPPARAMS& p, VARIANT* result);

    std::atomic<ULONG> refs_{1};
    ScreenGrab grab_;
    PicSearch search_;
};

}  // namespace dmplugin::com
