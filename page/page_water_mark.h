// PageWaterMark ("page_watermark", layout PAGE_WATERMARK): the page on which the author designs a
// text and/or image watermark, with a live preview. Every change queues a preview task (type 4)
// that draws the current watermark (or the sample when nothing is set) on the sample page into
// "PreviewMark.png" in the cache folder, at the preview's on-screen size; the picture of the last
// task to finish shows. The option page hosts it in the free flow; the paid flow's watermark
// dialog makes a fresh one each time (Init, SetDocument, GetWaterMarkSetting, Save, CancelPreviews).
//
// Threads: everything but the ITaskSink calls runs on the UI thread. The tasks report on the
// preview worker; a report only updates the running list (under its lock) and posts the picture
// to the UI thread (CAppContext::PostToUiThread), which finds the page again by its SWND, so a
// page destroyed meanwhile is never touched. The destructor cancels the page's previews with
// their sinks dropped. Until Init every handler and the preview do nothing.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "app/selected_doc_info.h"
#include "page/preview_runs.h"
#include "page/setting_changed_callback.h"
#include "task/protect_records.h"
#include "task/task.h"
#include "toolkit/ui/controls.h"

namespace SOUI {
class SComboBox;
class SImageWnd;
}  // namespace SOUI

class PageWaterMark : public SOUI::SWindow, public ITaskSink {
    SOUI_CLASS_NAME(PageWaterMark, L"page_watermark")
public:
    static constexpr int kItemId = 10041;
    static constexpr int kPreviewWidth = 239;    // dp
    static constexpr int kPreviewHeight = 339;   // dp
    static constexpr int kExampleImageId = 121;  // resource "PNG" 121, written out as "Example.png"
    static constexpr std::uint64_t kMaxImageBytes = 10485760;

    ~PageWaterMark() override;

    // Binds the controls, sets the text colour 0xFF878787 and the preview path, subscribes the
    // handlers and fills the font list. Called once by the owner after the page is built.
    void Init();
    void SetChangedCallback(SettingChangedCallback fn, void* context) { changed_.Set(fn, context); }
    // Keeps the document; the first call loads the account's watermark file. A text range that is
    // empty or beyond the document resets both edits to "1"; so does the image range. Refreshes.
    void SetDocument(SelectedDocInfo doc);
    // The watermark file of the logged-in account (nothing without a login or a file).
    void Load();
    void Save();
    // The record from the controls: a text part when a text is typed, an image part when the
    // chosen image exists; for a preview with neither, the sample. forPreview also makes both
    // ranges cover the whole document.
    void GetWaterMarkSetting(WaterMarkSetting& out, bool forPreview) const;
    // The sample: "示例" with the page's text style, and "Example.png" (written from the program's
    // resource when it is missing or differs) at half the page, 20 %, 45°, centred.
    void FillSampleWatermark(WaterMarkSetting& out, bool text, bool image) const;
    // Queues a preview of the current record and tells the owner (item 10041).
    void RefreshPreview();
    // Cancels the page's running previews with their sinks dropped; no report reaches the page
    // afterwards.
    void CancelPreviews();
    // The upload button: an open dialog for an image; a chosen one is shown.
    void OnBtnUpload();
    // Checks, loads and shows an image: false (with a message box for a file above 10 MB or one
    // that does not load) keeps the previous image; a missing file clears the image.
    bool ShowImage(const std::wstring& path);

    // The image chosen now (empty when none) and the preview file.
    const std::wstring& GetImagePath() const { return imagePath_; }
    const std::wstring& GetPreviewPath() const { return previewPath_; }
    const std::wstring& GetColorText() const { return colorText_; }
    // Ids of submitted previews that have not ended.
    std::vector<int> RunningPreviews() const;

    int OnTaskProgress(CTask*, int, int) override { return 0; }
    int OnTaskEnd(CTask* task, int result, std::intptr_t data, int extra) override;

protected:
    bool OnRadio(SOUI::EventArgs* e);
    bool OnComboStyle(SOUI::EventArgs* e);
    bool OnComboRange(SOUI::EventArgs* e);
    bool OnFontSize(SOUI::EventArgs* e);
    bool OnOffset(SOUI::EventArgs* e);
    bool OnRotation(SOUI::EventArgs* e);
    bool OnPageRange(SOUI::EventArgs* e);
    bool OnText(SOUI::EventArgs* e);
    bool OnSpin(SOUI::EventArgs* e);
    bool OnScaleCheck(SOUI::EventArgs* e);
    bool OnColor(SOUI::EventArgs* e);
    bool OnUpload(SOUI::EventArgs* e);
    bool OnDeleteImage(SOUI::EventArgs* e);
    // Shows the panel of the checked radio.
    void ShowPanels();
    void ClearImage();
    // On the UI thread: loads the preview file into preview_img when it loads.
    void ShowPreviewPicture();
    // The number range of a combo/start/end trio, 0-based, or the whole document.
    void PageRange(const SOUI::SComboBox* range, const SOUI::SWindow* start, const SOUI::SWindow* end,
                   bool forPreview, int& first, int& last) const;
    int PageCount() const { return doc_.pageCount; }

    SOUI::SWindow* radioText_ = nullptr;
    SOUI::SWindow* radioImage_ = nullptr;
    SOUI::SWindow* textPanel_ = nullptr;
    SOUI::SWindow* imagePanelGroup_ = nullptr;
    SOUI::SComboBox* font_ = nullptr;
    SOUI::SWindow* fontSize_ = nullptr;
    SOUI::SWindow* btnColor_ = nullptr;
    SOUI::SWindow* colorSwatch_ = nullptr;
    SOUI::SComboBox* textPos_ = nullptr;
    SOUI::SComboBox* textTrans_ = nullptr;
    SOUI::SWindow* textRotate_ = nullptr;
    SOUI::SWindow* text_ = nullptr;
    SOUI::SWindow* textOffsetX_ = nullptr;
    SOUI::SWindow* textOffsetY_ = nullptr;
    SOUI::SComboBox* textRange_ = nullptr;
    SOUI::SWindow* textPagePanel_ = nullptr;
    SOUI::SWindow* textStart_ = nullptr;
    SOUI::SWindow* textEnd_ = nullptr;
    SOUI::SWindow* btnUpload_ = nullptr;
    SOUI::SWindow* imagePanel_ = nullptr;
    SOUI::SImageWnd* imageShow_ = nullptr;
    SOUI::SComboBox* imagePos_ = nullptr;
    SOUI::SComboBox* imageTrans_ = nullptr;
    SOUI::SWindow* imageRotate_ = nullptr;
    SOUI::SComboBox* imageSize_ = nullptr;
    SOUI::SWindow* scaleCheck_ = nullptr;
    SOUI::SWindow* imageOffsetX_ = nullptr;
    SOUI::SWindow* imageOffsetY_ = nullptr;
    SOUI::SComboBox* imageRange_ = nullptr;
    SOUI::SWindow* imagePagePanel_ = nullptr;
    SOUI::SWindow* imageStart_ = nullptr;
    SOUI::SWindow* imageEnd_ = nullptr;
    SOUI::SImageWnd* previewImage_ = nullptr;

    bool firstUpload_ = true;
    std::wstring imagePath_;
    std::wstring previewPath_;
    SelectedDocInfo doc_;
    std::wstring colorText_;
    int initialised_ = 0;
    PreviewRuns previews_;
    SettingChangedNotifier changed_;
    bool settingsLoaded_ = false;
};
