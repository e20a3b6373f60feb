/*
 * Hosts a native child control inside a widget. WM_CREATE asks the virtual factory once for the
 * control. Relayout and show changes move it and show or hide it through PlaceControl. WM_DESTROY
 * or the destructor deletes its widget. control_ is the state these share; after DestroyControl
 * clears it, placement has no control to move.
 */
#include "toolkit/ui/activex.h"

#include <QWidget>

#include "toolkit/ui/qt_host_bridge.h"

namespace SOUI {

SActiveX::~SActiveX() { DestroyControl(); }

BOOL SActiveX::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    if (msg == WM_CREATE) {
        result = 0;
        if (!control_ && container_) {
            control_ = CreateControl(container_->GetHostHwnd());
            if (control_) {
                PlaceControl();
                OnControlActivated(control_);
            }
        }
        return TRUE;
    }
    if (msg == WM_DESTROY) {
        DestroyControl();
        return SWindow::ProcessSwndMessage(msg, wp, lp, result);
    }
    return SWindow::ProcessSwndMessage(msg, wp, lp, result);
}

void SActiveX::OnRelayout(const CRect& rc) {
    SWindow::OnRelayout(rc);
    PlaceControl();
}

void SActiveX::OnShowWindow(BOOL show, UINT status) {
    SWindow::OnShowWindow(show, status);
    PlaceControl();
}

void SActiveX::PlaceControl() {
    QWidget* w = ChildWidgetOf(control_);
    if (!w) return;
    // rect_ is offset by the container origin: rect_.left 10 with an origin x of 40 places the
    // child at x 50. Without a container the origin is (0,0).
    const CPoint origin = container_ ? container_->GetContainerOrigin() : CPoint();
    w->setGeometry(rect_.left + origin.x, rect_.top + origin.y, rect_.Width(), rect_.Height());
    w->setVisible(IsVisible(TRUE) && !rect_.IsRectEmpty());
}

void SActiveX::DestroyControl() {
    QWidget* w = ChildWidgetOf(control_);
    // control_ is cleared before the widget is deleted, so a second call (WM_DESTROY, then the
    // destructor) starts from a null handle.
    control_ = nullptr;
    delete w;
}

}  // namespace SOUI
