/*
 * Gives each native child QWidget a made-up HWND and drives the realwnd element's child window
 * through its life. HwndOfChildWidget hands out handles from a process-wide table, and the
 * widget's destroyed signal removes the entry; ChildWidgetOf maps a handle back to its widget.
 * SRealWnd asks the application's IRealWndHandler for the child on WM_CREATE and places and shows
 * it on each relayout. It tells the handler to destroy the child on WM_DESTROY or in the
 * destructor.
 */
#include "toolkit/ui/realwnd.h"

#include <QObject>
#include <QWidget>

#include <map>

#include "toolkit/ui/app.h"
#include "toolkit/ui/qt_host_bridge.h"
#include "toolkit/ui/simple_wnd.h"

namespace SOUI {
namespace {

std::map<HWND, QWidget*>& Children() {
    static std::map<HWND, QWidget*> m;
    return m;
}
// Handles are taken from this counter, which steps by 0x10 so each widget gets a distinct value:
// the first is 0x7E000000, the second 0x7E000010.
std::uintptr_t g_nextChild = 0x7E000000;

}  // namespace

QWidget* HostWidgetOf(HWND host) {
    CSimpleWnd* w = host ? CSimpleWnd::FromHwnd(host) : nullptr;
    return w ? NativeWidgetOf(*w) : nullptr;
}

// A widget that is already registered keeps its handle, found by a linear scan. The destroyed
// connection erases the entry, so the handle then maps to null.
HWND HwndOfChildWidget(QWidget* child) {
    if (!child) return nullptr;
    for (auto& [h, w] : Children())
        if (w == child) return h;
    HWND h = reinterpret_cast<HWND>(g_nextChild);
    g_nextChild += 0x10;
    Children()[h] = child;
    QObject::connect(child, &QObject::destroyed, [h] { Children().erase(h); });
    return h;
}

QWidget* ChildWidgetOf(HWND child) {
    auto it = Children().find(child);
    return it == Children().end() ? nullptr : it->second;
}

SRealWnd::~SRealWnd() { DestroyReal(); }

BOOL SRealWnd::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    if (msg == WM_CREATE) {
        SApplication* app = SApplication::GetInstance();
        IRealWndHandler* h = app ? app->GetRealWndHandler() : nullptr;
        if (h && !realHwnd_) {
            realHwnd_ = h->OnRealWndCreate(this);
            if (realHwnd_) h->OnRealWndInit(this);
        }
        return TRUE;
    }
    if (msg == WM_DESTROY) {
        DestroyReal();
        return TRUE;
    }
    return SWindow::ProcessSwndMessage(msg, wp, lp, result);
}

// The handler may take over placement through OnRealWndPosition or OnRealWndSize. Only when both
// return FALSE does the toolkit set the widget's geometry and visibility itself.
void SRealWnd::OnRelayout(const CRect& rc) {
    SWindow::OnRelayout(rc);
    SApplication* app = SApplication::GetInstance();
    IRealWndHandler* h = app ? app->GetRealWndHandler() : nullptr;
    if (!realHwnd_) return;
    if (h && h->OnRealWndPosition(this, rc)) return;
    if (h && h->OnRealWndSize(this)) return;
    if (QWidget* w = ChildWidgetOf(realHwnd_)) w->setGeometry(rc.left, rc.top, rc.Width(), rc.Height());
    ShowReal();
}

void SRealWnd::OnShowWindow(BOOL, UINT) { ShowReal(); }

void SRealWnd::ShowReal() {
    // The child stays hidden while the element or an ancestor is hidden, and while its rectangle
    // is empty.
    if (QWidget* w = ChildWidgetOf(realHwnd_)) w->setVisible(IsVisible(TRUE) && !rect_.IsRectEmpty());
}

void SRealWnd::DestroyReal() {
    if (!realHwnd_) return;
    SApplication* app = SApplication::GetInstance();
    if (IRealWndHandler* h = app ? app->GetRealWndHandler() : nullptr) h->OnRealWndDestroy(this);
    // Clearing the handle after notifying means the destructor's call after WM_DESTROY returns
    // early and does not notify the handler twice.
    realHwnd_ = nullptr;
}

}  // namespace SOUI
