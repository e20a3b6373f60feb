/*
 * Shows a modal message box built on the fly as a toolkit layout document and reports which button
 * ended it. Before anything is drawn, two shortcuts are tried in order. A non-empty
 * VEMRA_AUTO_MESSAGEBOX environment variable logs the caption and text and returns its number.
 * Otherwise a modal hook's preset answer for the name system_message_box is returned. Only when
 * neither applies is the dialog built and run.
 */
#include "app/composition/system_message_box.h"

#include <pugixml.hpp>

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "platform/debug.h"
#include "platform/text.h"
#include "toolkit/ui/host_wnd.h"

namespace {

std::string U8(const std::wstring& s) { return platform::WideToUtf8(s); }

}  // namespace

int SystemMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type) {
    // Only the low four bits carry the button set, so MB_OKCANCEL | MB_ICONWARNING still counts as
    // OK and Cancel; any other set gets the single OK button.
    const bool withCancel = (type & 0xF) == MB_OKCANCEL;
    if (const char* automatic = std::getenv("VEMRA_AUTO_MESSAGEBOX"); automatic && *automatic) {
        platform::OutputDebugStringA("MESSAGEBOX " + U8(caption) + ": " + U8(text) + "\n");
        int code = IDOK;
        // Leading digits are parsed; a value with none, such as "yes", leaves code at IDOK, while
        // "2" returns 2.
        std::from_chars(automatic, automatic + std::strlen(automatic), code);
        return code;
    }
    if (auto answer = SOUI::modal_hooks::AnswerFor(L"system_message_box")) return static_cast<int>(*answer);

    // Built as a document, so no text can change the layout's structure.
    pugi::xml_document doc;
    pugi::xml_node soui = doc.append_child("SOUI");
    soui.append_attribute("name") = "system_message_box";
    soui.append_attribute("title") = U8(caption).c_str();
    soui.append_attribute("width") = "380dp";
    soui.append_attribute("height") = "190dp";
    soui.append_attribute("resizable") = "0";
    pugi::xml_node root = soui.append_child("root");
    root.append_attribute("colorBkgnd") = "#FFFFFF";
    pugi::xml_node cap = root.append_child("caption");
    cap.append_attribute("pos") = "0,0,-0,@36dp";
    cap.append_attribute("colorBkgnd") = "#407ffc";
    pugi::xml_node title = cap.append_child("text");
    title.append_attribute("pos") = "12dp,|";
    title.append_attribute("offset") = "0,-0.5";
    title.append_attribute("colorText") = "#FFFFFF";
    title.append_attribute("text") = U8(caption).c_str();
    pugi::xml_node body = root.append_child("text");
    body.append_attribute("name") = "msgtext";
    body.append_attribute("pos") = "20dp,52dp,-20dp,-60dp";
    body.append_attribute("multiLines") = "1";
    body.append_attribute("colorText") = "#333333";
    body.append_attribute("text") = U8(text).c_str();
    auto addButton = [&](const char* name, const char* id, const char* pos, const char* label,
                         const char* cls) {
        pugi::xml_node b = root.append_child("button");
        b.append_attribute("name") = name;
        b.append_attribute("id") = id;
        b.append_attribute("pos") = pos;
        b.append_attribute("offset") = "-1,-1";
        b.append_attribute("class") = cls;
        b.append_attribute("text") = label;
    };
    if (withCancel) {
        // Button ids 1 and 2 equal IDOK and IDCANCEL. Cancel sits 16dp from the right edge and OK
        // 112dp from it, that is 16 + 88 width + 8 gap.
        addButton("button_cancel", "2", "-16dp,-16dp,@88dp,@32dp", "取消", "skin_btn_oper");
        addButton("button_ok", "1", "-112dp,-16dp,@88dp,@32dp", "确定", "normalbtn");
    } else {
        addButton("button_ok", "1", "-16dp,-16dp,@88dp,@32dp", "确定", "normalbtn");
    }

    SOUI::SHostDialog dialog;
    dialog.InitFromXml(soui);
    const INT_PTR code = dialog.DoModal(owner);
    // Any result other than IDOK is reported as IDCANCEL.
    return code == IDOK ? IDOK : IDCANCEL;
}
