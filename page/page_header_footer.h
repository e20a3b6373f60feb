// PageHeaderFooter ("page_headerfooter", layout PAGE_HEADERFOOTER): the option page "页眉页脚".
// Three header and three footer texts with one font, size and colour, four margins and a page
// range; a live preview of the document's first page as two strips (header, footer) rendered by a
// preview task (type 7) into "PreviewHF.png" and "PreviewHF2.png" in the cache folder. The choices
// are kept per account in the header/footer file (<userId>HF.ini), read at the first document.
// Every preview refresh is reported with the item id 10045.
//
// Threads as the watermark page: the UI thread for everything but the task reports, which post the
// pictures to the UI thread (found again by SWND); the destructor cancels the page's previews.
#pragma once

#include <cstdint>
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

class PageHeaderFooter : public SOUI::SWindow, public ITaskSink {
    SOUI_CLASS_NAME(PageHeaderFooter, L"page_headerfooter")
public:
    static constexpr int kItemId = 10045;
    static constexpr int kPreviewWidth = 700;  // dp
    static constexpr int kPreviewHeight = 59;  // dp
    // The text colour until one is picked or loaded: opaque black (RGBA 0 would be invisible).
    static constexpr std::uint32_t kDefaultColor = 0xFF000000u;

    ~PageHeaderFooter() override;

    // Binds the controls, sets the two preview paths and the default colour, fills the font list
    // and subscribes the handlers. Called once by the option page.
    void Init();
    void SetChangedCallback(SettingChangedCallback fn, void* context) { changed_.Set(fn, context); }
    // Keeps the document; the first call loads the account's file. A range that is empty or beyond
    // the document resets both edits to "1". Refreshes.
    void SetDocument(SelectedDocInfo doc);
    void Load();
    void Save();
    // forPreview: pages 0 to 0 (the preview shows the first page only).
    void GetHeaderFooterSetting(HeaderFooterSetting& out, bool forPreview) const;
    void GetHeaderFooterText(HeaderFooterText& out) const;
    // True when any of the six texts is not empty.
    bool IsHeaderFooterSet() const;
    void RefreshPreview();
    // Cancels the page's running previews with their sinks dropped.
    void CancelPreviews();

    const std::wstring& GetPreviewPath(int index) const { return index == 0 ? previewPath_ : previewPath2_; }
    std::vector<int> RunningPreviews() const;

    int OnTaskProgress(CTask*, int, int) override { return 0; }
    int OnTaskEnd(CTask* task, int result, std::intptr_t data, int extra) override;

protected:
    bool OnColor(SOUI::EventArgs* e);
    bool OnFont(SOUI::EventArgs* e);
    bool OnFontSize(SOUI::EventArgs* e);
    bool OnRefreshingEdit(SOUI::EventArgs* e);
    bool OnPageRange(SOUI::EventArgs* e);
    bool OnRange(SOUI::EventArgs* e);
    void ShowPreviewPictures();
    // The six text edits in the order of the record and the file.
    SOUI::SWindow* const* TextEdits() const { return texts_; }

    SOUI::SComboBox* font_ = nullptr;
    SOUI::SWindow* fontSize_ = nullptr;
    SOUI::SWindow* btnColor_ = nullptr;
    SOUI::SWindow* colorSwatch_ = nullptr;
    SOUI::SComboBox* range_ = nullptr;
    SOUI::SWindow* pagePanel_ = nullptr;
    SOUI::SWindow* start_ = nullptr;
    SOUI::SWindow* end_ = nullptr;
    SOUI::SWindow* margins_[4] = {};  // hf_top, hf_bottom, hf_left, hf_right
    SOUI::SWindow* texts_[6] = {};
    SOUI::SImageWnd* preview_ = nullptr;
    SOUI::SImageWnd* preview2_ = nullptr;

    std::wstring previewPath_;
    std::wstring previewPath2_;
    SelectedDocInfo doc_;
    SettingChangedNotifier changed_;
    bool initialised_ = false;
    bool settingsLoaded_ = false;
    PreviewRuns previews_;
};
