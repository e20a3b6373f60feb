#include "pdfpreview/preview_dlg.h"

#include <malloc.h>

#include "app/app_context.h"
#include "app/file_utils.h"
#include "app/log.h"
#include "app/main_window_messages.h"
#include "components/vemrautility/vemra_utility.h"
#include "pdfpreview/preview_rules.h"
#include "pdfpreview/real_wnd_handler.h"
#include "pdfpreview/vemra_pdf_sdk.h"
#include "toolkit/ui/child_window.h"
#include "toolkit/ui/realwnd.h"
#include "toolkit/ui/slider.h"
#include "toolkit/ui/window_shadow.h"
#include "uicontrol/menu_ex.h"

namespace {

// The shadow lies this far around the window on each side.
constexpr int kShadowMargin = 7;
// The viewer's Simplified Chinese texts, resource "XML" 118, written once into the cache folder.
constexpr int kLanguageResourceId = 118;
constexpr wchar_t kLanguageFileName[] = L"lang_zh_cn.xml";

SOUI::SStringW Format(const wchar_t* format, int value) {
    SOUI::SStringW text;
    text.Format(format, value);
    return text;
}

}  // namespace

CPreviewDlg::CPreviewDlg() : SHostWnd(L"LAYOUT:XML_PREVIEW") {}

CPreviewDlg::~CPreviewDlg() = default;

BOOL CPreviewDlg::OnInitDialog(HWND, LPARAM) {
    initialised_ = true;
    SetMsgHandled(FALSE);
    if (shadow_ == nullptr)
        shadow_ = std::make_unique<SOUI::SWindowShadow>(*this, L"LAYOUT:XML_SHADOW", kShadowMargin);

    name_ = FindChildByName(L"name");
    page_ = FindChildByName(L"page");
    btnPrePage_ = FindChildByName(L"btn_prepage");
    btnNextPage_ = FindChildByName(L"btn_nextpage");
    btnRestore_ = FindChildByName(L"btn_restore");
    btnMax_ = FindChildByName(L"btn_max");
    pageEdit_ = FindChildByName(L"page_edit");
    btnZoom_ = FindChildByName(L"btn_zoom");
    slider_ = FindChildByName2<SOUI::SSliderBar>(L"sliderbar");
    realWnd_ = FindChildByName2<SOUI::SRealWnd>(L"PdfPreView");
    viewer_ = CSouiRealWndHandler::ViewerOf(realWnd_);
    eventsAdvised_ = viewer_ && viewer_->AdviseEvents(this);
    if (viewer_ && !eventsAdvised_) VLOG_WARN("the PDF viewer's events could not be advised");

    const std::wstring languageFile = CAppContext::Instance().GetCacheDir() + kLanguageFileName;
    if (!VX_CHECKPATH::VX_FileExist(languageFile.c_str()))
        ExtractResourceToFile(languageFile, kLanguageResourceId, L"XML");
    if (viewer_ && VX_CHECKPATH::VX_FileExist(languageFile.c_str())) viewer_->LoadLanguageFile(languageFile);
    return TRUE;
}

void CPreviewDlg::OpenFile(const SOUI::SStringW& path, const SOUI::SStringW& password) {
    // A new preview replaces the file shown so far, which nobody else uses.
    if (!path_.IsEmpty() && path_ != path) DeleteShownFile();
    path_ = path;
    const SOUI::SStringW fileName(GetFileName(path.ToStd()).c_str());
    if (name_) name_->SetWindowText(fileName);
    SetWindowText(fileName);
    if (viewer_ == nullptr) return;
    // The viewer fits the page to its own width: it must have its place in the layout first
    // (a window just created has not been laid out yet).
    UpdateLayout();
    // A large document takes seconds to read: the viewer reads it on a worker while this window
    // goes on drawing and answering, and says when it is shown (OnOpened).
    if (page_) page_->SetWindowText(L"");
    if (eventsAdvised_) {
        viewer_->OpenFileLater(path.ToStd(), password.ToStd());
        return;
    }
    // A viewer that sends no events would never say the document is shown: it is read here.
    viewer_->OpenFile(path.ToStd(), password.ToStd());
    OnOpened();
}

void CPreviewDlg::OnOpened() {
    if (viewer_ == nullptr) return;
    if (page_) page_->SetWindowText(Format(L"%d页", viewer_->GetPageCount()));
    fitZoom_ = viewer_->GetZoom();
    OnZoomChanged();
    OnPageChanged();
}

void CPreviewDlg::SetZoom(int zoom) {
    if (viewer_) viewer_->SetZoom(preview::ClampZoom(zoom));
}

void CPreviewDlg::OnZoomChanged() {
    if (viewer_ == nullptr) return;
    const int zoom = viewer_->GetZoom();
    if (zoom != preview::ClampZoom(zoom)) {
        viewer_->SetZoom(preview::ClampZoom(zoom));  // reported back through a new zoom event
        return;
    }
    if (btnZoom_) btnZoom_->SetWindowText(Format(L"%d%%", zoom));
    if (slider_) slider_->SetValue(zoom);
}

void CPreviewDlg::OnPageChanged() {
    if (viewer_ == nullptr) return;
    const int current = viewer_->GetCurrentPage() + 1;
    const int count = viewer_->GetPageCount();
    if (pageEdit_) pageEdit_->SetWindowText(Format(L"%d", current));
    const preview::PageButtons buttons = preview::PageButtonStates(current, count);
    if (btnPrePage_) btnPrePage_->EnableWindow(buttons.prev, TRUE);
    if (btnNextPage_) btnNextPage_->EnableWindow(buttons.next, TRUE);
}

void CPreviewDlg::OnBtnZoom() {
    SOUI::SMenuExFix menu;
    if (!menu.LoadMenu(L"SMENU:XML_MENU_ZOOM", m_hWnd)) {
        VLOG_ERROR("SMENU:XML_MENU_SETTING error");
        return;
    }
    if (btnZoom_ == nullptr) return;
    // Right above the button: its left edge, the menu's bottom on the button's top.
    SOUI::CRect rc = btnZoom_->GetWindowRect();
    ClientToScreen(&rc);
    const UINT command =
        menu.TrackPopupMenu(TPM_RETURNCMD | TPM_BOTTOMALIGN, rc.left, rc.top, m_hWnd, GetScale());
    if (const auto zoom = preview::ZoomForMenuCommand(command, fitZoom_)) SetZoom(*zoom);
}

// The names read backwards: "btn_zoom_out" is the plus button right of the slider and
// "btn_zoom_in" the minus button left of it.
void CPreviewDlg::OnBtnZoomOut() {
    if (viewer_) SetZoom(viewer_->GetZoom() + preview::kZoomStep);
}

void CPreviewDlg::OnBtnZoomIn() {
    if (viewer_) SetZoom(viewer_->GetZoom() - preview::kZoomStep);
}

void CPreviewDlg::OnSliderPos(SOUI::EventArgs* e) { SetZoom(static_cast<SOUI::EventSliderPos*>(e)->nPos); }

void CPreviewDlg::OnBtnPrePage() {
    if (viewer_) viewer_->PrevPage();
}

void CPreviewDlg::OnBtnNextPage() {
    if (viewer_) viewer_->NextPage();
}

void CPreviewDlg::OnPageEditKey(SOUI::EventArgs* e) {
    auto* key = static_cast<SOUI::EventKeyDown*>(e);
    if (viewer_ == nullptr || pageEdit_ == nullptr) return;
    if (key->nChar == VK_RETURN) {
        const auto index =
            preview::PageIndexForInput(pageEdit_->GetWindowText().ToStd(), viewer_->GetPageCount());
        if (!index) return;
        // Going nowhere raises no page event: put the page shown back in place of what was typed.
        if (*index == viewer_->GetCurrentPage()) pageEdit_->SetWindowText(Format(L"%d", *index + 1));
        viewer_->GoToPage(*index);
        return;
    }
    if (preview::IsRefusedPageKey(key->nChar)) key->bCancel = true;
}

void CPreviewDlg::OnBtnMin() { SendMessage(WM_SYSCOMMAND, SC_MINIMIZE); }
void CPreviewDlg::OnBtnMax() { SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE); }
void CPreviewDlg::OnBtnRestore() { SendMessage(WM_SYSCOMMAND, SC_RESTORE); }

void CPreviewDlg::OnSize(UINT type, SOUI::CSize) {
    SetMsgHandled(FALSE);
    if (!initialised_ || btnMax_ == nullptr || btnRestore_ == nullptr) return;
    if (type == SIZE_MAXIMIZED) {
        btnRestore_->SetVisible(TRUE, TRUE);
        btnMax_->SetVisible(FALSE, TRUE);
    } else if (type == SIZE_RESTORED) {
        btnRestore_->SetVisible(FALSE, TRUE);
        btnMax_->SetVisible(TRUE, TRUE);
    }
}

void CPreviewDlg::DeleteShownFile() {
    if (!path_.IsEmpty()) VX_CHECKPATH::VX_DeleteFile(path_.ToStd().c_str());
}

void CPreviewDlg::OnFinalMessage(HWND) {
    delete this;
    // The viewer went with the window: the pages it drew, a hundred megabytes and more for a big
    // document, are free now but stay with the process until the heap gives them back.
    malloc_trim(0);
}

void CPreviewDlg::OnClose() {
    DeleteShownFile();
    path_.Empty();
    SOUI::SendMessageToWindow(GetParent(), kMsgChildClosed, kClosedCode, 0);
    shadow_.reset();
    DestroyWindow();
}
