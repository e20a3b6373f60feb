// Events: the argument records, subscribers and the per-widget event set.
// Firing (SWindow::FireEvent): the sender's subscribers first, then, unless one of them cleared
// bubbleUp, the owner or the container (a host's _HandleEvent). Events run on the UI thread.
#pragma once

#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "toolkit/core/souicore.h"

namespace SOUI {

class SObject;

enum : int {
    EVT_STATECHANGED = 8106,
    EVT_KEYDOWN = 8200,
    EVT_MOUSE_HOVER = 9000,
    EVT_MOUSE_LEAVE = 9001,
    EVT_CMD = 10000,
    EVT_ITEMPANEL_CLICK = 10007,
    EVT_TAB_SELCHANGED = 11001,
    EVT_LB_SELCHANGED = 12001,
    EVT_RE_NOTIFY = 16000,
    EVT_SLIDER_POS = 17000,
    EVT_HEADER_CLICK = 18000,
    EVT_HEADER_ITEMCHANGING = 18001,
    EVT_HEADER_ITEMCHANGED = 18002,
    EVT_HEADER_ITEMSWAP = 18003,
    EVT_CB_SELCHANGE = 19000,
    EVT_CALENDAREX_CHANGED = 20002,
    EVT_DATETIME_CHANGED = 20003,
};

struct EventArgs {
    explicit EventArgs(SObject* sender);
    virtual ~EventArgs() = default;
    virtual int GetID() const = 0;
    virtual LPCWSTR GetName() const = 0;

    SObject* sender;
    int idFrom;        // sender's id
    LPCWSTR nameFrom;  // sender's name (valid while the sender lives)
    BOOL bubbleUp = TRUE;
    UINT handled = 0;  // subscribers that ran
};

template <class T>
struct TplEventArgs : EventArgs {
    explicit TplEventArgs(SObject* sender) : EventArgs(sender) {}
    int GetID() const override { return T::EventID; }
    LPCWSTR GetName() const override { return T::EventName(); }
};

#define SEVENT_DECL_(cls, id, name)             \
    static constexpr int EventID = id;          \
    static LPCWSTR EventName() { return name; } \
    explicit cls(SObject* s) : TplEventArgs<cls>(s) {}

struct EventSwndStateChanged : TplEventArgs<EventSwndStateChanged> {
    SEVENT_DECL_(EventSwndStateChanged, EVT_STATECHANGED, L"on_state_changed")
    DWORD dwOldState = 0;
    DWORD dwNewState = 0;
    bool CheckState(DWORD mask) const { return ((dwOldState & mask) != (dwNewState & mask)); }
};
struct EventKeyDown : TplEventArgs<EventKeyDown> {
    SEVENT_DECL_(EventKeyDown, EVT_KEYDOWN, L"on_key_down")
    UINT nChar = 0;
    UINT nFlags = 0;
    bool bCancel = false;
};
struct EventSwndMouseHover : TplEventArgs<EventSwndMouseHover> {
    SEVENT_DECL_(EventSwndMouseHover, EVT_MOUSE_HOVER, L"on_mouse_hover")
};
struct EventSwndMouseLeave : TplEventArgs<EventSwndMouseLeave> {
    SEVENT_DECL_(EventSwndMouseLeave, EVT_MOUSE_LEAVE, L"on_mouse_leave")
};
struct EventCmd : TplEventArgs<EventCmd> {
    SEVENT_DECL_(EventCmd, EVT_CMD, L"on_command")
};
struct EventItemPanelClick : TplEventArgs<EventItemPanelClick> {
    SEVENT_DECL_(EventItemPanelClick, EVT_ITEMPANEL_CLICK, L"on_itempanel_click")
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};
struct EventTabSelChanged : TplEventArgs<EventTabSelChanged> {
    SEVENT_DECL_(EventTabSelChanged, EVT_TAB_SELCHANGED, L"on_tab_sel_changed")
    UINT uOldSel = 0;
    UINT uNewSel = 0;
};
struct EventLBSelChanged : TplEventArgs<EventLBSelChanged> {
    SEVENT_DECL_(EventLBSelChanged, EVT_LB_SELCHANGED, L"on_listbox_sel_changed")
    int nOldSel = -1;
    int nNewSel = -1;
};
struct EventRENotify : TplEventArgs<EventRENotify> {
    SEVENT_DECL_(EventRENotify, EVT_RE_NOTIFY, L"on_richedit_notify")
    DWORD iNotify = 0;
    void* pv = nullptr;
};
struct EventSliderPos : TplEventArgs<EventSliderPos> {
    SEVENT_DECL_(EventSliderPos, EVT_SLIDER_POS, L"on_slider_pos")
    int nPos = 0;
};
struct EventCBSelChange : TplEventArgs<EventCBSelChange> {
    SEVENT_DECL_(EventCBSelChange, EVT_CB_SELCHANGE, L"on_combobox_sel_change")
    int nCurSel = -1;
};
// A calendar day chosen (SCalendarEx::SetDate with notify, or the program's calendar on a click).
struct EventCalendarExChanged : TplEventArgs<EventCalendarExChanged> {
    SEVENT_DECL_(EventCalendarExChanged, EVT_CALENDAREX_CHANGED, L"on_calendarex_changed")
    WORD iNewDay = 0;
    WORD iNewMonth = 0;
    WORD iNewYear = 0;
    int nBtnType = -1;  // hit code of the chosen cell (0-41 a day, 42 the today line)
};
struct EventDateTimeChanged : TplEventArgs<EventDateTimeChanged> {
    SEVENT_DECL_(EventDateTimeChanged, EVT_DATETIME_CHANGED, L"on_datetime_changed")
    SYSTEMTIME newTime{};
};
struct EventHeaderClick : TplEventArgs<EventHeaderClick> {
    SEVENT_DECL_(EventHeaderClick, EVT_HEADER_CLICK, L"on_header_click")
    int iItem = -1;
};
struct EventHeaderItemChanging : TplEventArgs<EventHeaderItemChanging> {
    SEVENT_DECL_(EventHeaderItemChanging, EVT_HEADER_ITEMCHANGING, L"on_header_item_changing")
    int iItem = -1;
    int nWidth = 0;
};
struct EventHeaderItemChanged : TplEventArgs<EventHeaderItemChanged> {
    SEVENT_DECL_(EventHeaderItemChanged, EVT_HEADER_ITEMCHANGED, L"on_header_item_changed")
    int iItem = -1;
    int nWidth = 0;
};
struct EventHeaderItemSwap : TplEventArgs<EventHeaderItemSwap> {
    SEVENT_DECL_(EventHeaderItemSwap, EVT_HEADER_ITEMSWAP, L"on_header_item_swap")
    int iOldIndex = -1;
    int iNewIndex = -1;
};

#define EVENTID(cls) (cls::EventID)

// A callable that handles an event; made from a member function and its object, or any
// callable. Returns true when it handled the event.
class Subscriber {
public:
    template <class C>
    Subscriber(bool (C::*fn)(EventArgs*), C* obj)
        : fn_([fn, obj](EventArgs* e) { return (obj->*fn)(e); }), obj_(obj) {
        static_assert(sizeof(fn) <= sizeof(key_));
        std::memcpy(key_, &fn, sizeof(fn));
    }
    Subscriber(bool (*fn)(EventArgs*)) : fn_(fn), obj_(reinterpret_cast<void*>(fn)) {}  // NOLINT
    // A callable without identity: it cannot be unsubscribed one by one.
    explicit Subscriber(std::function<bool(EventArgs*)> fn) : fn_(std::move(fn)) {}

    bool operator()(EventArgs* e) const { return fn_ ? fn_(e) : false; }
    bool SameAs(const Subscriber& o) const {
        return obj_ && obj_ == o.obj_ && std::memcmp(key_, o.key_, sizeof(key_)) == 0;
    }

private:
    std::function<bool(EventArgs*)> fn_;
    void* obj_ = nullptr;
    unsigned char key_[16] = {0};
};

class SEventSet {
public:
    void addEvent(int id) { events_[id]; }
    void removeEvent(int id) { events_.erase(id); }
    bool isEventPresent(int id) const { return events_.count(id) != 0; }
    // Subscribing to an id that was never added adds it.
    bool subscribeEvent(int id, const Subscriber& s);
    template <class E, class C>
    bool subscribeEvent(bool (C::*fn)(EventArgs*), C* obj) {
        return subscribeEvent(E::EventID, Subscriber(fn, obj));
    }
    bool unsubscribeEvent(int id, const Subscriber& s);
    void setMutedState(bool muted) { muted_ = muted; }
    bool isMuted() const { return muted_; }
    // Runs the subscribers of the event's id on a copy of the list (a subscriber may change it).
    void FireEvent(EventArgs& e);

private:
    std::map<int, std::vector<Subscriber>> events_;
    bool muted_ = false;
};

}  // namespace SOUI
