// Message maps of host and plain windows: BEGIN_MSG_MAP_EX(cls) ... END_MSG_MAP() produce
// ProcessWindowMessage. Each handler runs with the handled flag set; SetMsgHandled(FALSE) lets the
// message go on down the map (and the chained maps).
#pragma once

#include "toolkit/core/geometry.h"

// Opens two members: ProcessWindowMessage saves the handled flag, runs the map and restores the
// flag, so a handler's SetMsgHandled in this map, or in a map chained from it, does not change the
// flag seen by the caller. ProcessMsgMap_<class> is left open for the entries and closed by
// END_MSG_MAP; the void casts keep maps whose entries read no parameter free of warnings.
#define BEGIN_MSG_MAP_EX(theClass)                                                                      \
public:                                                                                                 \
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,     \
                              DWORD dwMsgMapID = 0) override {                                          \
        const BOOL oldHandled_ = this->IsMsgHandled();                                                  \
        const BOOL ret_ = ProcessMsgMap_##theClass(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);    \
        this->SetMsgHandled(oldHandled_);                                                               \
        return ret_;                                                                                    \
    }                                                                                                   \
    BOOL ProcessMsgMap_##theClass(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult, \
                                  DWORD dwMsgMapID) {                                                   \
        (void)hWnd;                                                                                     \
        (void)dwMsgMapID;                                                                               \
        (void)wParam;                                                                                   \
        (void)lParam;

// Each entry sets the flag to handled before calling, and returns TRUE only if the handler left it
// set; a handler that clears it falls through to later entries and chained maps, which may
// overwrite the lResult it wrote.
#define MSG_MAP_ENTRY_(cond, call)             \
    if (cond) {                                \
        this->SetMsgHandled(TRUE);             \
        call;                                  \
        if (this->IsMsgHandled()) return TRUE; \
    }

// The handler's return value becomes lResult.
#define MSG_WM_CREATE(func)           \
    MSG_MAP_ENTRY_(uMsg == WM_CREATE, \
                   lResult = static_cast<LRESULT>(func(reinterpret_cast<LPCREATESTRUCT>(lParam))))
#define MSG_WM_INITDIALOG(func)           \
    MSG_MAP_ENTRY_(uMsg == WM_INITDIALOG, \
                   lResult = static_cast<LRESULT>(func(reinterpret_cast<HWND>(wParam), lParam)))
// Close and destroy handlers return nothing; lResult is set to 0.
#define MSG_WM_CLOSE(func) MSG_MAP_ENTRY_(uMsg == WM_CLOSE, (func(), lResult = 0))
#define MSG_WM_DESTROY(func) MSG_MAP_ENTRY_(uMsg == WM_DESTROY, (func(), lResult = 0))
// Width and height are unsigned halves of lParam: 0x01E00280 gives CSize(640, 480).
#define MSG_WM_SIZE(func) \
    MSG_MAP_ENTRY_(       \
        uMsg == WM_SIZE,  \
        (func(static_cast<UINT>(wParam), ::SOUI::CSize(LOWORD(lParam), HIWORD(lParam))), lResult = 0))
// The halves are cast to short so a position left of or above the origin survives: LOWORD 0xFFF6
// gives x = -10.
#define MSG_WM_MOVE(func)                                                                              \
    MSG_MAP_ENTRY_(                                                                                    \
        uMsg == WM_MOVE,                                                                               \
        (func(::SOUI::CPoint(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)))), \
         lResult = 0))
#define MSG_WM_SHOWWINDOW(func)           \
    MSG_MAP_ENTRY_(uMsg == WM_SHOWWINDOW, \
                   (func(static_cast<BOOL>(wParam), static_cast<int>(lParam)), lResult = 0))
#define MSG_WM_ERASEBKGND(func) \
    MSG_MAP_ENTRY_(uMsg == WM_ERASEBKGND, lResult = static_cast<LRESULT>(func(reinterpret_cast<HDC>(wParam))))
#define MSG_WM_TIMER(func) \
    MSG_MAP_ENTRY_(uMsg == WM_TIMER, (func(static_cast<UINT_PTR>(wParam)), lResult = 0))
#define MSG_WM_KILLFOCUS(func) \
    MSG_MAP_ENTRY_(uMsg == WM_KILLFOCUS, (func(reinterpret_cast<HWND>(wParam)), lResult = 0))
// Low 16 bits of lParam are the repeat count, high 16 bits the flags: 0x001C0001 gives count 1,
// flags 0x1C.
#define MSG_WM_KEYDOWN(func)                                                                                \
    MSG_MAP_ENTRY_(uMsg == WM_KEYDOWN, (func(static_cast<UINT>(wParam), static_cast<UINT>(lParam & 0xFFFF), \
                                             static_cast<UINT>((lParam & 0xFFFF0000) >> 16)),               \
                                        lResult = 0))
#define MSG_WM_SYSCOMMAND(func)                                                                          \
    MSG_MAP_ENTRY_(uMsg == WM_SYSCOMMAND,                                                                \
                   (func(static_cast<UINT>(wParam), ::SOUI::CPoint(static_cast<short>(LOWORD(lParam)),   \
                                                                   static_cast<short>(HIWORD(lParam)))), \
                    lResult = 0))
// The handler gets (notification code from HIWORD, id from LOWORD, control from lParam); SMenu
// sends MAKEWPARAM(id, 0), so a menu pick arrives with code 0.
#define MSG_WM_COMMAND(func)                                                                  \
    MSG_MAP_ENTRY_(uMsg == WM_COMMAND,                                                        \
                   (func(static_cast<UINT>(HIWORD(wParam)), static_cast<int>(LOWORD(wParam)), \
                         reinterpret_cast<HWND>(lParam)),                                     \
                    lResult = 0))
#define MSG_WM_COPYDATA(func)                      \
    MSG_MAP_ENTRY_(uMsg == WM_COPYDATA,            \
                   lResult = static_cast<LRESULT>( \
                       func(reinterpret_cast<HWND>(wParam), reinterpret_cast<PCOPYDATASTRUCT>(lParam))))
// The handler returns lResult itself; the range form matches both ends inclusive.
#define MESSAGE_HANDLER_EX(msg, func) MSG_MAP_ENTRY_(uMsg == (msg), lResult = func(uMsg, wParam, lParam))
#define MESSAGE_RANGE_HANDLER_EX(msgFirst, msgLast, func) \
    MSG_MAP_ENTRY_(uMsg >= (msgFirst) && uMsg <= (msgLast), lResult = func(uMsg, wParam, lParam))
// A qualified call, so it runs that class's own ProcessWindowMessage (with its flag save and
// restore and map id 0) rather than the most-derived override; TRUE from it ends this map.
#define CHAIN_MSG_MAP(theChainClass)                                                               \
    {                                                                                              \
        if (theChainClass::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult)) return TRUE; \
    }
// The same through a member object's map.
#define CHAIN_MSG_MAP_MEMBER(theChainMember)                                                         \
    {                                                                                                \
        if ((theChainMember).ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult)) return TRUE; \
    }
// Expands to nothing.
#define REFLECT_NOTIFICATIONS_EX()
// Messages no entry handled return FALSE, and the brace closes ProcessMsgMap_<class>.
#define END_MSG_MAP() \
    return FALSE;     \
    }

// Widget message maps (SOUI_MSG_MAP_BEGIN ... SOUI_MSG_MAP_END): unhandled messages go to the base.
#define SOUI_MSG_MAP_BEGIN()                                                                      \
public:                                                                                           \
    BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override { \
        (void)wParam;                                                                             \
        (void)lParam;

// wParam carries an IRenderTarget pointer, not a device context.
#define MSG_WM_PAINT_EX(func) \
    MSG_MAP_ENTRY_(uMsg == WM_PAINT, (func(reinterpret_cast<::SOUI::IRenderTarget*>(wParam)), lResult = 0))
// Mouse entries pass the key flags from wParam and a signed point from lParam.
#define SWND_MOUSE_ENTRY_(msg, func)                                                                     \
    MSG_MAP_ENTRY_(uMsg == (msg),                                                                        \
                   (func(static_cast<UINT>(wParam), ::SOUI::CPoint(static_cast<short>(LOWORD(lParam)),   \
                                                                   static_cast<short>(HIWORD(lParam)))), \
                    lResult = 0))
#define MSG_WM_LBUTTONDOWN(func) SWND_MOUSE_ENTRY_(WM_LBUTTONDOWN, func)
#define MSG_WM_LBUTTONUP(func) SWND_MOUSE_ENTRY_(WM_LBUTTONUP, func)
#define MSG_WM_LBUTTONDBLCLK(func) SWND_MOUSE_ENTRY_(WM_LBUTTONDBLCLK, func)
#define MSG_WM_RBUTTONDOWN(func) SWND_MOUSE_ENTRY_(WM_RBUTTONDOWN, func)
#define MSG_WM_RBUTTONUP(func) SWND_MOUSE_ENTRY_(WM_RBUTTONUP, func)
#define MSG_WM_MOUSEMOVE(func) SWND_MOUSE_ENTRY_(WM_MOUSEMOVE, func)
#define MSG_WM_MOUSEHOVER(func) SWND_MOUSE_ENTRY_(WM_MOUSEHOVER, func)
// Mouse leave carries no arguments.
#define MSG_WM_MOUSELEAVE(func) MSG_MAP_ENTRY_(uMsg == WM_MOUSELEAVE, (func(), lResult = 0))
// LOWORD of wParam is the key flags, HIWORD the signed delta: 0xFF88 gives -120. The handler's
// return becomes lResult.
#define MSG_WM_MOUSEWHEEL(func)                                                         \
    MSG_MAP_ENTRY_(                                                                     \
        uMsg == WM_MOUSEWHEEL,                                                          \
        lResult = static_cast<LRESULT>(                                                 \
            func(static_cast<UINT>(LOWORD(wParam)), static_cast<short>(HIWORD(wParam)), \
                 ::SOUI::CPoint(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))))))
#define MSG_WM_CHAR(func)                                                                                \
    MSG_MAP_ENTRY_(uMsg == WM_CHAR, (func(static_cast<UINT>(wParam), static_cast<UINT>(lParam & 0xFFFF), \
                                          static_cast<UINT>((lParam & 0xFFFF0000) >> 16)),               \
                                     lResult = 0))
#define MSG_WM_KEYUP(func)                                                                                \
    MSG_MAP_ENTRY_(uMsg == WM_KEYUP, (func(static_cast<UINT>(wParam), static_cast<UINT>(lParam & 0xFFFF), \
                                           static_cast<UINT>((lParam & 0xFFFF0000) >> 16)),               \
                                      lResult = 0))
// Widget focus messages carry an SWND in wParam, not an HWND as in host maps.
#define MSG_WM_SETFOCUS_EX(func) \
    MSG_MAP_ENTRY_(uMsg == WM_SETFOCUS, (func(static_cast<::SOUI::SWND>(wParam)), lResult = 0))
#define MSG_WM_KILLFOCUS_EX(func) \
    MSG_MAP_ENTRY_(uMsg == WM_KILLFOCUS, (func(static_cast<::SOUI::SWND>(wParam)), lResult = 0))
// The cursor point is read from lParam, and the handler's return becomes lResult.
#define MSG_WM_SETCURSOR_EX(func)                                                                         \
    MSG_MAP_ENTRY_(uMsg == WM_SETCURSOR,                                                                  \
                   lResult = static_cast<LRESULT>(func(::SOUI::CPoint(static_cast<short>(LOWORD(lParam)), \
                                                                      static_cast<short>(HIWORD(lParam))))))
// The new scale arrives in wParam.
#define MSG_UM_SETSCALE(func) \
    MSG_MAP_ENTRY_(uMsg == UM_SETSCALE, (func(static_cast<int>(wParam)), lResult = 0))
// Unmatched messages, and those whose handler cleared the flag, go to BaseClass_, which each class
// using this map must name; unlike BEGIN_MSG_MAP_EX, the handled flag is not saved or restored
// here.
#define SOUI_MSG_MAP_END()                                                \
    return BaseClass_::ProcessSwndMessage(uMsg, wParam, lParam, lResult); \
    }
