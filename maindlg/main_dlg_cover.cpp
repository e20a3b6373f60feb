// CMainDlg, the cover page: the cover radios, the three options and their "使用"/"取消" links, the
// template download, the filled-in template (chosen or dropped) with its picture, and the
// author's own cover image with its conversion to PDF.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "app/app_context.h"
#include "app/file_utils.h"
#include "app/log.h"
#include "maindlg/main_dlg.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "service/request_scope.h"
#include "service/service_settings.h"
#include "service/url_download.h"
#include "service/usage_record.h"
#include "task/async_task.h"
#include "task/convert_tasks.h"
#include "task/preview_tasks.h"
#include "toolkit/ui/controls.h"
#include "toolkit/ui/desktop.h"
#include "toolkit/ui/event.h"
#include "toolkit/ui/res_provider.h"

namespace {

// Runs the cover page of the main dialog. Radios switch between the default and a custom cover and
// pick one of two previews. Three "使用"/"取消" links with img_use marks choose the cover source:
// option 1 is a filled-in PDF template, option 2 an image of the user's own, and option 3 needs
// nothing first. The visible mark, not a field, records which option is in use, and selecting one
// clears the others. The template is downloaded on a worker through m_coverDownload into a folder
// the user picks, while preview and image-to-PDF conversion are CAsyncTask tasks.
constexpr wchar_t kUse[] = L"使用";
constexpr wchar_t kCancel[] = L"取消";
// The link of an option that can be chosen shows kUse in kColorUse; the link of the option in use
// shows kCancel in kColorCancel.
constexpr wchar_t kColorUse[] = L"#3e7efc";
constexpr wchar_t kColorCancel[] = L"#7f7f7f";
// 10 × 1024 × 1024 bytes, the limit the upload message calls 10MB.
constexpr std::uint64_t kMaxCoverImageBytes = 10485760;
// The largest download DownloadUrlToFile may write for the template.
constexpr std::int64_t kMaxTemplateBytes = 20 * 1024 * 1024;
// Size, in characters, of the buffer the open dialog writes the chosen path into.
constexpr DWORD kOpenBufferChars = 20800;
// Appended to the update service's base URL in DownloadCoverTemplate.
constexpr char kTemplatePath[] = "/cavendrel/%E5%B0%81%E9%9D%A2%E6%A8%A1%E6%9D%BF.pdf";
// Each filter is a label and a pattern, each ended by \0; the string literal adds the final
// terminator.
constexpr wchar_t kImageFilter[] =
    L"所有支持的格式(*.bmp;*.jpg;*.jpeg;*.jpe;*.gif;*.png;*.tif;*.tiff)\0"
    L"*.bmp;*.jpg;*.jpeg;*.jpe;*.gif;*.png;*.tif;*.tiff\0";
constexpr wchar_t kPdfFilter[] = L"所有支持的格式(*.pdf)\0*.pdf\0";

SOUI::SWindow* Find(SOUI::SHostWnd& host, const SOUI::SStringW& name) { return host.FindChildByName(name); }
void Show(SOUI::SHostWnd& host, LPCWSTR name, bool show) {
    if (SOUI::SWindow* w = host.FindChildByName(name)) w->SetVisible(show ? TRUE : FALSE, TRUE);
}
// For example, Numbered(L"img_use", 2) gives "img_use2".
SOUI::SStringW Numbered(LPCWSTR prefix, int k) {
    SOUI::SStringW name;
    name.Format(L"%ls%d", prefix, k);
    return name;
}

// The single path an open dialog chose; empty when cancelled.
std::wstring ChooseOneFile(HWND owner, const wchar_t* filter, const std::wstring& initialDir) {
    // The buffer is zero-filled, so data() reads as one string up to the first NUL, which for a
    // single choice is the path.
    std::vector<wchar_t> buffer(kOpenBufferChars, L'\0');
    if (!SOUI::ChooseFilesToOpen(owner, filter, initialDir.empty() ? nullptr : initialDir.c_str(), buffer))
        return {};
    return buffer.data();
}

// Saves the download under the first free "封面模板.pdf", "封面模板_1.pdf", ... of the folder,
// never replacing a file. The target path, empty when nothing was saved.
std::wstring LinkToFreeName(const std::wstring& temp, const std::wstring& folder) {
    // For example, n = 0 tries "封面模板.pdf" and n = 3 tries "封面模板_3.pdf".
    for (int n = 0; n < 100000; ++n) {
        const std::wstring target =
            folder + (n == 0 ? std::wstring(L"封面模板.pdf") : L"封面模板_" + std::to_wstring(n) + L".pdf");
        int error = 0;
        if (RenameFileNoReplace(temp, target, &error)) return target;
        // Only error 183 moves on to the next name; any other failure gives up at once, and 100000
        // failed names also give empty.
        if (error != 183) return {};
    }
    return {};
}

// The template from url saved in folder under its first free name (a worker's part). The path,
// empty when nothing was saved.
std::wstring DownloadTemplateBlocking(const std::string& url, const std::wstring& folder) {
    // The download lands in a private temporary of the folder, then takes the first free name.
    std::string pattern = platform::WideToUtf8(folder) + ".封面模板-XXXXXX";
    // mkstemp rewrites the XXXXXX of pattern in place and creates the file. The descriptor is
    // closed right away because only the name is used.
    const int fd = mkstemp(pattern.data());
    if (fd == -1) return {};
    ::close(fd);
    const std::wstring temp = platform::Utf8ToWide(pattern);
    const std::wstring wideUrl = platform::Utf8ToWide(url);
    bool done = DownloadUrlToFile(wideUrl, temp, kMaxTemplateBytes);
    // Retries once, but not after requests were cancelled.
    if (!done && !RequestsCancelled()) {
        VLOG_WARN("template download failed once; trying again");
        done = DownloadUrlToFile(wideUrl, temp, kMaxTemplateBytes);
    }
    std::wstring saved;
    // A cancellation that comes after a good download also discards it. The temporary is unlinked
    // in every case; a rename that succeeded has already moved it.
    if (done && !RequestsCancelled()) saved = LinkToFreeName(temp, folder);
    ::unlink(pattern.c_str());
    return saved;
}

}  // namespace

// All four radios report their state changes to OnCoverRadio.
void CMainDlg::SubscribeCoverRadios() {
    for (LPCWSTR name : {L"default_cover", L"custom_cover", L"preview_1", L"preview_2"})
        if (SOUI::SWindow* radio = FindChildByName(name))
            radio->GetEventSet()->subscribeEvent(SOUI::EVT_STATECHANGED,
                                                 SOUI::Subscriber(&CMainDlg::OnCoverRadio, this));
}

bool CMainDlg::OnCoverRadio(SOUI::EventArgs* e) {
    auto* change = static_cast<SOUI::EventSwndStateChanged*>(e);
    auto* radio = static_cast<SOUI::SWindow*>(e->sender);
    // Ignores changes before init, changes that do not touch the check state, and unchecking, so
    // each click acts once, for the radio that became checked.
    if (!m_bInited || !change->CheckState(SOUI::WndState_Check) || !radio->IsChecked()) return true;
    const SOUI::SStringW name = radio->GetName();
    if (name == L"default_cover" || name == L"custom_cover") {
        ReportUsageEvent(L"按钮_选择封面");
        const bool byDefault = name == L"default_cover";
        // Only the default cover resets m_nCoverKind; choosing a custom cover leaves it as it was.
        if (byDefault) m_nCoverKind = 0;
        Show(*this, L"custom_cover_default", byDefault);
        Show(*this, L"custom_cover_selected", !byDefault);
    } else {
        ReportUsageEvent(L"按钮_选择模板");
        // preview_1 and preview_2 are made exclusive here by unchecking the other one.
        if (SOUI::SWindow* other = FindChildByName(name == L"preview_1" ? L"preview_2" : L"preview_1"))
            other->SetCheck(FALSE);
    }
    return true;
}

// Returns the first option whose img_use mark is visible, from 1 to 3, or 0 when none is.
int CMainDlg::CoverOptionInUse() {
    for (int k = 1; k <= 3; ++k) {
        SOUI::SWindow* mark = Find(*this, Numbered(L"img_use", k));
        if (mark != nullptr && mark->IsVisible(FALSE)) return k;
    }
    return 0;
}

// The link text decides what happens. "使用", or no link at all, selects k: k shows "取消" and its
// mark, and every other option goes back to "使用" with its mark hidden. "取消" touches only k, which
// goes back to "使用". For example, with option 2 in use, Toggle(3) puts 3 in use and clears 2, and
// Toggle(3) again leaves none in use.
void CMainDlg::ToggleCoverOption(int k) {
    SOUI::SWindow* link = Find(*this, Numbered(L"m_btn_use", k));
    const bool select = link == nullptr || link->GetWindowText() == kUse;
    for (int i = 1; i <= 3; ++i) {
        const bool inUse = select && i == k;
        if (select || i == k) {
            if (SOUI::SWindow* l = Find(*this, Numbered(L"m_btn_use", i))) {
                l->SetWindowText(inUse ? kCancel : kUse);
                l->SetAttribute(L"colorText", inUse ? kColorCancel : kColorUse, FALSE);
                l->Invalidate();
            }
            if (SOUI::SWindow* mark = Find(*this, Numbered(L"img_use", i)))
                mark->SetVisible(inUse ? TRUE : FALSE, TRUE);
        }
    }
}

// Returns false when a download is already busy or no folder was chosen, otherwise what Start
// returns. saved runs on the window only after a success, once m_strLastTemplatePath is set.
bool CMainDlg::DownloadCoverTemplate(std::function<void()> saved) {
    if (m_coverDownload.Busy()) return false;
    SOUI::SStringW chosen;
    if (!SOUI::BrowseForFolder(nullptr, L"请选择模板下载路径", nullptr, chosen)) {
        std::fputs("没有选择目录\n", stdout);
        return false;
    }
    std::wstring folder = chosen.ToStd();
    // The trailing '/' lets folder + name form a path. The mkstemp pattern also starts from it, so
    // the temporary lives in the chosen folder.
    if (!folder.empty() && folder.back() != L'/') folder.push_back(L'/');
    const std::string url = ServiceUrl(ServiceKind::kUpdate, kTemplatePath);
    return m_coverDownload.Start(m_hWnd,
                                 [this, folder, url, saved = std::move(saved)]() -> WindowCall::Answer {
                                     const std::wstring path = DownloadTemplateBlocking(url, folder);
                                     return [this, path, saved] {
                                         // A failed download shows a toast and skips saved.
                                         if (path.empty()) {
                                             ShowToast(L"模板下载失败");
                                             return;
                                         }
                                         m_strLastTemplatePath = path;
                                         if (saved) saved();
                                     };
                                 });
}

LRESULT CMainDlg::OnWindowCallAnswered(UINT, WPARAM call, LPARAM) {
    // Call numbers are the process's own: each call finds only its answer.
    m_coverDownload.Answered(call);
    m_accountRecord.Answered(call);
    return 0;
}

void CMainDlg::OnBtnUploadCoverPdf() {
    DownloadCoverTemplate([this] {
        // The drop area opens only once the template has been saved.
        Show(*this, L"cover_uploadpdf", true);
        m_bCoverPdfDrop = true;
    });
}

void CMainDlg::OnBtnDownPdf() {
    DownloadCoverTemplate([this] { ShowToast(L"模板下载成功"); });
}

void CMainDlg::OnBtnCloseUploadPdf() {
    Show(*this, L"cover_uploadpdf", false);
    m_bCoverPdfDrop = false;
}

void CMainDlg::OnCoverPdfImgShow() {
    Show(*this, L"cover_uploadpdf", true);
    m_bCoverPdfDrop = true;
}

void CMainDlg::OnBtnSelectPdf() {
    const std::wstring path = ChooseOneFile(m_hWnd, kPdfFilter, std::wstring());
    if (!path.empty()) TakeCoverPdf(path.c_str());
}

// The preview is 194 × 128 scaled; for example, at scale 150 it is 291 × 192.
void CMainDlg::TakeCoverPdf(const SOUI::SStringW& path) {
    m_strCoverPdfPath = path;
    const int scale = GetScale();
    auto task = std::make_unique<CPreviewWaterTask>(WaterMarkSetting(), m_strPreviewMouldPath,
                                                    scale * 194 / 100, scale * 128 / 100, this);
    task->SetSourceDocument(true, m_strCoverPdfPath.ToStd());
    CAsyncTask* queue = CAsyncTask::GetInstance();
    m_nCoverPreviewTaskId = queue->SubmitTask(std::move(task), false);
    queue->Start(m_nCoverPreviewTaskId);
    Show(*this, L"image_panelcoverpdf", true);
    Show(*this, L"cover_uploadpdf", false);
    m_bCoverPdfDrop = false;
    m_bHasCoverPdf = true;
    // Toggling an option that is already in use would cancel it, so option 1 is toggled only when
    // it is not yet in use.
    if (CoverOptionInUse() != 1) ToggleCoverOption(1);
}

void CMainDlg::OnBtnUploadCover() {
    VLOG_INFO("Upload");
    ReportUsageEvent(L"按钮_点击上传图片");
    // Only the first accepted choice opens in the documents folder; later dialogs open with no
    // initial folder.
    const std::wstring initial = m_bFirstOpen ? GetDocumentsFolder() + L"/" : std::wstring();
    const std::wstring path = ChooseOneFile(m_hWnd, kImageFilter, initial);
    if (path.empty()) return;
    m_bFirstOpen = false;
    const std::optional<std::uint64_t> size = platform::FileSize(path);
    // A size that cannot be read passes this test and is rejected with the next message instead.
    if (size && *size > kMaxCoverImageBytes) {
        Ask(L"图片大小超过10MB，请重新上传。", L"提示", MB_OK, L"skin_warning");
        return;
    }
    SOUI::SAutoRefPtr<SOUI::IBitmap> picture;
    picture.Attach(SOUI::SResLoadFromFile::LoadImage(path.c_str()));
    if (!size || picture == nullptr) {
        Ask(L"系统内存不足，无法使用图片。", L"提示", MB_OK, L"skin_warning");
        return;
    }
    if (auto* show = FindChildByName2<SOUI::SImageWnd>(L"coverimg_show")) show->SetImage(picture);
    m_strCoverImagePath = path.c_str();
    Show(*this, L"btn_uploadcover", false);
    Show(*this, L"image_panelcover", true);
    m_bHasCoverImage = true;
    if (CoverOptionInUse() != 2) ToggleCoverOption(2);

    CAsyncTask* queue = CAsyncTask::GetInstance();
    const int id = queue->SubmitTask(
        std::make_unique<CTransToPDFTask>(path, CAppContext::Instance().GetCacheDir() + L"Convert_0.pdf",
                                          kConvertImage, this),
        false);
    m_bCoverConverting = id != -1;
    m_nCoverConvertTaskId = id;
    if (id != -1) queue->Start(id);
}

void CMainDlg::OnBtnDeleteCoverImg() {
    // Clears only the picture, its path and the panels; the option mark and m_bHasCoverImage are
    // left as they are.
    if (auto* show = FindChildByName2<SOUI::SImageWnd>(L"coverimg_show")) show->SetImage(nullptr);
    m_strCoverImagePath.Empty();
    Show(*this, L"btn_uploadcover", true);
    Show(*this, L"image_panelcover", false);
}

void CMainDlg::OnBtnUse1() {
    // Without a PDF, the link starts the template download instead of toggling.
    if (!m_bHasCoverPdf) {
        OnBtnUploadCoverPdf();
        return;
    }
    ToggleCoverOption(1);
}

void CMainDlg::OnBtnUse2() {
    // Without an image, the link opens the image upload instead of toggling.
    if (!m_bHasCoverImage) {
        OnBtnUploadCover();
        return;
    }
    ToggleCoverOption(2);
}

// Option 3 toggles with no precondition.
void CMainDlg::OnBtnUse3() { ToggleCoverOption(3); }
