#include "uicontrol/message_box_ex.h"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

#include "toolkit/ui/controls.h"
#include "toolkit/ui/desktop.h"

namespace SOUI {
namespace {

// The box being shown: one request for the whole program, overwritten by each call and read while
// the dialog initialises.
struct Request {
    SStringW text;
    SStringW caption;
    bool hasCaption = false;
    UINT type = MB_OK;
    SStringW iconSkin;
    SStringW buttons[3];
};

Request& CurrentRequest() {
    static Request request;
    return request;
}

// The unattended answer, when VEMRA_AUTO_MESSAGEBOX asks for one.
std::optional<int> AutomaticAnswer(LPCWSTR text, LPCWSTR caption) {
    const char* automatic = std::getenv("VEMRA_AUTO_MESSAGEBOX");
    if (!automatic || !*automatic) return std::nullopt;
    const std::string line = "MESSAGEBOX " + std::string(S_CW2A(caption ? caption : L"", CP_UTF8)) + ": " +
                             std::string(S_CW2A(text ? text : L"", CP_UTF8)) + "\n";
    // One write keeps the line whole beside other threads' output.
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
    int code = IDOK;
    std::from_chars(automatic, automatic + std::strlen(automatic), code);
    return code;
}

}  // namespace

int SMessageBoxEx(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type, int scale, LPCWSTR iconSkin,
                  LPCWSTR button1Text, LPCWSTR button2Text, LPCWSTR button3Text) {
    if (std::optional<int> answer = AutomaticAnswer(text, caption)) return *answer;
    if (std::optional<INT_PTR> scripted = modal_hooks::AnswerFor(L"SYS_XML_MSGBOX"))
        return static_cast<int>(*scripted);
    SApplication* app = SApplication::GetInstance();
    if (!app || !app->GetMsgTemplate()) return MessageBoxW(owner, text, caption, type);

    Request& r = CurrentRequest();
    r.text = text ? text : L"";
    r.hasCaption = caption != nullptr;
    r.caption = caption ? caption : L"";
    r.type = type;
    r.iconSkin = iconSkin ? iconSkin : L"";
    const LPCWSTR buttons[] = {button1Text, button2Text, button3Text};
    for (int i = 0; i < 3; ++i) r.buttons[i] = buttons[i] ? buttons[i] : L"";

    SMessageBoxExImpl box(scale);
    return static_cast<int>(box.DoModal(owner));
}

SMessageBoxExImpl::SMessageBoxExImpl(int scale) {
    if (scale > 0) scale_ = scale;  // taken by the window when it is made
}

SStringW SMessageBoxExImpl::GetButtonText(int position) const {
    if (position < 0 || position > 2) return SStringW();
    return CurrentRequest().buttons[position];
}

BOOL SMessageBoxExImpl::OnInitDialog(HWND focus, LPARAM lp) {
    const Request& r = CurrentRequest();
    text_ = r.text;
    caption_ = r.caption;
    hasCaption_ = r.hasCaption;
    type_ = r.type;
    // A template with an icon place shows the icon and moves the text right of the middle for it.
    if (!r.iconSkin.IsEmpty())
        if (SWindow* icon = FindChildByName(L"msgicon")) {
            icon->SetAttribute(L"skin", r.iconSkin);
            if (SWindow* msg = FindChildByName(L"msgtext")) msg->SetAttribute(L"pos", L"|22dp,|");
        }
    return SMessageBoxImpl::OnInitDialog(focus, lp);
}

BOOL SMessageBoxExImpl::_HandleEvent(EventArgs* e) {
    if (e->GetID() == EVT_CMD && e->idFrom == kCloseId) {
        EndDialog(kCloseId);
        return TRUE;
    }
    return SMessageBoxImpl::_HandleEvent(e);
}

}  // namespace SOUI
