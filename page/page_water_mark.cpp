/*
 * Builds the watermark page. Init binds every control by name and subscribes the handlers, and
 * only then sets initialised_, so the selections and texts set while binding and filling fonts
 * trigger no preview. Most handlers report a usage event, normalise their edit and call
 * RefreshPreview. RefreshPreview turns the controls into a WaterMarkSetting with forPreview set,
 * so the ranges cover all pages and an empty design gets the sample. It then queues a
 * CPreviewWaterTask through previews_. OnTaskEnd hands a finished preview to the UI thread, where
 * ShowPreviewPicture reloads the shared file. Load and Save move the controls to and from the
 * account's settings file, and the first SetDocument after Init triggers Load.
 */
#include "page/page_water_mark.h"

#include <algorithm>
#include <memory>

#include "app/app_context.h"
#include "app/file_utils.h"
#include "app/task_error_text.h"
#include "components/vemrautility/vemra_utility.h"
#include "page/page_bind.h"
#include "page/style_controls.h"
#include "page/style_rules.h"
#include "page/user_settings_file.h"
#include "service/usage_record.h"
#include "task/async_task.h"
#include "task/preview_tasks.h"
#include "toolkit/ui/combobox.h"
#include "toolkit/ui/desktop.h"
#include "toolkit/ui/res_provider.h"
#include "uicontrol/message_box_ex.h"

namespace {

using SOUI::EventArgs;
using SOUI::SWindow;

constexpr std::uint32_t kInitialTextColor = 0xFF878787u;

// The cast is unchecked, so only EVT_RE_NOTIFY subscriptions may call this. Of the notifications
// that event carries, only EN_CHANGE counts, so the edit handlers act once per text change.
bool IsEditChange(EventArgs* e) { return static_cast<SOUI::EventRENotify*>(e)->iNotify == EN_CHANGE; }

std::wstring TextOf(const SWindow* w) { return w != nullptr ? w->GetWindowText().ToStd() : std::wstring(); }
int NumberIn(const SWindow* w) { return LeadingNumber(TextOf(w)); }
int SelectionOf(const SOUI::SComboBox* c) { return c != nullptr ? c->GetCurSel() : -1; }
// The selected item's data as a fraction (item data in percent).
float SelectedPercent(const SOUI::SComboBox* c) {
    // No combo or no selection gives 0.
    if (c == nullptr || c->GetCurSel() < 0) return 0;
    // For example, item data 50 gives 0.5.
    return static_cast<float>(c->GetItemData(c->GetCurSel())) / 100.0f;
}
bool Checked(const SWindow* w) { return w != nullptr && w->IsChecked(); }
void Show(SWindow* w, bool visible) {
    if (w != nullptr) w->SetVisible(visible ? TRUE : FALSE, TRUE);
}
void SetText(SWindow* w, const std::wstring& text) {
    if (w != nullptr) w->SetWindowText(text.c_str());
}
void Select(SOUI::SComboBox* c, int index) {
    if (c != nullptr) c->SetCurSel(index);
}

}  // namespace

PageWaterMark::~PageWaterMark() { CancelPreviews(); }

void PageWaterMark::Init() {
    radioText_ = BindChild(this, L"watermark_text");
    radioImage_ = BindChild(this, L"watermark_img");
    textPanel_ = BindChild(this, L"text_water");
    imagePanelGroup_ = BindChild(this, L"img_water");
    font_ = BindChild<SOUI::SComboBox>(this, L"cbv_font");
    fontSize_ = BindChild(this, L"font_size");
    btnColor_ = BindChild(this, L"btn_color");
    colorSwatch_ = BindChild(this, L"color_img");
    textPos_ = BindChild<SOUI::SComboBox>(this, L"cbx_water_text_pos");
    textTrans_ = BindChild<SOUI::SComboBox>(this, L"cbv_trans");
    textRotate_ = BindChild(this, L"text_rotate_edit");
    text_ = BindChild(this, L"water_edit");
    textOffsetX_ = BindChild(this, L"water_haign_edit");
    textOffsetY_ = BindChild(this, L"water_vhaign_edit");
    textRange_ = BindChild<SOUI::SComboBox>(this, L"cbv_water_range");
    textPagePanel_ = BindChild(this, L"page_panel");
    textStart_ = BindChild(this, L"water_start_page");
    textEnd_ = BindChild(this, L"water_end_page");
    btnUpload_ = BindChild(this, L"btn_upload");
    imagePanel_ = BindChild(this, L"image_panel");
    imageShow_ = BindChild<SOUI::SImageWnd>(this, L"img_show");
    imagePos_ = BindChild<SOUI::SComboBox>(this, L"cbx_water_img_pos");
    imageTrans_ = BindChild<SOUI::SComboBox>(this, L"cbv_img_trans");
    imageRotate_ = BindChild(this, L"img_rotate_edit");
    imageSize_ = BindChild<SOUI::SComboBox>(this, L"cbv_img_size");
    scaleCheck_ = BindChild(this, L"sclae_check");
    imageOffsetX_ = BindChild(this, L"img_haign_edit");
    imageOffsetY_ = BindChild(this, L"img_vhaign_edit");
    imageRange_ = BindChild<SOUI::SComboBox>(this, L"cbv_imgwater_range");
    imagePagePanel_ = BindChild(this, L"imgpage_panel");
    imageStart_ = BindChild(this, L"imgwater_start_page");
    imageEnd_ = BindChild(this, L"imgwater_end_page");
    previewImage_ = BindChild<SOUI::SImageWnd>(this, L"preview_img");

    if (btnColor_ != nullptr) btnColor_->SetUserData(kInitialTextColor);
    // Every preview of this page writes this one file, so a later task overwrites the picture of
    // an earlier one.
    previewPath_ = CAppContext::Instance().GetCacheDir() + L"PreviewMark.png";

    using Handler = bool (PageWaterMark::*)(EventArgs*);
    auto subscribe = [this](SWindow* w, DWORD event, Handler fn) {
        if (w != nullptr) w->GetEventSet()->subscribeEvent(event, SOUI::Subscriber(fn, this));
    };
    // Both radios report every state change; OnRadio keeps only the one whose check turns on.
    subscribe(radioText_, SOUI::EVT_STATECHANGED, &PageWaterMark::OnRadio);
    subscribe(radioImage_, SOUI::EVT_STATECHANGED, &PageWaterMark::OnRadio);
    for (SWindow* w :
         std::initializer_list<SWindow*>{font_, textPos_, imagePos_, textTrans_, imageTrans_, imageSize_})
        subscribe(w, SOUI::EVT_CB_SELCHANGE, &PageWaterMark::OnComboStyle);
    subscribe(textRange_, SOUI::EVT_CB_SELCHANGE, &PageWaterMark::OnComboRange);
    subscribe(imageRange_, SOUI::EVT_CB_SELCHANGE, &PageWaterMark::OnComboRange);
    subscribe(fontSize_, SOUI::EVT_RE_NOTIFY, &PageWaterMark::OnFontSize);
    for (SWindow* w : {textOffsetX_, textOffsetY_, imageOffsetX_, imageOffsetY_})
        subscribe(w, SOUI::EVT_RE_NOTIFY, &PageWaterMark::OnOffset);
    subscribe(textRotate_, SOUI::EVT_RE_NOTIFY, &PageWaterMark::OnRotation);
    subscribe(imageRotate_, SOUI::EVT_RE_NOTIFY, &PageWaterMark::OnRotation);
    for (SWindow* w : {textStart_, textEnd_, imageStart_, imageEnd_})
        subscribe(w, SOUI::EVT_RE_NOTIFY, &PageWaterMark::OnPageRange);
    subscribe(text_, SOUI::EVT_RE_NOTIFY, &PageWaterMark::OnText);
    // The four spin buttons are bound here only to subscribe them; OnSpin tells them apart by
    // name.
    for (LPCWSTR name :
         {L"btn_text_rotate_up", L"btn_text_rotate_down", L"btn_img_rotate_up", L"btn_img_rotate_down"})
        subscribe(BindChild(this, name), SOUI::EVT_CMD, &PageWaterMark::OnSpin);
    subscribe(scaleCheck_, SOUI::EVT_CMD, &PageWaterMark::OnScaleCheck);
    subscribe(btnColor_, SOUI::EVT_CMD, &PageWaterMark::OnColor);
    subscribe(btnUpload_, SOUI::EVT_CMD, &PageWaterMark::OnUpload);
    subscribe(BindChild(this, L"btn_delete_img"), SOUI::EVT_CMD, &PageWaterMark::OnDeleteImage);

    FillFontCombo(font_);
    ShowPanels();
    initialised_ = 1;
}

void PageWaterMark::ShowPanels() {
    // The image group shows whenever the text radio is not checked, including when neither radio
    // is checked.
    const bool text = Checked(radioText_);
    Show(textPanel_, text);
    Show(imagePanelGroup_, !text);
}

// ---------------------------------------------------------------------------------------------
// Handlers

bool PageWaterMark::OnRadio(EventArgs* e) {
    auto* change = static_cast<SOUI::EventSwndStateChanged*>(e);
    // A state change also fires for other state bits such as hover. Only a change to the check bit
    // that turns it on counts, so a switch, which unchecks one radio and checks the other, runs
    // ShowPanels once.
    if (!initialised_ || !change->CheckState(SOUI::WndState_Check) ||
        !(change->dwNewState & SOUI::WndState_Check))
        return true;
    ShowPanels();
    return true;
}

bool PageWaterMark::OnComboStyle(EventArgs* e) {
    if (!initialised_) return true;
    const SOUI::SObject* sender = e->sender;
    // Any sender other than the five named ones is taken as imageSize_, the only other combo
    // subscribed to this handler.
    const wchar_t* label = sender == font_         ? L"按钮_改变字体"
                           : sender == textPos_    ? L"按钮_文字位置"
                           : sender == imagePos_   ? L"按钮_图片位置"
                           : sender == textTrans_  ? L"按钮_文字透明度"
                           : sender == imageTrans_ ? L"按钮_图片透明度"
                                                   : L"按钮_图片大小";
    ReportUsageEvent(label);
    RefreshPreview();
    return true;
}

bool PageWaterMark::OnComboRange(EventArgs* e) {
    if (!initialised_) return true;
    auto* combo = static_cast<SOUI::SComboBox*>(static_cast<SWindow*>(e->sender));
    // Item 1 is the custom range; any other selection means all pages and hides the start/end
    // edits. No preview is queued, since the preview always covers the whole document.
    const bool custom = combo->GetCurSel() == 1;
    ReportUsageEvent(custom ? L"按钮_自定义页面" : L"按钮_全部页面");
    Show(combo == textRange_ ? textPagePanel_ : imagePagePanel_, custom);
    return true;
}

bool PageWaterMark::OnFontSize(EventArgs* e) {
    if (!initialised_ || !IsEditChange(e)) return true;
    ReportUsageEvent(L"按钮_改变字号");
    NormalizeNumberEdit(fontSize_, L"15");
    RefreshPreview();
    return true;
}

bool PageWaterMark::OnOffset(EventArgs* e) {
    if (!initialised_ || !IsEditChange(e)) return true;
    ReportUsageEvent(L"按钮_文字对齐");
    // The sender is whichever of the four offset edits changed, so one handler serves text and
    // image offsets alike.
    NormalizeNumberEdit(static_cast<SWindow*>(e->sender), L"0");
    RefreshPreview();
    return true;
}

bool PageWaterMark::OnRotation(EventArgs* e) {
    if (!initialised_ || !IsEditChange(e)) return true;
    auto* edit = static_cast<SWindow*>(e->sender);
    ReportUsageEvent(L"按钮_水印角度");
    const std::wstring now = TextOf(edit);
    // The rule is computed before the preview is queued. When it differs from the typed text, the
    // edit is rewritten, and that change re-enters this handler with the new text.
    const std::wstring rule = RotationText(now);
    RefreshPreview();
    if (rule != now) ReplaceEditText(edit, rule, 1);  // the caret just before "°"
    return true;
}

bool PageWaterMark::OnPageRange(EventArgs* e) {
    if (!initialised_ || !IsEditChange(e)) return true;
    auto* edit = static_cast<SWindow*>(e->sender);
    // Start and end are checked as a pair against the document's page count. No preview follows,
    // since previews ignore the range.
    if (edit == textStart_ || edit == textEnd_)
        NormalizePageRange(textStart_, textEnd_, edit, PageCount());
    else
        NormalizePageRange(imageStart_, imageEnd_, edit, PageCount());
    return true;
}

bool PageWaterMark::OnText(EventArgs* e) {
    if (initialised_ && IsEditChange(e)) RefreshPreview();
    return true;
}

bool PageWaterMark::OnSpin(EventArgs* e) {
    if (!initialised_) return true;
    const SOUI::SStringW name = static_cast<SWindow*>(e->sender)->GetName();
    // Names containing "_text_" drive the text rotation edit and the rest the image one; "_up" in
    // the name picks the direction.
    SWindow* edit = name.Find(L"_text_") >= 0 ? textRotate_ : imageRotate_;
    if (edit == nullptr) return true;
    const int value = NumberIn(edit);
    const int next = name.Find(L"_up") >= 0 ? RotationSpinUp(value) : RotationSpinDown(value);
    SetText(edit, RotationDegreesText(next));  // its change runs the rotation rule
    return true;
}

bool PageWaterMark::OnScaleCheck(EventArgs*) {
    if (initialised_) RefreshPreview();
    return true;
}

bool PageWaterMark::OnColor(EventArgs*) {
    if (!initialised_) return true;
    // colorText_ is passed in so the dialog can update it; Save writes it under colorBkgnd, and
    // Load restores the swatch from it.
    if (RunColorButton(this, btnColor_, colorSwatch_, &colorText_)) RefreshPreview();
    return true;
}

bool PageWaterMark::OnUpload(EventArgs*) {
    if (initialised_) OnBtnUpload();
    return true;
}

bool PageWaterMark::OnDeleteImage(EventArgs*) {
    if (!initialised_) return true;
    ClearImage();
    RefreshPreview();
    return true;
}

void PageWaterMark::ClearImage() {
    // Clearing imagePath_ makes GetWaterMarkSetting drop the image part, and Save then stores an
    // empty path, so the next Load shows the upload button.
    if (imageShow_ != nullptr) imageShow_->SetImage(nullptr);
    imagePath_.clear();
    Show(btnUpload_, true);
    Show(imagePanel_, false);
}

// ---------------------------------------------------------------------------------------------
// The image

void PageWaterMark::OnBtnUpload() {
    VLOG_INFO("Upload");
    ReportUsageEvent(L"按钮_点击上传图片");
    // The buffer is sized up front; afterwards file.data() is read as a null-terminated path.
    std::vector<wchar_t> file(20800, L'\0');
    // Description and pattern pairs, each ended by a null character as the Windows open dialog
    // filter expects; the literal's own terminator supplies the final null.
    static constexpr wchar_t kFilter[] =
        L"所有支持的格式(*.bmp;*.jpg;*.jpeg;*.jpe;*.gif;*.png;*.tif;*.tiff)\0"
        L"*.bmp;*.jpg;*.jpeg;*.jpe;*.gif;*.png;*.tif;*.tiff\0";
    const std::wstring documents = GetDocumentsFolder() + L"/";
    const HWND owner = GetContainer() != nullptr ? GetContainer()->GetHostHwnd() : nullptr;
    // Only the first dialog starts in the Documents folder; later ones pass no folder.
    if (!SOUI::ChooseFilesToOpen(owner, kFilter, firstUpload_ ? documents.c_str() : nullptr, file)) return;
    // Cleared only after a file was chosen, so a cancelled first dialog opens in Documents again.
    firstUpload_ = false;
    // A refused image leaves the upload button and the image panel as they were.
    if (ShowImage(file.data())) {
        Show(btnUpload_, false);
        Show(imagePanel_, true);
    }
}

bool PageWaterMark::ShowImage(const std::wstring& path) {
    // A missing file clears the image, unlike the other refusals, which keep the previous image.
    if (!VX_CHECKPATH::VX_FileExist(path.c_str())) {
        ClearImage();
        return false;
    }
    const HWND host = GetContainer() != nullptr ? GetContainer()->GetHostHwnd() : nullptr;
    std::uint64_t size = 0;
    // If the size query fails, size stays 0 and the file goes on to the load.
    VX_CHECKPATH::VX_GetFileSize(path.c_str(), &size);
    // The limit is 10485760 bytes (10 MiB); a file of exactly that size is accepted.
    if (size > kMaxImageBytes) {
        SOUI::SMessageBoxEx(host, L"图片大小超过10MB，请重新上传。", L"提示", MB_OK, GetScale());
        return false;
    }
    SOUI::IBitmap* bitmap = SOUI::SResLoadFromFile::LoadImage(path.c_str());
    if (bitmap == nullptr) {
        SOUI::SMessageBoxEx(host, L"系统内存不足，无法使用图片。", L"提示", MB_OK, GetScale());
        return false;
    }
    if (imageShow_ != nullptr) imageShow_->SetImage(bitmap);
    bitmap->Release();
    // The path is taken only once the bitmap has loaded, so imagePath_ never names a file that
    // failed to load here.
    imagePath_ = path;
    RefreshPreview();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Document, record and preview

void PageWaterMark::SetDocument(SelectedDocInfo doc) {
    doc_ = std::move(doc);
    // Before Init the document is only kept; the load and the range check wait for a call made
    // after Init.
    if (!initialised_) return;
    // Load runs once per page, so later documents keep whatever the author has changed since.
    if (!settingsLoaded_) {
        settingsLoaded_ = true;
        Load();
    }
    // A range typed for an earlier, longer document would reach past this one's last page.
    auto checkRange = [this](SWindow* start, SWindow* end) {
        if (start == nullptr || end == nullptr) return;
        // For example, a range of 3 to 10 kept from a 12-page document becomes 1 to 1 for a 5-page
        // one, while 3 to 4 stays.
        if (TextOf(start).empty() || TextOf(end).empty() || NumberIn(start) > PageCount() ||
            NumberIn(end) > PageCount()) {
            SetText(start, L"1");
            SetText(end, L"1");
        }
    };
    checkRange(textStart_, textEnd_);
    checkRange(imageStart_, imageEnd_);
    RefreshPreview();
}

void PageWaterMark::Load() {
    const UserSettingsFile file = UserSettingsFile::ForCurrentUser(kWaterMarkFileSuffix);
    // Without the file every control keeps its default from the layout and from Init.
    if (!file.Exists()) return;
    // In the order of the file; each control's own change handling runs as if the author typed it.
    SetText(text_, file.ReadText(L"water_edit", L""));
    Select(font_, file.ReadInt(L"cbv_font", 0));
    SetText(fontSize_, file.ReadText(L"font_size", L""));
    if (btnColor_ != nullptr)
        btnColor_->SetUserData(static_cast<std::uint32_t>(file.ReadInt(L"btn_color", 0)));
    const std::wstring colorText = file.ReadText(L"colorBkgnd", L"");
    if (!colorText.empty()) {
        SetSwatchColor(colorSwatch_, colorText);
        colorText_ = colorText;
    }
    // When a key is absent, the text rotation defaults to 45 and the image rotation and all
    // offsets to 0.
    SetText(textRotate_, std::to_wstring(file.ReadInt(L"text_rotate_edit", 45)));
    Select(textPos_, file.ReadInt(L"cbx_water_text_pos", 0));
    Select(textTrans_, file.ReadInt(L"cbv_trans", 0));
    SetText(textOffsetX_, std::to_wstring(file.ReadInt(L"water_haign_edit", 0)));
    SetText(textOffsetY_, std::to_wstring(file.ReadInt(L"water_vhaign_edit", 0)));
    const std::wstring image = file.ReadText(L"image_panel", L"");
    if (image.empty()) {
        Show(btnUpload_, true);
        Show(imagePanel_, false);
    } else {
        Show(btnUpload_, false);
        Show(imagePanel_, true);
        ShowImage(image);  // a missing file brings the upload button back
    }
    SetText(imageRotate_, std::to_wstring(file.ReadInt(L"img_rotate_edit", 0)));
    Select(imagePos_, file.ReadInt(L"cbx_water_img_pos", 0));
    Select(imageTrans_, file.ReadInt(L"cbv_img_trans", 0));
    Select(imageSize_, file.ReadInt(L"cbv_img_size", 0));
    if (scaleCheck_ != nullptr) scaleCheck_->SetCheck(file.ReadInt(L"sclae_check", 0) != 0 ? TRUE : FALSE);
    SetText(imageOffsetX_, std::to_wstring(file.ReadInt(L"img_haign_edit", 0)));
    SetText(imageOffsetY_, std::to_wstring(file.ReadInt(L"img_vhaign_edit", 0)));
}

void PageWaterMark::Save() {
    const UserSettingsFile file = UserSettingsFile::ForCurrentUser(kWaterMarkFileSuffix);
    // Without a file name nothing is written.
    if (!file.HasName()) return;
    UserSettingsFile::Batch batch;
    // Keys mirror the control names. Combos are stored by index, so reordering a combo's items
    // changes what a saved index means.
    batch.Text(L"water_edit", TextOf(text_))
        .Int(L"cbv_font", SelectionOf(font_))
        .Text(L"font_size", TextOf(fontSize_))
        .Int(L"btn_color", static_cast<int>(ButtonColor(btnColor_)))
        .Text(L"colorBkgnd", colorText_)
        .Int(L"text_rotate_edit", NumberIn(textRotate_))
        .Int(L"cbx_water_text_pos", SelectionOf(textPos_))
        .Int(L"cbv_trans", SelectionOf(textTrans_))
        .Text(L"water_haign_edit", TextOf(textOffsetX_))
        .Text(L"water_vhaign_edit", TextOf(textOffsetY_))
        .Int(L"btn_upload", btnUpload_ != nullptr && btnUpload_->IsVisible(FALSE) ? 1 : 0)
        .Text(L"image_panel", imagePath_)
        .Int(L"img_rotate_edit", NumberIn(imageRotate_))
        .Int(L"cbx_water_img_pos", SelectionOf(imagePos_))
        .Int(L"cbv_img_trans", SelectionOf(imageTrans_))
        .Int(L"cbv_img_size", SelectionOf(imageSize_))
        .Int(L"sclae_check", Checked(scaleCheck_) ? 1 : 0)
        .Text(L"img_haign_edit", TextOf(imageOffsetX_))
        .Text(L"img_vhaign_edit", TextOf(imageOffsetY_))
        .Int(L"cbv_water_range", SelectionOf(textRange_))
        .Text(L"water_start_page", TextOf(textStart_))
        .Text(L"water_end_page", TextOf(textEnd_));
    const bool ok = file.Write(batch);
    if (!ok) VLOG_WARN("cannot write %s", platform::WideToUtf8(file.Path()).c_str());
}

void PageWaterMark::PageRange(const SOUI::SComboBox* range, const SWindow* start, const SWindow* end,
                              bool forPreview, int& first, int& last) const {
    // A preview, or any range selection other than 1, gives pages 0 to PageCount()-1. The custom
    // range converts the 1-based edits; for example, "2" and "5" give 1 and 4.
    if (forPreview || SelectionOf(range) != 1) {
        first = 0;
        last = PageCount() - 1;
    } else {
        first = NumberIn(start) - 1;
        last = NumberIn(end) - 1;
    }
}

void PageWaterMark::GetWaterMarkSetting(WaterMarkSetting& out, bool forPreview) const {
    // Starts from a default record, so a part not filled in stays off.
    out = WaterMarkSetting();
    if (!TextOf(text_).empty()) {
        // The text part first takes the full sample style, then replaces the sample text with the
        // typed text and, for the custom range, the whole-document range.
        FillSampleWatermark(out, true, false);
        out.content = TextOf(text_);
        PageRange(textRange_, textStart_, textEnd_, forPreview, out.startPage, out.endPage);
    }
    // A path whose file has vanished since it was chosen is left out rather than sent.
    if (!imagePath_.empty() && VX_CHECKPATH::VX_FileExist(imagePath_.c_str())) {
        out.bImageOn = true;
        out.wsImgPath = imagePath_;
        out.type = kWatermarkKindFromPages;
        const float size = SelectedPercent(imageSize_);
        // The scale check travels as the sign: with it checked, an item of 30 gives -0.3.
        out.fImgScale = Checked(scaleCheck_) ? -size : size;
        out.fImgOpcity = SelectedPercent(imageTrans_);
        out.fImgRotation = static_cast<float>(NumberIn(imageRotate_));
        out.fImgOffsetCenterX = static_cast<float>(NumberIn(imageOffsetX_));
        out.fImgOffsetCenterY = static_cast<float>(NumberIn(imageOffsetY_));
        PageRange(imageRange_, imageStart_, imageEnd_, forPreview, out.nImgStartPage, out.nImgEndPage);
        const AlignPair align = ImagePositionAlign(SelectionOf(imagePos_));
        out.nImgHorizAlign = align.horiz;
        out.nImgVertAlign = align.vert;
        out.bOnTop = true;
    }
    // Only a preview with neither part gets the sample, and then it gets both the text and the
    // image sample.
    if (forPreview && !out.bTextOn && !out.bImageOn) FillSampleWatermark(out, true, true);
}

void PageWaterMark::FillSampleWatermark(WaterMarkSetting& out, bool text, bool image) const {
    if (text) {
        out.bTextOn = true;
        out.type = kWatermarkKindFromPages;
        out.fRotation = static_cast<float>(NumberIn(textRotate_));
        out.bUnderLine = false;
        out.fontName = font_ != nullptr ? font_->GetWindowText().ToStd() : std::wstring();
        out.fFontSize = static_cast<float>(NumberIn(fontSize_));
        out.content = L"示例";
        out.color = static_cast<int>(ButtonColor(btnColor_));
        out.fScale = 1.0f;
        out.fOpcity = SelectedPercent(textTrans_);
        out.fOffsetCenterX = static_cast<float>(NumberIn(textOffsetX_));
        out.fOffsetCenterY = static_cast<float>(NumberIn(textOffsetY_));
        out.startPage = 0;
        out.endPage = -1;
        out.bOnTop = true;
        const AlignPair align = TextPositionAlign(SelectionOf(textPos_));
        out.nHorizAlign = align.horiz;
        out.nVertAlign = align.vert;
    }
    if (image) {
        const std::wstring example = CAppContext::Instance().GetCacheDir() + L"Example.png";
        // A truncated or planted file in the cache folder is replaced by the program's own picture.
        EnsureResourceFile(L"PNG", kExampleImageId, example);
        out.bImageOn = true;
        out.wsImgPath = example;
        out.type = kWatermarkKindFromPages;
        // Negative, the same sign convention as a checked scale box in GetWaterMarkSetting.
        out.fImgScale = -0.5f;
        out.fImgOpcity = 0.2f;
        out.fImgRotation = 45;
        out.nImgStartPage = 0;
        out.nImgEndPage = -1;
        out.nImgHorizAlign = 1;
        out.nImgVertAlign = 1;
        out.bOnTop = true;
    }
}

void PageWaterMark::RefreshPreview() {
    if (!initialised_) return;
    WaterMarkSetting setting;
    GetWaterMarkSetting(setting, true);
    // GetScale is used as a percentage: at 150 the 239×339 dp preview is drawn at 358×508 pixels,
    // the division truncating.
    const int scale = GetScale();
    auto task = std::make_unique<CPreviewWaterTask>(
        std::move(setting), previewPath_, scale * kPreviewWidth / 100, scale * kPreviewHeight / 100, this);
    // The page is the task's sink; previews_ tracks the task so OnTaskEnd can match its report and
    // CancelPreviews can stop it.
    previews_.Start(std::move(task));
    // The owner is told on every refresh, before the preview has finished.
    changed_.Notify(kItemId);
}

std::vector<int> PageWaterMark::RunningPreviews() const { return previews_.Running(); }

void PageWaterMark::CancelPreviews() { previews_.CancelAll(); }

int PageWaterMark::OnTaskEnd(CTask* task, int result, std::intptr_t, int) {
    // Ended decides whether this report's picture should show. Otherwise a watermark preview that
    // timed out raises a toast with the task's error text, and any other outcome is silent.
    if (previews_.Ended(task, result, kTaskTypeWaterPreview))
        PreviewRuns::ShowOnUi(GetSwnd(), &PageWaterMark::ShowPreviewPicture);
    else if (task->GetType() == kTaskTypeWaterPreview && result == kResultPreviewTimedOut)
        PreviewRuns::ToastOnUi(GetSwnd(), GetTaskErrorText(result));
    return 0;
}

void PageWaterMark::ShowPreviewPicture() {
    if (previewImage_ == nullptr) return;
    SOUI::IBitmap* bitmap = SOUI::SResLoadFromFile::LoadImage(previewPath_.c_str());
    if (bitmap == nullptr) return;  // being rewritten by a later preview, whose report follows
    previewImage_->SetImage(bitmap);
    bitmap->Release();
}
