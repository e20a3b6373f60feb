// SDateTimePicker: the date field, its drop button and the calendar it drops down.
#include "toolkit/ui/calendar.h"

#include <algorithm>

#include "toolkit/ui/app.h"
#include "toolkit/ui/desktop.h"

namespace SOUI {
namespace {
constexpr COLORREF kPickerTextColor = RGBA(0x33, 0x33, 0x33, 0xFF);
}  // namespace

// The initial value is today at midnight, so with timeEnable the text shows 00:00:00.
SDateTimePicker::SDateTimePicker() {
    focusable_ = true;
    GetLocalTime(&sysTime_);
    sysTime_.wHour = sysTime_.wMinute = sysTime_.wSecond = sysTime_.wMilliseconds = 0;
}

SDateTimePicker::~SDateTimePicker() {
    // A drop-down still open would call back into a gone owner.
    if (dropDown_) dropDown_->EndDropDown(IDCANCEL);
    // A calendar that is a child, of the picker or of a drop-down root, is not deleted here.
    if (calendar_ && !calendar_->GetParent()) delete calendar_;
}

BOOL SDateTimePicker::IsConsumedChild(const char* tag) const {
    return strcmp(tag, "calstyle") == 0 || SWindow::IsConsumedChild(tag);
}

BOOL SDateTimePicker::CreateChildren(pugi::xml_node node) {
    SWindow::CreateChildren(node);
    SApplication* app = SApplication::GetInstance();
    SWindow* w = app ? app->CreateWindowByName(CalendarClassName()) : nullptr;
    // Without the calendar class the picker has nothing to drop down, and creation reports
    // failure.
    if (!w) return FALSE;
    auto* cal = static_cast<SCalendarEx*>(w);
    InsertChild(cal);
    // A framed white sheet unless "calstyle" says otherwise.
    cal->SetAttribute(L"ncSkin", L"_skin.sys.edit", TRUE);
    cal->SetAttribute(L"margin", L"1,1,1,1", TRUE);
    cal->SetAttribute(L"colorBkgnd", L"#FFFFFF", TRUE);
    if (pugi::xml_node style = node.child("calstyle")) cal->InitFromXml(style);
    // The "pos" is set after "calstyle", so the calendar always fills the drop-down's root.
    cal->SetAttribute(L"pos", L"0,0,-0,-0", TRUE);
    AttachCalendar(cal);
    return TRUE;
}

void SDateTimePicker::AttachCalendar(SCalendarEx* calendar) {
    calendar_ = calendar;
    calendar_->SetOwner(this);
    calendar_->SetVisible(FALSE);
    calendar_->GetEventSet()->subscribeEvent(EVT_CALENDAREX_CHANGED,
                                             Subscriber(&SDateTimePicker::OnCalendarChanged, this));
    calendar_->GetEventSet()->subscribeEvent(EVT_CMD, Subscriber(&SDateTimePicker::OnCalendarCmd, this));
}

bool SDateTimePicker::OnCalendarChanged(EventArgs* e) {
    auto* ev = static_cast<EventCalendarExChanged*>(e);
    // Only the date changes; the hour, minute and second are kept. The weekday is recomputed.
    sysTime_.wYear = ev->iNewYear;
    sysTime_.wMonth = ev->iNewMonth;
    sysTime_.wDay = ev->iNewDay;
    sysTime_.wDayOfWeek = static_cast<WORD>(SCalendarEx::DayOfWeek(ev->iNewYear, ev->iNewMonth, ev->iNewDay));
    Invalidate();
    EventDateTimeChanged changed(this);
    changed.newTime = sysTime_;
    // The event fires on each calendar change, while the drop-down is still open.
    FireEvent(changed);
    return true;
}

bool SDateTimePicker::OnCalendarCmd(EventArgs*) {
    // The date was already taken by OnCalendarChanged, so closing is all that is left.
    CloseUp();
    return true;
}

void SDateTimePicker::SetTime(const SYSTEMTIME& time) {
    // No event fires and the calendar is not updated; it gets the date on the next drop-down.
    sysTime_ = time;
    Invalidate();
}

void SDateTimePicker::CloseUp() {
    // IDOK here has no effect on the date, since OnDestroyDropDown does not read the exit code.
    if (dropDown_) dropDown_->EndDropDown(IDOK);
}

SStringW SDateTimePicker::GetWindowText(BOOL) const {
    SStringW text;
    // The year is four digits zero-padded and the other fields two digits; the time part is added
    // only with timeEnable_.
    if (timeEnable_)
        text.Format(L"%04d-%02d-%02d %02d:%02d:%02d", sysTime_.wYear, sysTime_.wMonth, sysTime_.wDay,
                    sysTime_.wHour, sysTime_.wMinute, sysTime_.wSecond);
    else
        text.Format(L"%04d-%02d-%02d", sysTime_.wYear, sysTime_.wMonth, sysTime_.wDay);
    return text;
}

ISkinObj* SDateTimePicker::DropButton() const {
    return btnSkin_ ? btnSkin_.get() : GETBUILTINSKIN(SKIN_SYS_DROPBTN, GetScale());
}

CRect SDateTimePicker::DropButtonRect() const {
    return SDropDownWnd::DropButtonRectIn(GetClientRect(), DropButton());
}

SIZE SDateTimePicker::GetDesiredSize(int wid, int hei) {
    SIZE sz = SWindow::GetDesiredSize(wid, hei);
    const int scale = GetScale();
    sz.cx += DropButtonRect().Width() + 16 * scale / 100;
    // Example at scale 100: a base height of 20 becomes max(28, 28) = 28, and 30 becomes 38.
    sz.cy = std::max<LONG>(sz.cy + 8 * scale / 100, 28 * scale / 100);
    return sz;
}

BOOL SDateTimePicker::OnEraseBkgnd(IRenderTarget* rt) {
    // Without a frame of its own the picker wears the system combo-box frame (open: state 2).
    if (!ncSkin_ && !bkgndSkin_ && style_.colorBkgnd == CR_INVALID)
        if (ISkinObj* frame = GETBUILTINSKIN(SKIN_SYS_COMBO, GetScale())) {
            const DWORD st = GetDrawState();
            const DWORD s =
                (st & WndState_Disable) ? WndState_Disable : (st & WndState_Hover) | dropBtnState_;
            frame->Draw(rt, rect_, s, static_cast<BYTE>(alpha_));
            return TRUE;
        }
    return SWindow::OnEraseBkgnd(rt);
}

void SDateTimePicker::OnPaint(IRenderTarget* rt) {
    SPainter painter;
    BeforePaint(rt, painter);
    if (style_.colorText[0] == CR_INVALID && !IsDisabled(TRUE)) rt->SetTextColor(kPickerTextColor);
    CRect text = GetClientRect();
    const int pad = 8 * GetScale() / 100;
    text.left += pad;
    text.right = DropButtonRect().left;
    const SStringW s = GetWindowText();
    rt->DrawText(s, s.GetLength(), &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    if (ISkinObj* b = DropButton()) {
        const DWORD st = IsDisabled(TRUE) ? WndState_Disable : (state_ & WndState_Hover) | dropBtnState_;
        b->Draw(rt, DropButtonRect(), st, static_cast<BYTE>(alpha_));
    }
    AfterPaint(rt, painter);
}

CRect SDateTimePicker::GetDropDownRect() const {
    const int width = dropWidth_.toPixelSize(GetScale());
    // The height is the calendar's desired height at that width, or a square without a calendar.
    const int height = calendar_ ? calendar_->GetDesiredSize(width, -1).cy : width;
    return SDropDownWnd::CalcPopupRect(SDropDownWnd::ScreenRectOf(this), width, height);
}

void SDateTimePicker::DropDown() {
    // Nothing happens while open, without a calendar or before the picker is in a container.
    if (dropDown_ || !calendar_ || !container_) return;
    dropDown_ = new SDropDownWnd(this);
    const CRect rc = GetDropDownRect();
    if (!dropDown_->Create(&rc, 0, WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST)) {
        delete dropDown_;
        dropDown_ = nullptr;
    }
}

void SDateTimePicker::OnLButtonDown(UINT, CPoint) {
    if (IsFocusable()) SetFocus();
    // A press while open does nothing more. Otherwise any partly typed date-part input is reset
    // before dropping.
    if (dropBtnState_ == WndState_PushDown) return;
    charCount_ = 0;
    selDatePart_ = eDT_NULL;
    Invalidate();
    DropDown();
}

void SDateTimePicker::OnLButtonUp(UINT, CPoint) {}

void SDateTimePicker::OnCreateDropDown(SDropDownWnd* dropDown) {
    // The pushed state is set before the repaint, so the open look shows at once.
    dropBtnState_ = WndState_PushDown;
    Invalidate();
    if (!calendar_) return;
    // The calendar is set to the picker's date before it moves into the drop-down root and takes
    // that window's scale, focus and layout.
    calendar_->SetDate(sysTime_.wYear, sysTime_.wMonth, sysTime_.wDay, -1, false);
    RemoveChild(calendar_);
    dropDown->GetRoot()->InsertChild(calendar_);
    calendar_->SDispatchMessage(UM_SETSCALE, static_cast<WPARAM>(dropDown->GetScale()));
    calendar_->SetVisible(TRUE);
    calendar_->SetFocus();
    calendar_->RequestRelayout();
}

void SDateTimePicker::OnDestroyDropDown(SDropDownWnd* dropDown) {
    if (calendar_ && calendar_->GetParent() == dropDown->GetRoot()) {
        dropDown->GetRoot()->RemoveChild(calendar_);
        calendar_->SetVisible(FALSE);
        // The picker keeps the calendar hidden as its own child, ready for the next DropDown.
        InsertChild(calendar_);  // back in the picker, hidden, with the picker's container
    }
    dropDown_ = nullptr;
    dropBtnState_ = WndState_Normal;
    Invalidate();
}

void SDateTimePicker::OnDestroy() {
    // Closing first runs OnDestroyDropDown, which moves the calendar back before the base destroys
    // the children.
    CloseUp();
    SWindow::OnDestroy();
}

void SDateTimePicker::OnScaleChanged(int scale) {
    SWindow::OnScaleChanged(scale);
    // Only a btnSkin from the attribute is rescaled; the built-in button is looked up per use.
    if (btnSkin_) btnSkin_ = SSkinPoolMgr::Instance().GetScaleSkin(btnSkin_, scale);
}

}  // namespace SOUI
