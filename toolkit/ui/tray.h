// A notification-area icon (the tray backend of the program's tray widget). Not available under
// offscreen and on many desktops: Add then fails and the caller keeps its window reachable.
#pragma once

#include <functional>
#include <memory>

#include "toolkit/core/souicore.h"

namespace SOUI {

class STrayIcon {
public:
    // msg: WM_LBUTTONUP, WM_LBUTTONDBLCLK or WM_RBUTTONUP; pt: the pointer on the screen.
    using Callback = std::function<void(UINT msg, POINT pt)>;
    STrayIcon();
    ~STrayIcon();
    STrayIcon(const STrayIcon&) = delete;
    STrayIcon& operator=(const STrayIcon&) = delete;

    static BOOL IsAvailable();
    // iconRes: "ICON:NAME" (or a bare name) from the application's resources. FALSE when no tray.
    BOOL Add(const SStringW& iconRes, const SStringW& tip, Callback callback);
    BOOL SetIcon(const SStringW& iconRes);
    BOOL SetTip(const SStringW& tip);
    void Remove();
    BOOL IsAdded() const;

    struct Impl;  // internal (the test tray of desktop_fakes reaches it)

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace SOUI
