// SMessageBoxEx: the program-wide message box, a modal dialog on the message-box template
// ("SYS_XML_MSGBOX") with the caller's text, caption, optional icon skin and button texts, at the
// caller's DPI scale. UI thread only (other threads send kMsgShowMessage to the main window).
//
// Returns the id of the button that ended it (the MB_ set's ids 1-7; 8 for the caption's close
// button). Only the low four bits of type choose the buttons; sets 6-15 behave as MB_OK. Without a
// template it is the system message box (owner, text, caption, type), which gets every type bit.
//
// Unattended runs: VEMRA_AUTO_MESSAGEBOX set to a result code prints
// "MESSAGEBOX <caption>: <text>" to standard error and returns that code. Tests answer the box
// through modal_hooks under "SYS_XML_MSGBOX".
//
// Toolkit only: the setup library builds this too, with its own template and captions.
#pragma once

#include "app/main_window_messages.h"
#include "toolkit/ui/msgbox.h"

namespace SOUI {

// caption null: the template's title stays; button texts null or empty: the template's defaults.
int SMessageBoxEx(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type, int scale, LPCWSTR iconSkin = L"",
                  LPCWSTR button1Text = nullptr, LPCWSTR button2Text = nullptr,
                  LPCWSTR button3Text = nullptr);

class SMessageBoxExImpl : public SMessageBoxImpl {
public:
    static constexpr int kCloseId = 8;
    // The dialog at the caller's scale, before its window exists.
    explicit SMessageBoxExImpl(int scale);

    BOOL _HandleEvent(EventArgs* e) override;

protected:
    SStringW GetButtonText(int position) const override;
    BOOL OnInitDialog(HWND focus, LPARAM lp) override;
};

}  // namespace SOUI
