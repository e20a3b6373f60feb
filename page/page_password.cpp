/*
 * Implements the encryption-method step. Init binds the controls by name and routes clicks to the
 * handlers: the two document-type radios, the auto-password button and the password radios found
 * by id. The handlers work out which choices are enabled, which edits and notes show, and mode_.
 * SendMode pushes that mode to the main window synchronously. The owner supplies the protect
 * button, the receipt type and the expiry setting, and the page reads them afresh each time it
 * needs them.
 */
#include "page/page_password.h"

#include "app/app_context.h"
#include "page/auto_password.h"
#include "page/page_bind.h"
#include "page/protect_all_page.h"
#include "platform/window_messages.h"
#include "uicontrol/message_box_ex.h"

namespace {

using SOUI::EventArgs;
using SOUI::Subscriber;

constexpr const wchar_t* kDesignatedNote = L"(除了指定邮箱的人员以外，其他人无法查阅文档)";
constexpr const wchar_t* kLinkOnlyNote = L"该功能仅支持链接文档";
// Why a choice is greyed out, shown over it.
constexpr const wchar_t* kReceiptLinkOnlyTip = L"已开启阅读回执，仅支持生成链接";
constexpr const wchar_t* kBurnLinkOnlyTip = L"已开启阅后即焚，仅支持生成链接";
constexpr const wchar_t* kReceiptPerReaderTip = L"已开启阅读回执，需使用专人专码";

}  // namespace

void PagePassWord::Init(ProtectAllPage* owner) {
    owner_ = owner;
    onlyOneText_ = BindChild(this, L"doc_password_only_one_text");
    normalText_ = BindChild(this, L"doc_password_normal_text");
    designatedText_ = BindChild(this, L"doc_password4_text");
    password_ = BindChild(this, L"doc_newpassword");
    passwordAgain_ = BindChild(this, L"doc_newpassword1");
    autoPassword_ = BindChild(this, L"auto_set_password");
    docType1_ = BindChild(this, L"doc_type1");
    docType2_ = BindChild(this, L"doc_type2");
    noPassword_ = BindChild(this, L"doc_password1");
    ordinary_ = BindChild(this, L"doc_password2");
    designated_ = BindChild(this, L"doc_password4");
    perReader_ = BindChild(this, L"doc_password_only_one");
    insertEmail_ = BindChild(this, L"btn_insert_email");
    content_ = BindChild(this, L"password_pw_page");

    Show(onlyOneText_, false);
    Show(normalText_, false);
    // The user data tells OnDocTypeClick which type was clicked; 2 marks the local document.
    if (docType1_ != nullptr) docType1_->SetUserData(1);
    if (docType2_ != nullptr) docType2_->SetUserData(2);
    for (SOUI::SWindow* type : {docType1_, docType2_})
        if (type != nullptr)
            type->GetEventSet()->subscribeEvent(SOUI::EVT_CMD,
                                                Subscriber(&PagePassWord::OnDocTypeClick, this));
    if (autoPassword_ != nullptr)
        autoPassword_->GetEventSet()->subscribeEvent(SOUI::EVT_CMD,
                                                     Subscriber(&PagePassWord::OnBtnAutoPassword, this));
    // The loop also visits 10013, which has no named constant. Each radio found carries its own id
    // as user data, and OnPasswordRadioClick hands that id to SetPasswordMode.
    for (int id = kIdNoPassword; id <= kIdPerReader; ++id) {
        SOUI::SWindow* w = FindChildByID(id);
        if (w == nullptr) continue;
        w->SetUserData(id);
        w->GetEventSet()->subscribeEvent(SOUI::EVT_CMD,
                                         Subscriber(&PagePassWord::OnPasswordRadioClick, this));
    }
}

void PagePassWord::Show(SOUI::SWindow* w, bool show) {
    if (w != nullptr) w->SetVisible(show ? TRUE : FALSE, TRUE);
}

void PagePassWord::ClearPasswordEdits() {
    for (SOUI::SWindow* edit : {password_, passwordAgain_})
        if (edit != nullptr) edit->SetWindowText(L"");
}

void PagePassWord::EnableProtect(bool enable) {
    if (SOUI::SWindow* button = owner_ != nullptr ? owner_->GetProtectButton() : nullptr)
        button->EnableWindow(enable ? TRUE : FALSE, TRUE);
}

bool PagePassWord::ReceiptWanted() const { return owner_ != nullptr && owner_->GetReceiptType() != 0; }

void PagePassWord::UpdateProtectButton() {
    // A local type that is checked but disabled (receipt or burn after reading) passes its check
    // to the link type before the test. This keeps the button from being enabled for a choice that
    // cannot be made.
    if (docType2_ != nullptr && docType2_->IsDisabled() && docType2_->IsChecked() && docType1_ != nullptr)
        docType1_->SetCheck(TRUE);
    const bool type = Checked(docType1_) || Checked(docType2_);
    // designated_ does not count here; it is an extra on top of the per-reader choice.
    const bool password = Checked(noPassword_) || Checked(ordinary_) || Checked(perReader_);
    EnableProtect(type && password);
}

void PagePassWord::UpdateLocalDocType() {
    if (docType2_ == nullptr) return;
    // Re-enabling first lets the local type come back once both receipt and burn are off; an
    // earlier call's disabled state would otherwise stick.
    docType2_->EnableWindow(TRUE, TRUE);
    docType2_->SetToolTipText(nullptr);
    const bool burn = owner_ != nullptr && owner_->GetExpireSetting().burnAfterReading;
    if (!ReceiptWanted() && !burn) return;
    docType2_->EnableWindow(FALSE, TRUE);
    // When both receipt and burn are on, the receipt's tip wins.
    docType2_->SetToolTipText(ReceiptWanted() ? kReceiptLinkOnlyTip : kBurnLinkOnlyTip);
    if (docType2_->IsChecked()) {
        if (docType1_ != nullptr) docType1_->SetCheck(TRUE);
        docType2_->SetCheck(FALSE);
    }
}

bool PagePassWord::OnDocTypeClick(EventArgs* e) {
    auto* clicked = static_cast<SOUI::SWindow*>(e->sender);
    // Both radios are re-enabled here and may be disabled again below when a receipt is wanted.
    for (SOUI::SWindow* w : {noPassword_, ordinary_})
        if (w != nullptr) w->EnableWindow(TRUE, TRUE);
    if (clicked->IsChecked()) {
        if (designated_ != nullptr) designated_->EnableWindow(TRUE, TRUE);
        UpdateProtectButton();
    }
    if (designatedText_ != nullptr) designatedText_->SetWindowText(kDesignatedNote);
    // For a local document, a designated choice that is already checked is dropped. The mode falls
    // back to 5 (new code per reader) and is sent at once.
    if (clicked->GetUserData() == 2) {
        // Designated readers need a link document.
        if (designatedText_ != nullptr) designatedText_->SetWindowText(kLinkOnlyNote);
        if (Checked(designated_)) {
            designated_->SetCheck(FALSE);
            mode_ = 5;
            Show(insertEmail_, false);
            SendMode();
        }
    }
    // A receipt needs a new code per reader.
    const bool receipt = ReceiptWanted();
    for (SOUI::SWindow* w : {noPassword_, ordinary_}) {
        if (w == nullptr) continue;
        w->EnableWindow(receipt ? FALSE : TRUE, TRUE);
        w->SetToolTipText(receipt ? kReceiptPerReaderTip : nullptr);
    }
    // A receipt forces the per-reader choice: SetPasswordMode sends mode 5, the radio is checked
    // and protection is enabled.
    if (receipt) {
        SetPasswordMode(kIdPerReader);
        if (perReader_ != nullptr) perReader_->SetCheck(TRUE);
        EnableProtect(true);
    }
    return true;
}

bool PagePassWord::OnPasswordRadioClick(EventArgs* e) {
    auto* clicked = static_cast<SOUI::SWindow*>(e->sender);
    if (Checked(docType1_) || Checked(docType2_)) EnableProtect(true);
    // SetPasswordMode shows designated_ again for the designated and per-reader ids, so only
    // "none" and "ordinary" leave it hidden.
    Show(designated_, false);
    SetPasswordMode(static_cast<int>(clicked->GetUserData()));
    return true;
}

void PagePassWord::SetPasswordMode(int id) {
    // Everything optional is hidden first, so each case below lists only what it shows.
    for (SOUI::SWindow* w :
         {password_, passwordAgain_, autoPassword_, designatedText_, onlyOneText_, normalText_, insertEmail_})
        Show(w, false);
    switch (id) {
        case kIdNoPassword:
            mode_ = 3;
            break;
        case kIdOrdinary:
            mode_ = 1;
            // The edits are emptied so an earlier password never carries into a fresh ordinary
            // choice.
            ClearPasswordEdits();
            for (SOUI::SWindow* w : {password_, passwordAgain_, autoPassword_, normalText_}) Show(w, true);
            Show(designated_, false);
            break;
        case kIdDesignated:
            Show(designatedText_, true);
            Show(onlyOneText_, true);
            Show(designated_, true);
            // A local document refuses designated readers: the choice is unchecked, a message box
            // explains why, and the mode becomes 5.
            if (Checked(docType2_)) {
                Show(insertEmail_, false);
                if (designated_ != nullptr) designated_->SetCheck(FALSE);
                HWND main = CAppContext::Instance().GetMainWnd();
                SOUI::SMessageBoxEx(main, L"该功能不支持文档格式为本地文档", L"提示", MB_OK, GetScale(), L"",
                                    L"我知道了");
                mode_ = 5;
            } else {
                Show(insertEmail_, Checked(designated_));
                mode_ = Checked(designated_) ? 4 : 5;
            }
            break;
        case kIdPerReader:
            mode_ = 5;
            for (SOUI::SWindow* w : {onlyOneText_, designatedText_, designated_}) Show(w, true);
            Show(insertEmail_, Checked(designated_));
            break;
        default:
            break;
    }
    // This is reached for an unknown id too, which resends the kept mode.
    SendMode();
}

void PagePassWord::SendMode() {
    // The mode travels in lParam with wParam 0, and the call returns only after the main window
    // has handled it.
    platform::SendMessageW(CAppContext::Instance().GetMainWnd(), kMsgProtectMode, 0, mode_);
}

bool PagePassWord::OnBtnAutoPassword(EventArgs*) {
    // The same text goes into both edits, so the confirmation always matches.
    const std::wstring password = MakeAutoPassword();
    for (SOUI::SWindow* edit : {password_, passwordAgain_})
        if (edit != nullptr) edit->SetWindowText(password.c_str());
    return true;
}
