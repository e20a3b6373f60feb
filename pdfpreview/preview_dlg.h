// CPreviewDlg: the PDF preview window ("LAYOUT:XML_PREVIEW"). It shows a document in the hosted
// PDF viewer (the "PdfPreView" real window, see real_wnd_handler.h), with page and zoom controls
// that follow the viewer's own events, and a drop shadow window when translucent windows can be
// shown. The main window makes it once with new, creates it as its child and sends it
// WM_INITDIALOG, then calls OpenFile for each preview. Closing deletes the previewed file and
// tells the main window with kMsgChildClosed, code 5; the object frees itself once its window is gone.
//
// Without a viewer (the control could not be made) the window shows its grey area and opening,
// paging and zooming do nothing. UI thread only.
#pragma once

#include "app/main_window_messages.h"
#include "pdfpreview/pdf_sdk_sink.h"
#include "toolkit/ui/host_wnd.h"
#include "toolkit/ui/window_shadow.h"

namespace SOUI {
class SRealWnd;
class SSliderBar;
}  // namespace SOUI
class CVemraPDFSDK;

class CPreviewDlg : public SOUI::SHostWnd, public IPDFSDKSink {
public:
    // The code of kMsgChildClosed by which the main window learns that this window closed.
    static constexpr WPARAM kClosedCode = kChildPreview;

    CPreviewDlg();
    ~CPreviewDlg() override;

    // Shows the PDF: name and title, page count, controls brought up to date. A different file
    // than the one shown before replaces it, and the earlier preview file is deleted.
    void OpenFile(const SOUI::SStringW& path, const SOUI::SStringW& password);
    const SOUI::SStringW& GetPath() const { return path_; }
    // Clamps to 8..600 and hands the zoom to the viewer.
    void SetZoom(int zoom);
    CVemraPDFSDK* GetViewer() const { return viewer_; }
    SOUI::SHostWnd* GetShadow() const { return shadow_ ? shadow_->GetWindow() : nullptr; }
    int GetFitZoom() const { return fitZoom_; }

    // IPDFSDKSink.
    void OnZoomChanged() override;
    void OnPageChanged() override;
    void OnOpened() override;

    // Made with new by the main window; the window frees itself once it is destroyed.
    void OnFinalMessage(HWND) override;

protected:
    void OnBtnZoom();
    void OnBtnZoomOut();
    void OnBtnZoomIn();
    void OnBtnPrePage();
    void OnBtnNextPage();
    void OnBtnMin();
    void OnBtnMax();
    void OnBtnRestore();
    void OnSliderPos(SOUI::EventArgs* e);
    void OnPageEditKey(SOUI::EventArgs* e);

    BOOL OnInitDialog(HWND focus, LPARAM lp);
    void OnSize(UINT type, SOUI::CSize size);
    BOOL OnEraseBkgnd(HDC) { return TRUE; }
    void OnClose();

    EVENT_MAP_BEGIN()
    EVENT_NAME_COMMAND(L"btn_close", OnClose)
    EVENT_NAME_COMMAND(L"btn_min", OnBtnMin)
    EVENT_NAME_COMMAND(L"btn_max", OnBtnMax)
    EVENT_NAME_COMMAND(L"btn_restore", OnBtnRestore)
    EVENT_NAME_COMMAND(L"btn_prepage", OnBtnPrePage)
    EVENT_NAME_COMMAND(L"btn_nextpage", OnBtnNextPage)
    EVENT_NAME_COMMAND(L"btn_zoom", OnBtnZoom)
    EVENT_NAME_COMMAND(L"btn_zoom_out", OnBtnZoomOut)
    EVENT_NAME_COMMAND(L"btn_zoom_in", OnBtnZoomIn)
    EVENT_NAME_HANDLER(L"sliderbar", SOUI::EVT_SLIDER_POS, OnSliderPos)
    EVENT_NAME_HANDLER(L"page_edit", SOUI::EVT_KEYDOWN, OnPageEditKey)
    EVENT_MAP_END()

    BEGIN_MSG_MAP_EX(CPreviewDlg)
    MSG_WM_INITDIALOG(OnInitDialog)
    MSG_WM_SIZE(OnSize)
    MSG_WM_ERASEBKGND(OnEraseBkgnd)
    MSG_WM_CLOSE(OnClose)
    CHAIN_MSG_MAP(SOUI::SHostWnd)
    END_MSG_MAP()

private:
    void DeleteShownFile();

    bool initialised_ = false;
    CVemraPDFSDK* viewer_ = nullptr;  // owned by the "PdfPreView" element
    std::unique_ptr<SOUI::SWindowShadow> shadow_;
    SOUI::SWindow* name_ = nullptr;
    SOUI::SWindow* page_ = nullptr;
    SOUI::SWindow* btnPrePage_ = nullptr;
    SOUI::SWindow* btnNextPage_ = nullptr;
    SOUI::SWindow* btnRestore_ = nullptr;
    SOUI::SWindow* btnMax_ = nullptr;
    SOUI::SWindow* pageEdit_ = nullptr;
    SOUI::SWindow* btnZoom_ = nullptr;
    SOUI::SSliderBar* slider_ = nullptr;
    SOUI::SRealWnd* realWnd_ = nullptr;
    int fitZoom_ = 100;
    // Whether the viewer's events reach this window (a document read on its worker says so).
    bool eventsAdvised_ = false;
    SOUI::SStringW path_;
};
