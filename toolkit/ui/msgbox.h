// The message-box base: a modal dialog built from the application's message-box template
// (GetMsgTemplate, "SYS_XML_MSGBOX"). The template's root holds a "buttonText" element with the
// default button texts by key, and the widgets "msgtitle", "msgtext", an optional "msgicon" and a
// tab control "btnSwitch" whose page n (0-2) holds the buttons "button1st" ... for n+1 buttons.
// A click on a widget with id 1-7 ends the box with that id.
#pragma once

#include "toolkit/ui/host_wnd.h"

namespace SOUI {

class SMessageBoxImpl : public SHostDialog {
public:
    // One row of the button table: how many buttons and, per position, id and text key.
    struct ButtonRow {
        int count;
        struct {
            int id;
            LPCWSTR key;
        } buttons[3];
    };
    // The row for a Windows MB_ type: its low four bits; sets above 5 behave as MB_OK.
    static const ButtonRow& ButtonsForType(UINT type);

    SMessageBoxImpl();
    // Shows text modally over owner. Null caption keeps the template's title. Returns the id of
    // the button that ended the box (IDCANCEL when closed), -1 when there is no template.
    INT_PTR MessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

    BEGIN_MSG_MAP_EX(SMessageBoxImpl)
    MSG_WM_INITDIALOG(OnInitDialog)
    CHAIN_MSG_MAP(SHostDialog)
    END_MSG_MAP()

    BOOL _HandleEvent(EventArgs* e) override;

protected:
    // A caller's text for button `position` (0-2); empty: the template's default text.
    virtual SStringW GetButtonText(int position) const { return SStringW(); }
    // Fills the template (buttons, title, text), then sizes and centres the box.
    virtual BOOL OnInitDialog(HWND focus, LPARAM lp);
    bool IsConsumedHostChild(const char* tag) const override { return strcmp(tag, "buttonText") == 0; }
    // The template's text for a key ("ok", "cancel", ...), the key itself when it has none.
    SStringW DefaultButtonText(LPCWSTR key) const;
    // Selects the page for the row and gives its buttons ids and texts.
    void SetupButtons(const ButtonRow& row);
    // Lays out, grows the window to the template's minSize, centres it.
    void FitAndCenter();
    // Escape: the cancel button, or the only button of a box that has one; Enter: the first
    // button (the box's default).
    BOOL PressCancelButton() override;
    BOOL PressDefaultButton() override;

    SStringW text_;
    SStringW caption_;
    bool hasCaption_ = false;
    UINT type_ = MB_OK;
};

}  // namespace SOUI
