// PagePassWord ("page_password"): step 2 of the free flow, "选择加密方式": what is generated (a
// share link "doc_type1" or a local document "doc_type2") and how it opens (no password, an
// ordinary password, a new code per reader, optionally only for designated readers). It keeps the
// wizard's protect button enabled only while both are chosen, tells the main window the
// protection mode (kMsgProtectMode, lParam 1 ordinary, 3 none, 4 designated readers, 5 new code per
// reader) and refuses designated readers for a local document. The main window reads the typed
// passwords itself. UI thread only.
#pragma once

#include "app/main_window_messages.h"
#include "toolkit/ui/controls.h"

class ProtectAllPage;

class PagePassWord : public SOUI::SWindow {
    SOUI_CLASS_NAME(PagePassWord, L"page_password")
public:
    static constexpr UINT kMsgProtectMode = ::kMsgProtectMode;
    static constexpr int kIdNoPassword = 10011;
    static constexpr int kIdOrdinary = 10012;
    static constexpr int kIdDesignated = 10014;
    static constexpr int kIdPerReader = 10015;

    // Binds the controls, hides the two notes and subscribes the clicks. A missing control is
    // logged and skipped by every operation.
    void Init(ProtectAllPage* owner);
    // Both password edits emptied.
    void ClearPasswordEdits();
    // The owner's protect button enabled exactly when a type and a password choice are checked
    // (a checked but disabled "生成文档" gives way to "生成链接" first).
    void UpdateProtectButton();
    // A local document carries no receipt and no burn after reading: "生成文档" is disabled (and
    // left for "生成链接") while the owner reports either.
    void UpdateLocalDocType();
    // The mode for a password control's id; then kMsgProtectMode with it. Other ids keep the mode.
    void SetPasswordMode(int id);
    // The mode last sent (0 before any).
    int GetProtectMode() const { return mode_; }
    // "password_pw_page", the page's content panel; null when the layout lacks it.
    SOUI::SWindow* GetContentPanel() const { return content_; }

protected:
    bool OnDocTypeClick(SOUI::EventArgs* e);
    bool OnPasswordRadioClick(SOUI::EventArgs* e);
    bool OnBtnAutoPassword(SOUI::EventArgs* e);
    void SendMode();
    void EnableProtect(bool enable);
    bool ReceiptWanted() const;
    static void Show(SOUI::SWindow* w, bool show);
    static bool Checked(SOUI::SWindow* w) { return w != nullptr && w->IsChecked(); }

    ProtectAllPage* owner_ = nullptr;
    SOUI::SWindow* onlyOneText_ = nullptr;
    SOUI::SWindow* normalText_ = nullptr;
    SOUI::SWindow* designatedText_ = nullptr;
    SOUI::SWindow* password_ = nullptr;
    SOUI::SWindow* passwordAgain_ = nullptr;
    SOUI::SWindow* autoPassword_ = nullptr;
    SOUI::SWindow* docType1_ = nullptr;
    SOUI::SWindow* docType2_ = nullptr;
    SOUI::SWindow* noPassword_ = nullptr;
    SOUI::SWindow* ordinary_ = nullptr;
    SOUI::SWindow* designated_ = nullptr;
    SOUI::SWindow* perReader_ = nullptr;
    SOUI::SWindow* insertEmail_ = nullptr;
    SOUI::SWindow* content_ = nullptr;
    int mode_ = 0;
};
