/*
 * Edits the header and footer texts, font, colour, margins and page range, shows a rendered
 * preview, and stores the values per user. Init binds the controls and subscribes handlers that
 * refresh the preview once initialisation is done. SetDocument supplies the page count and, the
 * first time, loads the saved values. RefreshPreview builds a setting and texts from the controls,
 * starts a CPreviewHeaderFooter task that draws two cache pictures, and notifies kItemId;
 * OnTaskEnd shows those pictures. GetHeaderFooterSetting and GetHeaderFooterText give the same
 * values for the real protection, with the real page range.
 */
#include "page/page_header_footer.h"

#include <algorithm>
#include <memory>

#include "app/app_context.h"
#include "app/task_error_text.h"
#include "page/page_bind.h"
#include "page/style_controls.h"
#include "page/style_rules.h"
#include "page/user_settings_file.h"
#include "service/usage_record.h"
#include "task/async_task.h"
#include "task/preview_tasks.h"
#include "toolkit/ui/combobox.h"
#include "toolkit/ui/res_provider.h"

namespace {

using SOUI::EventArgs;
using SOUI::SWindow;

// Each name is both the child's layout name and its key in the settings file. The order is left,
// center, right of the header, then of the footer, matching GetHeaderFooterText.
constexpr const wchar_t* kTextKeys[] = {L"left_header_edit", L"center_header_edit", L"right_header_edit",
                                        L"left_footer_edit", L"center_footer_edit", L"right_footer_edit"};
// Margin order is top, bottom, left, right, which is the order GetHeaderFooterSetting reads from
// margins_.
constexpr const wchar_t* kMarginKeys[] = {L"hf_top", L"hf_bottom", L"hf_left", L"hf_right"};

// Only a text change counts; the handlers ignore other rich-edit notifications.
bool IsEditChange(EventArgs* e) { return static_cast<SOUI::EventRENotify*>(e)->iNotify == EN_CHANGE; }
std::wstring TextOf(const SWindow* w) { return w != nullptr ? w->GetWindowText().ToStd() : std::wstring(); }
// Gives the number that the control's text starts with, or whatever LeadingNumber returns when the
// control is missing and the text is empty.
int NumberIn(const SWindow* w) { return LeadingNumber(TextOf(w)); }
void SetText(SWindow* w, const std::wstring& text) {
    if (w != nullptr) w->SetWindowText(text.c_str());
}
// A colour of 0 (nothing picked, or an old file) is transparent: the texts would not show.
std::uint32_t OpaqueOrDefault(std::uint32_t color) {
    return color == 0 ? PageHeaderFooter::kDefaultColor : color;
}

}  // namespace

// Preview tasks still running for this page are cancelled before it is destroyed.
PageHeaderFooter::~PageHeaderFooter() { CancelPreviews(); }

void PageHeaderFooter::Init() {
    font_ = BindChild<SOUI::SComboBox>(this, L"cbv_font_hf");
    fontSize_ = BindChild(this, L"font_size_hf");
    btnColor_ = BindChild(this, L"btn_color_hf");
    colorSwatch_ = BindChild(this, L"color_img_hf");
    range_ = BindChild<SOUI::SComboBox>(this, L"cbv_water_range_hf");
    pagePanel_ = BindChild(this, L"page_panel_hf");
    start_ = BindChild(this, L"water_start_page_hf");
    end_ = BindChild(this, L"water_end_page_hf");
    for (int i = 0; i < 4; ++i) margins_[i] = BindChild(this, kMarginKeys[i]);
    for (int i = 0; i < 6; ++i) texts_[i] = BindChild(this, kTextKeys[i]);
    preview_ = BindChild<SOUI::SImageWnd>(this, L"preview_hf_img");
    preview2_ = BindChild<SOUI::SImageWnd>(this, L"preview_hf2_img");
    const std::wstring cache = CAppContext::Instance().GetCacheDir();
    previewPath_ = cache + L"PreviewHF.png";
    previewPath2_ = cache + L"PreviewHF2.png";
    // The colour lives in the button's user data, and the swatch only displays it. Both start at
    // kDefaultColor.
    if (btnColor_ != nullptr) btnColor_->SetUserData(kDefaultColor);
    SetSwatchColor(colorSwatch_, ColorTextOfRgba(kDefaultColor));

    // Set before the handlers are subscribed. Every handler checks this flag, and RefreshPreview
    // does nothing until it is true.
    initialised_ = true;
    FillFontCombo(font_);

    using Handler = bool (PageHeaderFooter::*)(EventArgs*);
    auto subscribe = [this](SWindow* w, DWORD event, Handler fn) {
        if (w != nullptr) w->GetEventSet()->subscribeEvent(event, SOUI::Subscriber(fn, this));
    };
    subscribe(btnColor_, SOUI::EVT_CMD, &PageHeaderFooter::OnColor);
    subscribe(font_, SOUI::EVT_CB_SELCHANGE, &PageHeaderFooter::OnFont);
    subscribe(fontSize_, SOUI::EVT_RE_NOTIFY, &PageHeaderFooter::OnFontSize);
    for (SWindow* w : texts_) subscribe(w, SOUI::EVT_RE_NOTIFY, &PageHeaderFooter::OnRefreshingEdit);
    for (SWindow* w : margins_) subscribe(w, SOUI::EVT_RE_NOTIFY, &PageHeaderFooter::OnRefreshingEdit);
    subscribe(start_, SOUI::EVT_RE_NOTIFY, &PageHeaderFooter::OnPageRange);
    subscribe(end_, SOUI::EVT_RE_NOTIFY, &PageHeaderFooter::OnPageRange);
    subscribe(range_, SOUI::EVT_CB_SELCHANGE, &PageHeaderFooter::OnRange);
}

bool PageHeaderFooter::OnColor(EventArgs*) {
    // The preview refreshes only when RunColorButton returns true.
    if (initialised_ && RunColorButton(this, btnColor_, colorSwatch_, nullptr)) RefreshPreview();
    return true;
}

bool PageHeaderFooter::OnFont(EventArgs*) {
    if (!initialised_) return true;
    ReportUsageEvent(L"按钮_改变字体");
    RefreshPreview();
    return true;
}

bool PageHeaderFooter::OnFontSize(EventArgs* e) {
    if (!initialised_ || !IsEditChange(e)) return true;
    ReportUsageEvent(L"按钮_改变字号");
    NormalizeNumberEdit(fontSize_, L"5");
    // The strips must hold the text: a larger size raises the top and bottom margins with it.
    if (NumberIn(fontSize_) > NumberIn(margins_[0])) {
        SetText(margins_[0], TextOf(fontSize_));
        SetText(margins_[1], TextOf(fontSize_));
    }
    RefreshPreview();
    return true;
}

bool PageHeaderFooter::OnRefreshingEdit(EventArgs* e) {
    if (initialised_ && IsEditChange(e)) RefreshPreview();
    return true;
}

bool PageHeaderFooter::OnPageRange(EventArgs* e) {
    if (initialised_ && IsEditChange(e))
        NormalizePageRange(start_, end_, static_cast<SWindow*>(e->sender), doc_.pageCount);
    return true;
}

bool PageHeaderFooter::OnRange(EventArgs*) {
    // Selection 1 is the custom range. Any other selection, or a missing combo, means all pages.
    const bool custom = range_ != nullptr && range_->GetCurSel() == 1;
    ReportUsageEvent(custom ? L"按钮_自定义页面" : L"按钮_全部页面");
    if (pagePanel_ != nullptr) pagePanel_->SetVisible(custom ? TRUE : FALSE, TRUE);
    return true;
}

void PageHeaderFooter::SetDocument(SelectedDocInfo doc) {
    doc_ = std::move(doc);
    if (!initialised_) return;
    // Saved values load once, on the first document after Init. Later documents keep whatever the
    // author has typed.
    if (!settingsLoaded_) {
        settingsLoaded_ = true;
        Load();
    }
    // A range typed for an earlier, longer document would reach past this one's last page.
    if (start_ != nullptr && end_ != nullptr &&
        (TextOf(start_).empty() || TextOf(end_).empty() || NumberIn(start_) > doc_.pageCount ||
         NumberIn(end_) > doc_.pageCount)) {
        // For example, a range of 8 to 9 on a 5-page document, or an empty field, becomes 1 to 1.
        SetText(start_, L"1");
        SetText(end_, L"1");
    }
    RefreshPreview();
}

void PageHeaderFooter::Load() {
    const UserSettingsFile file = UserSettingsFile::ForCurrentUser(kHeaderFooterFileSuffix);
    // Without a saved file, the controls keep their layout texts and the default colour.
    if (!file.Exists()) return;
    for (int i = 0; i < 6; ++i) SetText(texts_[i], file.ReadText(kTextKeys[i], L""));
    // When a key is missing, the margins and the font size fall back to "30".
    for (int i = 0; i < 4; ++i) SetText(margins_[i], file.ReadText(kMarginKeys[i], L"30"));
    SetText(fontSize_, file.ReadText(L"font_size_hf", L"30"));
    // The colour is stored as an int, and a stored 0 reads back as kDefaultColor.
    const std::uint32_t color = OpaqueOrDefault(static_cast<std::uint32_t>(file.ReadInt(L"btn_color_hf", 0)));
    if (btnColor_ != nullptr) btnColor_->SetUserData(color);
    SetSwatchColor(colorSwatch_, ColorTextOfRgba(color));
    if (font_ != nullptr) font_->SetCurSel(file.ReadInt(L"cbv_font_hf", 0));
}

void PageHeaderFooter::Save() {
    const UserSettingsFile file = UserSettingsFile::ForCurrentUser(kHeaderFooterFileSuffix);
    // When the current user's settings file has no name, nothing is written.
    if (!file.HasName()) return;
    UserSettingsFile::Batch batch;
    for (int i = 0; i < 6; ++i) batch.Text(kTextKeys[i], TextOf(texts_[i]));
    for (int i = 0; i < 4; ++i) batch.Text(kMarginKeys[i], TextOf(margins_[i]));
    batch.Text(L"font_size_hf", TextOf(fontSize_))
        .Int(L"btn_color_hf", static_cast<int>(OpaqueOrDefault(ButtonColor(btnColor_))))
        .Int(L"cbv_font_hf", font_ != nullptr ? font_->GetCurSel() : 0);
    // A failed write is only logged; the values on screen stay as they are.
    if (!file.Write(batch)) VLOG_WARN("cannot write %s", platform::WideToUtf8(file.Path()).c_str());
}

void PageHeaderFooter::GetHeaderFooterSetting(HeaderFooterSetting& out, bool forPreview) const {
    out = HeaderFooterSetting();
    out.wszFontName = font_ != nullptr ? font_->GetWindowText().ToStd() : std::wstring();
    out.fFontSize = static_cast<float>(NumberIn(fontSize_));
    out.color = static_cast<int>(OpaqueOrDefault(ButtonColor(btnColor_)));
    // Pages are zero-based. All pages of a 12-page document give 0 to 11, and a custom range of
    // "3" to "5" gives 2 to 4.
    if (range_ == nullptr || range_->GetCurSel() != 1) {
        out.startPage = 0;
        out.endPage = doc_.pageCount - 1;
    } else {
        out.startPage = NumberIn(start_) - 1;
        out.endPage = NumberIn(end_) - 1;
    }
    // The preview draws only the first page, whatever the range.
    if (forPreview) out.startPage = out.endPage = 0;
    out.top = static_cast<float>(NumberIn(margins_[0]));
    out.bottom = static_cast<float>(NumberIn(margins_[1]));
    out.left = static_cast<float>(NumberIn(margins_[2]));
    out.right = static_cast<float>(NumberIn(margins_[3]));
}

void PageHeaderFooter::GetHeaderFooterText(HeaderFooterText& out) const {
    out.wsHeaderLeft = TextOf(texts_[0]);
    out.wsHeaderCenter = TextOf(texts_[1]);
    out.wsHeaderRight = TextOf(texts_[2]);
    out.wsFooterLeft = TextOf(texts_[3]);
    out.wsFooterCenter = TextOf(texts_[4]);
    out.wsFooterRight = TextOf(texts_[5]);
}

bool PageHeaderFooter::IsHeaderFooterSet() const {
    // True when any of the six texts is non-empty. Margins, font and colour alone do not count.
    return std::any_of(std::begin(texts_), std::end(texts_),
                       [](const SWindow* w) { return !TextOf(w).empty(); });
}

void PageHeaderFooter::RefreshPreview() {
    if (!initialised_) return;
    HeaderFooterSetting setting;
    GetHeaderFooterSetting(setting, true);
    HeaderFooterText text;
    GetHeaderFooterText(text);
    const int scale = GetScale();
    auto task = std::make_unique<CPreviewHeaderFooter>(
        std::move(setting), std::move(text), doc_.path.ToStd(), previewPath_, previewPath2_,
        scale * kPreviewWidth / 100, scale * kPreviewHeight / 100, this);
    previews_.Start(std::move(task));
    // Listeners are told when the preview is requested, before it has rendered.
    changed_.Notify(kItemId);
}

std::vector<int> PageHeaderFooter::RunningPreviews() const { return previews_.Running(); }

void PageHeaderFooter::CancelPreviews() { previews_.CancelAll(); }

int PageHeaderFooter::OnTaskEnd(CTask* task, int result, std::intptr_t, int) {
    // When Ended accepts the run, its pictures are shown. A header-footer preview that timed out
    // shows the task error text as a toast instead.
    if (previews_.Ended(task, result, kTaskTypeHeaderFooterPreview))
        PreviewRuns::ShowOnUi(GetSwnd(), &PageHeaderFooter::ShowPreviewPictures);
    else if (task->GetType() == kTaskTypeHeaderFooterPreview && result == kResultPreviewTimedOut)
        PreviewRuns::ToastOnUi(GetSwnd(), GetTaskErrorText(result));
    return 0;
}

void PageHeaderFooter::ShowPreviewPictures() {
    SOUI::IBitmap* first = SOUI::SResLoadFromFile::LoadImage(previewPath_.c_str());
    // If the first picture cannot be loaded, both preview controls keep what they showed before.
    if (first == nullptr) return;
    SOUI::IBitmap* second = SOUI::SResLoadFromFile::LoadImage(previewPath2_.c_str());
    if (preview_ != nullptr) preview_->SetImage(first);
    if (preview2_ != nullptr) preview2_->SetImage(second);
    // The loaded references are released once they have been handed to the controls.
    first->Release();
    if (second != nullptr) second->Release();
}
