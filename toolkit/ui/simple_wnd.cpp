// CSimpleWnd over a frameless QWidget; Qt input becomes queued MSG records.
#include "toolkit/ui/simple_wnd.h"

#include <atomic>
#include <optional>

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include "toolkit/core/placement.h"
#include "toolkit/ui/app.h"
#include "toolkit/ui/dragdrop_internal.h"
#include "toolkit/ui/msgloop_internal.h"
#include "toolkit/ui/qt_bridge_internal.h"
#include "toolkit/ui/qt_host_bridge.h"
#include "toolkit/ui/window_registry_internal.h"

namespace SOUI {
namespace {

// Translates a Qt key into a virtual-key code. Keypad digits are tested first, so with
// KeypadModifier Qt::Key_5 gives VK_NUMPAD0 + 5 rather than '5'. Letters become upper-case codes
// by offset (Qt::Key_C gives 'C'), and digits and F1–F24 work the same way. A result of 0 means no
// code, and the callers then queue no key-down or key-up message.
UINT KeyToVk(int key, Qt::KeyboardModifiers mods) {
    if ((mods & Qt::KeypadModifier) && key >= Qt::Key_0 && key <= Qt::Key_9)
        return static_cast<UINT>(VK_NUMPAD0 + (key - Qt::Key_0));
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<UINT>('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<UINT>('0' + (key - Qt::Key_0));
    // The F keys are consecutive in both enumerations: Qt::Key_F5 gives VK_F1 + 4.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return static_cast<UINT>(VK_F1 + (key - Qt::Key_F1));
    switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return VK_RETURN;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return VK_TAB;
        case Qt::Key_Escape:
            return VK_ESCAPE;
        case Qt::Key_Backspace:
            return VK_BACK;
        case Qt::Key_Delete:
            return VK_DELETE;
        case Qt::Key_Insert:
            return VK_INSERT;
        case Qt::Key_Left:
            return VK_LEFT;
        case Qt::Key_Right:
            return VK_RIGHT;
        case Qt::Key_Up:
            return VK_UP;
        case Qt::Key_Down:
            return VK_DOWN;
        case Qt::Key_PageUp:
            return VK_PRIOR;
        case Qt::Key_PageDown:
            return VK_NEXT;
        case Qt::Key_Home:
            return VK_HOME;
        case Qt::Key_End:
            return VK_END;
        case Qt::Key_Space:
            return VK_SPACE;
        case Qt::Key_Shift:
            return VK_SHIFT;
        case Qt::Key_Control:
            return VK_CONTROL;
        case Qt::Key_Alt:
            return VK_MENU;
        // Any other key yields 0: keyPressEvent still turns its text into WM_CHAR, but no
        // WM_KEYDOWN or WM_KEYUP is queued for it.
        default:
            return 0;
    }
}

// Builds the button-and-modifier mask that mouse messages carry in wParam. Only left, right and
// middle buttons and Shift and Ctrl have a bit here; Alt and any other button are dropped.
WPARAM MouseKeys(Qt::MouseButtons b, Qt::KeyboardModifiers m) {
    WPARAM w = 0;
    if (b & Qt::LeftButton) w |= MK_LBUTTON;
    if (b & Qt::RightButton) w |= MK_RBUTTON;
    if (b & Qt::MiddleButton) w |= MK_MBUTTON;
    if (m & Qt::ShiftModifier) w |= MK_SHIFT;
    if (m & Qt::ControlModifier) w |= MK_CONTROL;
    return w;
}

// Modifier keys as the toolkit's windows last saw them (key and mouse events carry them), so
// GetKeyState answers for the message being handled even where the platform cannot be asked.
std::atomic<unsigned> g_modifiers{0};

// Records Ctrl, Shift and Alt in g_modifiers for GetKeyState; all other modifier bits are masked
// off. Mouse events call it with key 0, so only the modifiers the event carries are stored.
void NoteModifiers(Qt::KeyboardModifiers mods, int key = 0, bool pressed = false) {
    unsigned m =
        static_cast<unsigned>(mods.toInt()) & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    // For a modifier's own event the bit is forced. Pressing Ctrl while the event shows no
    // ControlModifier still stores Ctrl. Releasing Shift while the event still shows ShiftModifier
    // clears it.
    const unsigned own = key == Qt::Key_Control ? Qt::ControlModifier
                         : key == Qt::Key_Shift ? Qt::ShiftModifier
                         : key == Qt::Key_Alt   ? Qt::AltModifier
                                                : 0u;
    if (own) m = pressed ? (m | own) : (m & ~own);  // a modifier's own event may not show it yet
    // The whole set is replaced, not merged, so the latest event decides every bit.
    g_modifiers.store(m);
}

}  // namespace

// The native side of a CSimpleWnd.
class HostWidget : public QWidget {
public:
    // The widget paints every pixel itself, so no system background is drawn. Mouse tracking makes
    // moves without a pressed button arrive, for hover. StrongFocus lets it take keyboard focus,
    // and the input-method attribute makes Qt call inputMethodEvent and inputMethodQuery.
    explicit HostWidget(CSimpleWnd* wnd) : wnd_(wnd) {
        setAttribute(Qt::WA_NoSystemBackground, true);
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_InputMethodEnabled, true);
    }
    // Cuts the link to the CSimpleWnd. Every handler checks wnd_, so events delivered between this
    // and the deferred deletion do nothing.
    void Detach() { wnd_ = nullptr; }

    // Input is posted to the current thread's message loop rather than handled here, so it runs in
    // loop order. Each MSG is stamped with the handle, the current time and the given screen
    // point. Once the widget is detached nothing is queued.
    void Queue(UINT msg, WPARAM wp, LPARAM lp, QPoint global) {
        if (!wnd_) return;
        MSG m{wnd_->m_hWnd, msg, wp, lp, static_cast<DWORD>(clock::NowMs()), {global.x(), global.y()}};
        SMessageLoop::ForCurrentThread()->PostMsg(m);
    }

protected:
    // Creates the render target lazily at the widget's size and resizes it when the widget has
    // changed size. At least 1×1 is used, so a zero-sized widget still gets a surface. The window
    // draws into it through OnNativePaint, and then only the dirty rectangle is copied onto the
    // widget.
    void paintEvent(QPaintEvent* e) override {
        if (!wnd_) return;
        SApplication* app = SApplication::GetInstance();
        if (!app || !app->GetRenderFactory()) return;
        auto& surface = wnd_->surface_;
        const SIZE want{std::max(1, width()), std::max(1, height())};
        if (!surface)
            app->GetRenderFactory()->CreateRenderTarget(&surface, want.cx, want.cy);
        else if (surface->GetSize().cx != want.cx || surface->GetSize().cy != want.cy)
            surface->Resize(want);
        const CRect dirty = FromQRect(e->rect());
        wnd_->OnNativePaint(surface, dirty);
        // The render target's native surface is read as a QImage.
        const QImage* img = static_cast<const QImage*>(surface->GetNativeSurface());
        QPainter p(this);
        // Source composition replaces pixels, alpha included, so a translucent window shows
        // exactly what was drawn and not a blend with earlier content.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(e->rect(), *img, e->rect());
    }
    // Any button that is neither left nor right is reported with the middle-button message.
    void mousePressEvent(QMouseEvent* e) override {
        Mouse(e, e->button() == Qt::LeftButton    ? WM_LBUTTONDOWN
                 : e->button() == Qt::RightButton ? WM_RBUTTONDOWN
                                                  : WM_MBUTTONDOWN);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        Mouse(e, e->button() == Qt::LeftButton    ? WM_LBUTTONUP
                 : e->button() == Qt::RightButton ? WM_RBUTTONUP
                                                  : WM_MBUTTONUP);
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        Mouse(e, e->button() == Qt::LeftButton    ? WM_LBUTTONDBLCLK
                 : e->button() == Qt::RightButton ? WM_RBUTTONDBLCLK
                                                  : WM_MBUTTONDBLCLK);
    }
    void mouseMoveEvent(QMouseEvent* e) override { Mouse(e, WM_MOUSEMOVE); }
    // The pointer left the widget: posted with the current cursor position and no button state.
    void leaveEvent(QEvent*) override { Queue(WM_MOUSELEAVE, 0, 0, QCursor::pos()); }
    // Hidden, disabled (a modal dialog took over) or no longer the window under the pointer
    // once another took the pointer: the hovered widget gets its leave, so nothing stays lit.
    void hideEvent(QHideEvent* e) override {
        Queue(WM_MOUSELEAVE, 0, 0, QCursor::pos());
        QWidget::hideEvent(e);
    }
    // Only the vertical angle delta is used; a usual wheel notch is 120. Unlike the other mouse
    // messages, lParam carries screen coordinates here. The delta is truncated to short and put in
    // the high word of wParam, with the button mask in the low word.
    void wheelEvent(QWheelEvent* e) override {
        const QPoint g = e->globalPosition().toPoint();
        const int delta = e->angleDelta().y();
        Queue(WM_MOUSEWHEEL, MAKEWPARAM(MouseKeys(e->buttons(), e->modifiers()), static_cast<short>(delta)),
              MAKELPARAM(g.x(), g.y()), g);
    }
    // Modifiers are recorded before anything is queued. With Alt held the key goes out as
    // WM_SYSKEYDOWN. lParam always has a repeat count of 1, and bit 30 (key already down) is set
    // for auto-repeat.
    void keyPressEvent(QKeyEvent* e) override {
        NoteModifiers(e->modifiers(), e->key(), true);
        const UINT vk = KeyToVk(e->key(), e->modifiers());
        const bool alt = e->modifiers() & Qt::AltModifier;
        if (vk)
            Queue(alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, e->isAutoRepeat() ? (1 | (1 << 30)) : 1,
                  QCursor::pos());
        QString text = e->text();
        // Enter and Tab give their character with Ctrl too, as Windows does (Ctrl+Enter a line
        // feed), whatever the platform's key text says.
        const bool ctrl = e->modifiers() & Qt::ControlModifier;
        // Only when Alt is up and the key is Enter or Tab is the text overridden. Ctrl+Enter gives
        // "\n" and plain Enter "\r"; Tab and Shift+Tab (Backtab) give "\t".
        if (!alt && (vk == VK_RETURN || vk == VK_TAB))
            text = vk == VK_TAB ? QStringLiteral("\t") : ctrl ? QStringLiteral("\n") : QStringLiteral("\r");
        // Each UTF-16 unit is its own WM_CHAR, so a character outside the BMP arrives as two
        // surrogate messages. Control characters other than the five listed are dropped; Ctrl+A's
        // text 0x01, for example, sends no WM_CHAR.
        for (const QChar c : text)
            if (c.unicode() >= 0x20 || c == '\r' || c == '\n' || c == '\t' || c == '\b' || c == '\x1b')
                Queue(WM_CHAR, c.unicode(), 1, QCursor::pos());
    }
    // An input method's committed text arrives as WM_CHAR, one message per character, marked as
    // committed; the composition in progress goes to the window at once.
    void inputMethodEvent(QInputMethodEvent* e) override {
        // Committed characters are queued with kCharFromIme in lParam, which tells them apart from
        // typed ones.
        const QString text = e->commitString();
        for (const QChar c : text) Queue(WM_CHAR, c.unicode(), 1 | kCharFromIme, QCursor::pos());
        if (wnd_ && !wnd_->destroying_) {
            // The caret defaults to the end of the preedit text. A Cursor attribute replaces it
            // with its start, and the last such attribute wins. OnImePreedit is called directly,
            // so it runs before the queued commit characters are handled.
            int cursor = e->preeditString().size();
            for (const QInputMethodEvent::Attribute& a : e->attributes())
                if (a.type == QInputMethodEvent::Cursor) cursor = a.start;
            wnd_->OnImePreedit(FromQString(e->preeditString()), cursor);
        }
        e->accept();
    }
    // Qt's input-method queries are answered from the ImeQuery the window fills in. When there is
    // no window, or OnQueryInputMethod returns false, Qt's default answer is used. IME_HINT_HIDDEN
    // also sets the sensitive-data hint.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override {
        ImeQuery q;
        if (!wnd_ || !wnd_->OnQueryInputMethod(q)) return QWidget::inputMethodQuery(query);
        switch (query) {
            case Qt::ImEnabled:
                return QVariant(q.enabled != FALSE);
            case Qt::ImCursorRectangle:
                return QVariant(ToQRectR(q.cursor));
            case Qt::ImHints: {
                Qt::InputMethodHints h = Qt::ImhNone;
                if (q.hints & IME_HINT_HIDDEN) h |= Qt::ImhHiddenText | Qt::ImhSensitiveData;
                if (q.hints & IME_HINT_NO_PREDICTION) h |= Qt::ImhNoPredictiveText;
                if (q.hints & IME_HINT_DIGITS) h |= Qt::ImhDigitsOnly;
                return QVariant(static_cast<int>(h.toInt()));
            }
            default:
                return QWidget::inputMethodQuery(query);
        }
    }
    // Tab and Shift+Tab are keys for the window (its widgets move the focus), not Qt's.
    bool focusNextPrevChild(bool) override { return false; }
    // Key-up lParam sets bits 30 and 31 (previously down, being released) on a count of 1. With
    // Alt in the event's modifiers the message is WM_SYSKEYUP.
    void keyReleaseEvent(QKeyEvent* e) override {
        NoteModifiers(e->modifiers(), e->key(), false);
        const UINT vk = KeyToVk(e->key(), e->modifiers());
        if (vk)
            Queue((e->modifiers() & Qt::AltModifier) ? WM_SYSKEYUP : WM_KEYUP, vk, 1 | (3u << 30),
                  QCursor::pos());
    }
    // Sent, not posted, so the window handles the new size before it next paints. The size type
    // comes from the widget's state, and lParam packs the client width and height.
    void resizeEvent(QResizeEvent*) override {
        if (wnd_ && !wnd_->destroying_)
            wnd_->SendMessage(WM_SIZE,
                              isMinimized()   ? SIZE_MINIMIZED
                              : isMaximized() ? SIZE_MAXIMIZED
                                              : SIZE_RESTORED,
                              MAKELPARAM(width(), height()));
    }
    // For this top-level widget, x() and y() are its position on the screen.
    void moveEvent(QMoveEvent*) override {
        if (wnd_ && !wnd_->destroying_) wnd_->SendMessage(WM_MOVE, 0, MAKELPARAM(x(), y()));
    }
    // The event is ignored, so Qt itself never closes the widget. The window goes away only if
    // WM_CLOSE reaches DefWindowProc, which calls DestroyWindow, or a handler does so.
    void closeEvent(QCloseEvent* e) override {
        // The window manager's close request becomes WM_CLOSE; the message decides.
        e->ignore();
        if (wnd_ && !wnd_->destroying_) wnd_->SendMessage(WM_CLOSE);
    }
    void changeEvent(QEvent* e) override {
        // Activation changes reach the window as WM_ACTIVATE (popups close when deactivated).
        if (e->type() == QEvent::ActivationChange && wnd_ && !wnd_->destroying_)
            wnd_->SendMessage(WM_ACTIVATE, isActiveWindow() ? 1 : 0, 0);
        // A window disabled by its modal dialog, activated by a click on it, hands the keyboard
        // to that dialog, which the window manager keeps above it.
        if (e->type() == QEvent::ActivationChange && isActiveWindow() && !isEnabled())
            QTimer::singleShot(0, this, [self = QPointer<QWidget>(this)] {
                // Checked again one loop turn later, because the activation or enabled state may
                // have changed. The QPointer is null if the widget was deleted in between.
                if (self && self->isActiveWindow() && !self->isEnabled())
                    if (QWidget* dialog = EnabledOwnedWindow(self)) {
                        dialog->raise();
                        dialog->activateWindow();
                    }
            });
        // A leave is queued when the widget is disabled, when it is minimised, or when it is
        // deactivated with another top-level under the pointer.
        if ((e->type() == QEvent::EnabledChange && !isEnabled()) ||
            (e->type() == QEvent::WindowStateChange && isMinimized()) ||
            (e->type() == QEvent::ActivationChange && !isActiveWindow() && !PointerOverMe()))
            Queue(WM_MOUSELEAVE, 0, 0, QCursor::pos());
        QWidget::changeEvent(e);
    }
    void focusOutEvent(QFocusEvent* e) override {
        g_modifiers.store(0);  // releases while the focus is elsewhere are not seen
        // A popup (a context menu) borrows the focus: the window keeps its focused widget.
        if (e->reason() == Qt::PopupFocusReason) return;
        // wParam 0: no handle of the window that gains the focus is passed.
        if (wnd_ && !wnd_->destroying_) wnd_->SendMessage(WM_KILLFOCUS, 0);
    }
    void dragEnterEvent(QDragEnterEvent* e) override { Drag(e); }
    void dragMoveEvent(QDragMoveEvent* e) override { Drag(e); }
    void dragLeaveEvent(QDragLeaveEvent* e) override { Drag(e); }
    void dropEvent(QDropEvent* e) override { Drag(e); }
    // All four drag events go to the drag-and-drop layer with this window's handle. Nothing is
    // forwarded once the widget is detached or while the window is being destroyed.
    void Drag(QEvent* e) {
        if (wnd_ && !wnd_->destroying_) dragdrop::HandleQtDrag(wnd_->m_hWnd, e);
    }
    void focusInEvent(QFocusEvent*) override {
        if (wnd_ && !wnd_->destroying_) wnd_->SendMessage(WM_SETFOCUS, 0);
    }

private:
    // The shown, enabled window that takes the keyboard and is owned by `owner` (directly or
    // through other owned windows): the innermost one when dialogs are nested.
    static QWidget* EnabledOwnedWindow(QWidget* owner) {
        // Walks each top-level's transient-parent chain up to the owner; reaching null means it is
        // not owned. If dialog B is transient for owner A, the loop never runs and the depth is 0.
        // If C is transient for B, one step passes B and the depth is 1, so C wins. Windows that
        // never take focus are skipped.
        QWidget* found = nullptr;
        int foundDepth = 0;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w == owner || !w->isVisible() || !w->isEnabled() ||
                w->testAttribute(Qt::WA_ShowWithoutActivating) ||
                (w->windowFlags() & Qt::WindowDoesNotAcceptFocus))
                continue;
            const QWindow* ownerWindow = owner->windowHandle();
            int depth = 0;
            const QWindow* up = w->windowHandle() ? w->windowHandle()->transientParent() : nullptr;
            while (up && up != ownerWindow) {
                up = up->transientParent();
                ++depth;
            }
            // A strictly greater depth is required, so among equally deep dialogs the first in
            // topLevelWidgets order is kept.
            if (up && up == ownerWindow && (!found || depth > foundDepth)) {
                found = w;
                foundDepth = depth;
            }
        }
        return found;
    }
    // True only when the top-level widget under the pointer is this one.
    bool PointerOverMe() const {
        const QPoint p = QCursor::pos();
        return QApplication::topLevelAt(p) == this;
    }
    // lParam gets the client position and MSG.pt the screen position. Modifiers are recorded
    // first, so GetKeyState agrees with the event.
    void Mouse(QMouseEvent* e, UINT msg) {
        NoteModifiers(e->modifiers());
        const QPoint local = e->position().toPoint();
        Queue(msg, MouseKeys(e->buttons(), e->modifiers()), MAKELPARAM(local.x(), local.y()),
              e->globalPosition().toPoint());
    }
    CSimpleWnd* wnd_;
};

CSimpleWnd::CSimpleWnd() = default;

// Without DestroyWindow no WM_DESTROY, WM_NCDESTROY or OnFinalMessage is sent; only the table,
// registry and timer entries are removed. The widget is detached before deleteLater, so events
// still delivered to it do not reach this object.
CSimpleWnd::~CSimpleWnd() {
    if (m_hWnd) {
        // Destroyed without DestroyWindow: take the window down without callbacks into a dying object.
        timers::KillAllTimers(m_hWnd);
        registry::Unregister(m_hWnd);
        wndtable::Remove(m_hWnd);
        m_hWnd = nullptr;
    }
    if (widget_) {
        widget_->Detach();
        widget_->deleteLater();
        widget_ = nullptr;
    }
}

CSimpleWnd* CSimpleWnd::FromHwnd(HWND hwnd) { return wndtable::Local(hwnd); }

// Returns null if the object already has a window. The handle is entered in the window table and
// the registry before the widget exists, so messages sent during creation find it.
HWND CSimpleWnd::CreateNative(LPCWSTR className, LPCWSTR title, DWORD style, DWORD exStyle, int x, int y,
                              int cx, int cy, HWND owner, LPVOID param) {
    if (m_hWnd) return nullptr;
    className_ = className ? className : L"";
    title_ = title ? title : L"";
    style_ = style;
    exStyle_ = exStyle;
    owner_ = owner;
    SMessageLoop* loop = SMessageLoop::ForCurrentThread();
    m_hWnd = wndtable::Add(this, loop->GetImpl(), className_, title_);
    registry::Register(m_hWnd, className_, title_);
    widget_ = new HostWidget(this);
    // A popup tool window (menu, drop-down, toast, tip) never takes focus: keys reach it through
    // the loop of whoever runs it.
    if (WindowTypeForStyle(style, exStyle) == Qt::ToolTip) exStyle_ |= WS_EX_NOACTIVATE;
    // Recomputed from exStyle_, which may now carry WS_EX_NOACTIVATE; the flags below also read
    // exStyle_ rather than the caller's value.
    Qt::WindowType type = WindowTypeForStyle(style, exStyle_);
    // An owned window is a dialog of its owner: the window manager is told it belongs to it
    // (transient-for) and keeps it above it. One with its own task-bar entry stays free.
    if (type == Qt::Window && owner && !(exStyle_ & WS_EX_APPWINDOW)) type = Qt::Dialog;
    Qt::WindowFlags flags = type | Qt::FramelessWindowHint;
    if (exStyle_ & WS_EX_TOPMOST) flags |= Qt::WindowStaysOnTopHint;
    if (exStyle_ & WS_EX_NOACTIVATE) flags |= Qt::WindowDoesNotAcceptFocus;
    if (exStyle_ & WS_EX_TRANSPARENT) flags |= Qt::WindowTransparentForInput;
    widget_->setWindowFlags(flags);
    if (exStyle_ & WS_EX_NOACTIVATE) {
        widget_->setAttribute(Qt::WA_ShowWithoutActivating, true);
        widget_->setFocusPolicy(Qt::NoFocus);
    }
    if (WantsTranslucency()) widget_->setAttribute(Qt::WA_TranslucentBackground, true);
    widget_->setWindowTitle(ToQString(title_));
    // Width and height are kept at least 1.
    widget_->setGeometry(x, y, std::max(cx, 1), std::max(cy, 1));
    // A window created at (0,0) counts as unplaced, and ShowWindow centres it before its first
    // show. At (0,10) the given position is kept.
    placed_ = x != 0 || y != 0;
    ApplyTransientParent();
    // Aggregate order follows the CREATESTRUCTW layout, which lists cy, cx, y, x in that order.
    // dwExStyle is the caller's value, without the added WS_EX_NOACTIVATE.
    CREATESTRUCTW cs{param,
                     nullptr,
                     nullptr,
                     owner,
                     cy,
                     cx,
                     y,
                     x,
                     static_cast<LONG>(style),
                     title_.c_str(),
                     className_.c_str(),
                     exStyle};
    // As on Windows, -1 from WM_CREATE aborts: the window is destroyed (WM_DESTROY and
    // WM_NCDESTROY included) and null is returned.
    if (SendMessage(WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow();
        return nullptr;
    }
    if (style & WS_VISIBLE) ShowWindow(SW_SHOW);
    return m_hWnd;
}

// The base handles no message. Returning FALSE makes WndProc fall back to DefWindowProc.
BOOL CSimpleWnd::ProcessWindowMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&, DWORD) { return FALSE; }

// Each call pushes a MsgFrame on a chain through curFrame_ and saves msgHandled_, so nested sends
// do not overwrite the outer message's state. msgDepth_ counts the nesting, and DestroyWindow uses
// it to defer OnFinalMessage.
LRESULT CSimpleWnd::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
    LRESULT result = 0;
    const HWND self = m_hWnd;
    const BOOL saved = msgHandled_;
    MsgFrame frame;
    MsgFrame* const outer = curFrame_;
    curFrame_ = &frame;
    ++msgDepth_;
    msgHandled_ = TRUE;
    const BOOL handled = ProcessWindowMessage(self, msg, wp, lp, result, 0);
    msgHandled_ = saved;
    // A handler may have destroyed the window: then no default handling.
    if (!handled && self && wndtable::Local(self)) result = DefWindowProc(msg, wp, lp);
    curFrame_ = outer;
    // Suppose a WM_CLOSE handler calls DestroyWindow at depth 1. finalPending_ is set, and only
    // when this outermost WndProc brings the depth back to 0 does OnFinalMessage run.
    if (--msgDepth_ == 0 && finalPending_) {
        // Destroyed while handling a message: the last call comes once every handler has
        // returned, so a window that deletes itself there is not used after it is gone.
        finalPending_ = false;
        OnFinalMessage(finalHwnd_);  // may delete this: touch nothing after
    }
    return result;
}

// The minimal default behaviour. WM_CLOSE destroys the window, and WM_MOUSEACTIVATE follows
// WS_EX_NOACTIVATE. Every other message returns 0.
LRESULT CSimpleWnd::DefWindowProc(UINT msg, WPARAM wp, LPARAM) {
    switch (msg) {
        case WM_CLOSE:
            DestroyWindow();
            return 0;
        case WM_SYSCOMMAND:
            // The low four bits of a system command are masked off, as Windows does, before the
            // command is compared.
            switch (wp & 0xFFF0) {
                case SC_MINIMIZE:
                    ShowWindow(SW_MINIMIZE);
                    break;
                case SC_MAXIMIZE:
                    ShowWindow(SW_SHOWMAXIMIZED);
                    break;
                case SC_RESTORE:
                    ShowWindow(SW_RESTORE);
                    break;
                case SC_CLOSE:
                    SendMessage(WM_CLOSE);
                    break;
                default:
                    break;
            }
            return 0;
        case WM_MOUSEACTIVATE:
            return (exStyle_ & WS_EX_NOACTIVATE) ? MA_NOACTIVATE : MA_ACTIVATE;
        default:
            return 0;
    }
}

LRESULT CSimpleWnd::SendMessage(UINT msg, WPARAM wp, LPARAM lp) {
    // Before creation (a scale sent ahead of DoModal) the object itself takes the message.
    if (!m_hWnd) return WndProc(msg, wp, lp);
    // Otherwise the message goes through the handle-based send path, like a send from any other
    // code.
    return SendMessageToWindow(m_hWnd, msg, wp, lp);
}

BOOL CSimpleWnd::PostMessage(UINT msg, WPARAM wp, LPARAM lp) {
    return PostMessageToWindow(m_hWnd, msg, wp, lp);
}

// Returns the id on success and 0 on failure. The callback argument is ignored.
UINT_PTR CSimpleWnd::SetTimer(UINT_PTR id, UINT elapse, void*) {
    return timers::SetTimer(m_hWnd, id, elapse) ? id : 0;
}

BOOL CSimpleWnd::KillTimer(UINT_PTR id) { return timers::KillTimer(m_hWnd, id); }

// Returns whether the window was visible before the call, as Windows does. SW_SHOWNOACTIVATE sets
// WA_ShowWithoutActivating on the widget before showing it.
BOOL CSimpleWnd::ShowWindow(int cmd) {
    if (!widget_) return FALSE;
    const BOOL was = widget_->isVisible();
    // Placed before its first map, so that a window manager gets the position as the program's
    // and a desktop without one shows it there too. Popups (menus, tips, toasts) place themselves.
    if (!was && !placed_ && cmd != SW_HIDE && WindowTypeForStyle(style_, exStyle_) != Qt::ToolTip)
        CenterWindow();
    switch (cmd) {
        case SW_HIDE:
            widget_->hide();
            break;
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
            widget_->showMinimized();
            break;
        case SW_SHOWMAXIMIZED:
            widget_->showMaximized();
            break;
        case SW_RESTORE:
            widget_->showNormal();
            break;
        case SW_SHOWNOACTIVATE:
            widget_->setAttribute(Qt::WA_ShowWithoutActivating, true);
            widget_->show();
            break;
        default:
            widget_->show();
            // Shown as a window the user works in: it takes the keyboard, as on a desktop without a
            // window manager nothing else would give it.
            if (!was && !(exStyle_ & WS_EX_NOACTIVATE) && WindowTypeForStyle(style_, exStyle_) != Qt::ToolTip)
                widget_->activateWindow();
            break;
    }
    const BOOL now = widget_->isVisible();
    // Sent only on a real change: SW_SHOW on a window that is already visible sends nothing.
    if (now != was) SendMessage(WM_SHOWWINDOW, now, 0);
    return was;
}

// Only HWND_TOPMOST and HWND_NOTOPMOST change anything in z-order; other values of after are
// ignored. Changing a Qt window flag hides the widget, so a visible one is shown again. An
// explicit move marks the window placed, so ShowWindow will not centre it.
BOOL CSimpleWnd::SetWindowPos(HWND after, int x, int y, int cx, int cy, UINT flags) {
    if (!widget_) return FALSE;
    if (!(flags & SWP_NOZORDER)) {
        if (after == HWND_TOPMOST) exStyle_ |= WS_EX_TOPMOST;
        if (after == HWND_NOTOPMOST) exStyle_ &= ~static_cast<DWORD>(WS_EX_TOPMOST);
        if (after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
            const bool vis = widget_->isVisible();
            widget_->setWindowFlag(Qt::WindowStaysOnTopHint, after == HWND_TOPMOST);
            ApplyTransientParent();  // the flag change made the native window anew
            if (vis) widget_->show();
        }
    }
    if (!(flags & SWP_NOMOVE)) {
        widget_->move(x, y);
        placed_ = true;
    }
    if (!(flags & SWP_NOSIZE)) widget_->resize(std::max(cx, 1), std::max(cy, 1));
    // With SWP_NOACTIVATE the show goes through SW_SHOWNOACTIVATE, so the widget is not activated.
    if (flags & SWP_SHOWWINDOW) ShowWindow((flags & SWP_NOACTIVATE) ? SW_SHOWNOACTIVATE : SW_SHOW);
    if (flags & SWP_HIDEWINDOW) ShowWindow(SW_HIDE);
    return TRUE;
}

// The repaint flag is ignored. Position and size are always applied, and z-order is left alone.
BOOL CSimpleWnd::MoveWindow(int x, int y, int cx, int cy, BOOL) {
    return SetWindowPos(nullptr, x, y, cx, cy, SWP_NOZORDER);
}

BOOL CSimpleWnd::MoveWindow(LPCRECT r, BOOL repaint) {
    // Right and bottom become width and height: {10,20,110,70} gives a 100×50 window at (10,20).
    return r ? MoveWindow(r->left, r->top, r->right - r->left, r->bottom - r->top, repaint) : FALSE;
}

// The widget's geometry, which for this frameless top-level is its rectangle on the screen.
BOOL CSimpleWnd::GetWindowRect(LPRECT rect) const {
    if (!widget_ || !rect) return FALSE;
    const QRect g = widget_->geometry();
    *rect = FromQRect(g);
    return TRUE;
}

// Client coordinates start at 0,0, so only width and height vary.
BOOL CSimpleWnd::GetClientRect(LPRECT rect) const {
    if (!widget_ || !rect) return FALSE;
    *rect = CRect(0, 0, widget_->width(), widget_->height());
    return TRUE;
}

CRect CSimpleWnd::GetClientRect() const {
    CRect rc;
    GetClientRect(&rc);
    return rc;
}

BOOL CSimpleWnd::ClientToScreen(LPPOINT pt) const {
    if (!widget_ || !pt) return FALSE;
    const QPoint g = widget_->mapToGlobal(QPoint(pt->x, pt->y));
    *pt = {g.x(), g.y()};
    return TRUE;
}

BOOL CSimpleWnd::ClientToScreen(LPRECT rc) const {
    if (!rc) return FALSE;
    POINT a{rc->left, rc->top}, b{rc->right, rc->bottom};
    ClientToScreen(&a);
    ClientToScreen(&b);
    *rc = {a.x, a.y, b.x, b.y};
    return TRUE;
}

BOOL CSimpleWnd::ScreenToClient(LPPOINT pt) const {
    if (!widget_ || !pt) return FALSE;
    const QPoint l = widget_->mapFromGlobal(QPoint(pt->x, pt->y));
    *pt = {l.x(), l.y()};
    return TRUE;
}

// The reference window is ref if given, else the owner. Its rectangle is used only when it is
// visible and not minimised. The screen falls back from the owner's, to the one under the pointer,
// to the widget's, to the primary; 1024×768 is used only when there is no screen. PlaceWindow
// picks the origin from the size, the owner's rectangle if any, and the work area.
BOOL CSimpleWnd::CenterWindow(HWND ref) {
    if (!widget_) return FALSE;
    // The owner may be a host window or a foreign top-level widget (the sign-in window).
    const HWND over = ref ? ref : owner_;
    CSimpleWnd* refWnd = over ? wndtable::Local(over) : nullptr;
    QWidget* refWidget = refWnd ? refWnd->widget_ : TopLevelWidgetOf(over);
    std::optional<CRect> ownerRect;
    if (refWidget && refWidget->isVisible() && !refWidget->isMinimized())
        ownerRect = FromQRect(refWidget->geometry());
    // The work area of the owner's screen, else of the screen under the pointer.
    QScreen* s = refWidget && ownerRect ? refWidget->screen() : QGuiApplication::screenAt(QCursor::pos());
    if (!s) s = widget_->screen() ? widget_->screen() : QGuiApplication::primaryScreen();
    const CRect work = s ? FromQRect(s->availableGeometry()) : CRect(0, 0, 1024, 768);
    // A resizable window larger than the work area (a big layout at a high scale) is made to fit.
    if (ShrinksToFitScreen() && (widget_->width() > work.Width() || widget_->height() > work.Height()))
        widget_->resize(std::min(widget_->width(), work.Width()), std::min(widget_->height(), work.Height()));
    const CPoint at =
        PlaceWindow(CSize(widget_->width(), widget_->height()), ownerRect ? &*ownerRect : nullptr, work);
    widget_->move(at.x, at.y);
    placed_ = true;
    return TRUE;
}

// Returns FALSE with no window or when called again during its own destruction. WM_DESTROY goes
// out while the handle is still registered, so handlers can still use the window. Timers,
// drag-and-drop, the registry and the table entry are dropped afterwards.
BOOL CSimpleWnd::DestroyWindow() {
    if (!m_hWnd || destroying_) return FALSE;
    destroying_ = true;
    const HWND self = m_hWnd;
    // Taken while the handle is still in the window table.
    std::shared_ptr<LoopImpl> loop = wndtable::LoopOf(self);
    SendMessage(WM_DESTROY);
    timers::KillAllTimers(self);
    RevokeDragDrop(self);
    registry::Unregister(self);
    wndtable::Remove(self);
    if (widget_) {
        widget_->Detach();
        widget_->hide();
        widget_->deleteLater();
        widget_ = nullptr;
    }
    surface_ = nullptr;
    m_hWnd = nullptr;
    destroying_ = false;
    bool endsLoop = false;
    if (loop) {
        std::lock_guard<std::mutex> g(loop->lock);
        endsLoop = loop->mainWnd == self;
    }
    // Destroying the loop's main window ends the loop by posting a quit.
    if (endsLoop) SMessageLoop::ForCurrentThread()->PostQuitMessage(0);
    LRESULT ignored = 0;
    ++msgDepth_;
    // m_hWnd is already null here, so WM_NCDESTROY goes straight to ProcessWindowMessage with the
    // old handle. It is counted in msgDepth_ like any other handled message.
    ProcessWindowMessage(self, WM_NCDESTROY, 0, 0, ignored, 0);
    --msgDepth_;
    if (msgDepth_ > 0) {
        finalPending_ = true;  // inside a handler of this window: OnFinalMessage when it returns
        finalHwnd_ = self;
        return TRUE;
    }
    // Last: the object may delete itself here.
    OnFinalMessage(self);
    return TRUE;
}

// Needs both a handle and a live entry for it in the window table.
BOOL CSimpleWnd::IsWindow() const { return m_hWnd && wndtable::Exists(m_hWnd); }
BOOL CSimpleWnd::IsWindowVisible() const { return widget_ && widget_->isVisible(); }
BOOL CSimpleWnd::IsWindowEnabled() const { return widget_ && widget_->isEnabled(); }

// Returns the previous disabled state, as Windows does. WM_ENABLE is sent even when the state does
// not change.
BOOL CSimpleWnd::EnableWindow(BOOL enable) {
    if (!widget_) return FALSE;
    const BOOL wasDisabled = !widget_->isEnabled();
    widget_->setEnabled(enable);
    SendMessage(WM_ENABLE, enable, 0);
    return wasDisabled;
}

BOOL CSimpleWnd::IsIconic() const { return widget_ && widget_->isMinimized(); }
BOOL CSimpleWnd::IsZoomed() const { return widget_ && widget_->isMaximized(); }

// The title is updated in the widget, the window table and the registry, so FindWindowW by the new
// title finds the window.
BOOL CSimpleWnd::SetWindowText(LPCWSTR text) {
    title_ = text ? text : L"";
    if (widget_) widget_->setWindowTitle(ToQString(title_));
    if (m_hWnd) {
        wndtable::SetTitle(m_hWnd, title_);
        registry::UpdateTitle(m_hWnd, className_, title_);
    }
    return TRUE;
}

LONG CSimpleWnd::GetWindowLong(int index) const {
    // WS_VISIBLE reflects the widget's real visibility, not the stored style. Any index other than
    // the two handled returns 0.
    if (index == GWL_STYLE) return static_cast<LONG>(style_ | (IsWindowVisible() ? WS_VISIBLE : 0));
    if (index == GWL_EXSTYLE) return static_cast<LONG>(exStyle_);
    return 0;
}

LONG CSimpleWnd::SetWindowLong(int index, LONG value) {
    // The new style is only stored; the widget is not changed.
    if (index == GWL_STYLE) return static_cast<LONG>(std::exchange(style_, static_cast<DWORD>(value)));
    if (index == GWL_EXSTYLE) {
        const LONG old = static_cast<LONG>(exStyle_);
        const bool top = (static_cast<DWORD>(value) & WS_EX_TOPMOST) != 0;
        // A change of the topmost bit is applied through SetWindowPos before the value is stored;
        // any other extended-style bit is only stored. For example, adding WS_EX_TOPMOST runs
        // SetWindowPos(HWND_TOPMOST).
        if (top != ((exStyle_ & WS_EX_TOPMOST) != 0))
            SetWindowPos(top ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        exStyle_ = static_cast<DWORD>(value);
        return old;
    }
    return 0;
}

// Raises the widget, then activates it. TRUE whenever a widget exists.
BOOL CSimpleWnd::SetForegroundWindow() {
    if (!widget_) return FALSE;
    widget_->raise();
    widget_->activateWindow();
    return TRUE;
}

HWND CSimpleWnd::SetActiveWindow() {
    SetForegroundWindow();
    return m_hWnd;
}

HWND CSimpleWnd::SetFocus() {
    if (widget_) widget_->setFocus(Qt::OtherFocusReason);
    return m_hWnd;
}

// grabMouse sends every mouse event to this widget until ReleaseCapture.
HWND CSimpleWnd::SetCapture() {
    if (widget_) widget_->grabMouse();
    return m_hWnd;
}

BOOL CSimpleWnd::ReleaseCapture() {
    if (widget_) widget_->releaseMouse();
    return TRUE;
}

void CSimpleWnd::SetOwner(HWND owner) {
    owner_ = owner;
    ApplyTransientParent();
}

// An owned window stays above its owner and goes with it (minimise, workspace): its owner is its
// transient parent. A window with its own task-bar entry is left free.
void CSimpleWnd::ApplyTransientParent() {
    // A window with its own task-bar entry, or one with no widget, is left as it is.
    if (!widget_ || (exStyle_ & WS_EX_APPWINDOW)) return;
    CSimpleWnd* ownerWnd = owner_ ? wndtable::Local(owner_) : nullptr;
    QWidget* ownerWidget = ownerWnd ? ownerWnd->widget_ : TopLevelWidgetOf(owner_);
    widget_->winId();  // makes the native window, so it has a handle to tie
    if (QWindow* self = widget_->windowHandle()) {
        if (ownerWidget) ownerWidget->winId();
        // A null owner, or an owner with no widget, clears the transient parent.
        self->setTransientParent(ownerWidget ? ownerWidget->windowHandle() : nullptr);
    }
}

Qt::WindowType WindowTypeForStyle(DWORD style, DWORD exStyle) {
    // Never ORed: Qt::Tool | Qt::ToolTip is Qt::SplashScreen.
    if ((style & WS_POPUP) && (exStyle & WS_EX_TOOLWINDOW)) return Qt::ToolTip;
    if (exStyle & WS_EX_TOOLWINDOW) return Qt::Tool;
    return Qt::Window;
}

void CSimpleWnd::SetWindowAlpha(BYTE alpha) {
    // Alpha 0–255 maps to opacity 0.0–1.0: 128 gives about 0.502.
    if (widget_) widget_->setWindowOpacity(alpha / 255.0);
}

// The rectangle is in client coordinates; with none, the whole widget is repainted. update only
// schedules a paintEvent.
void CSimpleWnd::InvalidateNative(LPCRECT rect) {
    if (!widget_) return;
    if (rect)
        widget_->update(ToQRectR(*rect));
    else
        widget_->update();
}

HostWidget* NativeOf(const CSimpleWnd* wnd) { return wnd ? wnd->widget_ : nullptr; }

QWidget* NativeWidgetOf(const CSimpleWnd& wnd) { return NativeOf(&wnd); }

// The dirty area is cleared to opaque white first. WM_PAINT then goes straight to
// ProcessWindowMessage with the render target in wParam, bypassing the queue and DefWindowProc.
void CSimpleWnd::OnNativePaint(IRenderTarget* rt, const CRect& dirty) {
    rt->Clear(&dirty, RGBA(0xFF, 0xFF, 0xFF, 0xFF));
    LRESULT ignored = 0;
    ProcessWindowMessage(m_hWnd, WM_PAINT, reinterpret_cast<WPARAM>(rt), 0, ignored, 0);
}

void CSimpleWnd::OnWidgetGone() { widget_ = nullptr; }

// True for a handle in the local window table, or for a registry proxy whose window is still
// alive.
BOOL IsWindow(HWND hwnd) {
    if (!hwnd) return FALSE;
    return wndtable::Exists(hwnd) || (registry::IsProxy(hwnd) && registry::ProxyAlive(hwnd));
}

// Windows in the local table are searched first; the registry is asked only when none matches.
HWND FindWindowW(LPCWSTR className, LPCWSTR title) {
    if (HWND local = wndtable::Find(className, title)) return local;
    return registry::FindRemote(className, title);
}

// Only windows of the calling thread are searched. If the active Qt window belongs to none of
// them, the result is null.
HWND GetActiveWindow() {
    QWidget* w = QApplication::activeWindow();
    if (!w) return nullptr;
    for (HWND h : wndtable::OnThread(std::this_thread::get_id()))
        if (CSimpleWnd* s = wndtable::Local(h); s && NativeWidgetOf(*s) == w) return h;
    return nullptr;
}

// Only Ctrl, Shift, Alt and the left and right mouse buttons are reported; every other code gives
// 0. A key that is down sets only the high bit 0x8000; no toggle bit is ever set.
SHORT GetKeyState(int vk) {
    // A display is asked directly; without one (offscreen) only the toolkit's own record knows.
    static const bool offscreen = QGuiApplication::platformName() == QLatin1String("offscreen");
    const Qt::KeyboardModifiers tracked =
        Qt::KeyboardModifiers::fromInt(static_cast<int>(g_modifiers.load()));
    // With a display, a modifier counts as down if either the platform query or the recorded state
    // says so.
    const Qt::KeyboardModifiers m =
        offscreen ? tracked : (QGuiApplication::queryKeyboardModifiers() | tracked);
    // Button state is Qt's last known one for the application, whatever the platform.
    const Qt::MouseButtons b = QGuiApplication::mouseButtons();
    bool down = false;
    switch (vk) {
        case VK_CONTROL:
            down = m & Qt::ControlModifier;
            break;
        case VK_SHIFT:
            down = m & Qt::ShiftModifier;
            break;
        case VK_MENU:
            down = m & Qt::AltModifier;
            break;
        case VK_LBUTTON:
            down = b & Qt::LeftButton;
            break;
        case VK_RBUTTON:
            down = b & Qt::RightButton;
            break;
        default:
            break;
    }
    return down ? static_cast<SHORT>(0x8000) : 0;
}

// The same answer as GetKeyState.
SHORT GetAsyncKeyState(int vk) { return GetKeyState(vk); }

namespace {
// Per thread: the window that SetCursor changes, set through NoteCursorWindow. The initial cursor
// value is the same default handle that LoadCursorW returns for unknown ids.
thread_local HWND t_cursorWnd = nullptr;
thread_local HCURSOR t_cursor = reinterpret_cast<HCURSOR>(std::uintptr_t{32512});
}  // namespace

// A cursor handle is just the id value, and the module argument is ignored. Only the four ids that
// SetCursor maps to shapes are kept; any other id yields the default handle.
HCURSOR LoadCursorW(HINSTANCE, LPCWSTR id) {
    const auto v = reinterpret_cast<std::uintptr_t>(id);
    switch (v) {
        case 32513:
        case 32514:
        case 32646:
        case 32649:
            return reinterpret_cast<HCURSOR>(v);
        default:
            return reinterpret_cast<HCURSOR>(std::uintptr_t{32512});
    }
}

// Records the cursor and returns the previous one. If no window has been noted, or it has no
// widget, only the record changes. An unknown handle gives the arrow, and the shape is set only
// when it differs from the widget's current one.
HCURSOR SetCursor(HCURSOR cursor) {
    const HCURSOR old = t_cursor;
    t_cursor = cursor;
    CSimpleWnd* w = t_cursorWnd ? wndtable::Local(t_cursorWnd) : nullptr;
    QWidget* q = w ? NativeWidgetOf(*w) : nullptr;
    if (!q) return old;
    Qt::CursorShape shape = Qt::ArrowCursor;
    switch (reinterpret_cast<std::uintptr_t>(cursor)) {
        case 32513:
            shape = Qt::IBeamCursor;
            break;
        case 32514:
            shape = Qt::WaitCursor;
            break;
        case 32646:
            shape = Qt::SizeAllCursor;
            break;
        case 32649:
            shape = Qt::PointingHandCursor;
            break;
        default:
            break;
    }
    if (q->cursor().shape() != shape) q->setCursor(shape);
    return old;
}

void NoteCursorWindow(HWND hwnd) { t_cursorWnd = hwnd; }

// The pointer position in screen coordinates; FALSE only for a null pointer.
BOOL GetCursorPos(LPPOINT pt) {
    if (!pt) return FALSE;
    const QPoint p = QCursor::pos();
    *pt = {p.x(), p.y()};
    return TRUE;
}

}  // namespace SOUI
