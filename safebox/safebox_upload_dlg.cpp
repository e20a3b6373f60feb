// CSafeBoxUploadDlg: the window side (checks, list, overlay, modal run, lock). The worker and
// its UI steps are in safebox_upload_worker.cpp.
#include "safebox/safebox_upload_dlg.h"

#include <chrono>
#include <thread>

#include "app/app_context.h"
#include "app/file_utils.h"
#include "app/main_window_requests.h"
#include "platform/paths.h"
#include "safebox/mclist_safe_adapter.h"
#include "safebox/mclist_upload_adapter.h"
#include "safebox/store/container_files.h"
#include "safebox/store/dialog_checks.h"
#include "safebox/store/safe_store.h"
#include "safebox/upload_message_dlg.h"
#include "toolkit/ui/desktop.h"
#include "toolkit/ui/msgloop.h"
#include "toolkit/ui/window_enum.h"
#include "uicontrol/mclistview_ex.h"

using namespace SOUI;

namespace {

constexpr wchar_t kPickerFilter[] =
    L"所有支持的格式(*.pdf;*.bmp;*.jpg;*.jpeg;*.jpe;*.gif;*.png;*.tif;*.tiff;*.txt;*.log;*.ppt;*.pptx;*.xls;*"
    L".xlsx;"
    L"*.doc;*.docx)\0"
    L"*.pdf;*.bmp;*.jpg;*.jpeg;*.jpe;*.gif;*.png;*.tif;*.tiff;*.txt;*.log;*.ppt;*.pptx;*.xls;*.xlsx;*.doc;*."
    L"docx\0";
constexpr DWORD kPickerChars = 20800;
constexpr int kTemplateResource = 120;
constexpr size_t kMinPasswordChars = 6;

}  // namespace

CSafeBoxUploadDlg::CSafeBoxUploadDlg() : SHostDialog(L"LAYOUT:XML_SAFEBOXUPLOAD") {}

CSafeBoxUploadDlg::~CSafeBoxUploadDlg() {
    JoinWorker();
    if (m_pAdapter) m_pAdapter->Release();
}

void CSafeBoxUploadDlg::SetStoreFolder(const SStringW& folder) {
    m_strStoreFolder = folder;
    if (!m_strStoreFolder.IsEmpty() && m_strStoreFolder.Right(1) != L"/") m_strStoreFolder += L"/";
}

std::vector<UploadFileItem> CSafeBoxUploadDlg::ChooseFiles(HWND owner) {
    std::vector<wchar_t> buffer(kPickerChars, L'\0');
    WORD fileOffset = 0;
    if (!SOUI::ChooseFilesToOpen(owner, kPickerFilter, nullptr, buffer, true, &fileOffset)) return {};
    return safebox::ItemsFromPicker(buffer.data(), fileOffset);
}

const std::vector<UploadFileItem>& CSafeBoxUploadDlg::ListedItems() const {
    static const std::vector<UploadFileItem> kNone;
    return m_pAdapter ? m_pAdapter->Items() : kNone;
}

// ---- modal run

INT_PTR CSafeBoxUploadDlg::DoModal(HWND owner) {
    const INT_PTR result = SHostDialog::DoModal(owner);
    JoinWorker();
    return result;
}

void CSafeBoxUploadDlg::EndDialog(INT_PTR code) {
    m_openScope.reset();
    SHostDialog::EndDialog(code);
}

void CSafeBoxUploadDlg::JoinWorker() {
    // The worker's steps are messages sent to this thread: serve them while waiting.
    while (m_worker.Running()) {
        ServeSentMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    m_worker.Stop();
}

void CSafeBoxUploadDlg::EndByLock() {
    m_bLocked = true;
    m_bCancel = true;
    if (m_pPrompt) m_pPrompt->EndDialog(UploadMessageDlg::kSkip);
    // A result box the worker shows (owned by this dialog).
    for (HWND hwnd : GetThreadWindows()) {
        CSimpleWnd* wnd = CSimpleWnd::FromHwnd(hwnd);
        if (wnd == nullptr || hwnd == m_hWnd || wnd->GetOwner() != m_hWnd) continue;
        if (auto* box = dynamic_cast<SHostDialog*>(wnd); box && box->IsModalRunning())
            box->EndDialog(IDCANCEL);
    }
    // Inside one of the worker's steps (or the handling of one) the worker waits for this thread:
    // it stops once the step returns. Anywhere else the lock returns only after it has stopped.
    if (!InsideStep()) JoinWorker();
    EndDialog(kStopped);
}

bool CSafeBoxUploadDlg::InsideStep() const {
    if (m_nStepDepth > 0) return true;
    // The worker waits for a step this thread has entered and finished: either this thread is
    // still handling that step's message (joining would wait for itself), or the step has just
    // returned and the worker is about to go on. The latter lasts a moment: give it that moment.
    const int sent = m_nStepsSent;
    for (int i = 0; i < 50 && m_bInStep && m_nStepsEntered == sent && m_nStepsSent == sent; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return m_bInStep && m_nStepsEntered == m_nStepsSent;
}

void CSafeBoxUploadDlg::OnClose() {
    if (m_bUploading) {
        m_bCancel = true;
        return;
    }
    EndDialog(kFinished);
}

// ---- widgets

SStringW CSafeBoxUploadDlg::TextOf(LPCWSTR name) {
    SWindow* w = FindChildByName(name);
    return w ? w->GetWindowText() : SStringW();
}

void CSafeBoxUploadDlg::WarnTitle(const wchar_t* text) {
    Warn(text);
    m_bTitleWarned = true;
}

void CSafeBoxUploadDlg::Warn(const wchar_t* text) {
    m_bTitleWarned = false;
    const bool add = m_nAddMode == kAddToContainer;
    if (SWindow* label = FindChildByName(add ? L"safe_box_Rewarning_text" : L"safe_box_warning_text"))
        label->SetWindowText(text ? text : L"");
    if (SWindow* panel = FindChildByName(add ? L"safe_box_Rewarning" : L"safe_box_warning"))
        panel->SetVisible(text ? TRUE : FALSE, TRUE);
}

void CSafeBoxUploadDlg::SetUploadText() {
    SWindow* text = FindChildByName(L"upload_text");
    if (!text) return;
    SStringW line;
    line.Format(m_nAddMode == kAddToContainer ? L"本次新增以下%d个文件" : L"本次上传以下%d个文件",
                m_pAdapter ? m_pAdapter->getCount() : 0);
    text->SetWindowText(line);
    text->SetVisible(TRUE, TRUE);
}

void CSafeBoxUploadDlg::SetUploading(bool uploading) {
    m_bUploading = uploading;
    for (LPCWSTR name :
         {L"safe_box_startupload", L"safe_box_reupload", L"safe_box_title", L"safe_box_password_edit"})
        if (SWindow* w = FindChildByName(name)) w->EnableWindow(uploading ? FALSE : TRUE, TRUE);
    if (SWindow* cancel = FindChildByName(L"btn_process_cancel")) cancel->EnableWindow(TRUE, TRUE);
    if (m_pAdapter) m_pAdapter->SetDeleteEnabled(!uploading);
    if (!uploading)
        if (SWindow* overlay = FindChildByName(L"gif_load")) overlay->SetVisible(FALSE, TRUE);
}

// ---- events

BOOL CSafeBoxUploadDlg::OnInitDialog(HWND, LPARAM) {
    SetMsgHandled(FALSE);  // the DPI handler scales the dialog too
    if (SWindow* overlay = FindChildByName(L"gif_load")) overlay->SetVisible(FALSE, TRUE);
    if (!m_pAdapter) m_pAdapter = new CMcListUploadAdapter();
    if (auto* list = FindChildByName2<SMCListViewEx>(L"mclv_box_safe_upload")) {
        list->SetAdapter(m_pAdapter);
        m_pAdapter->SetListView(list);
    }
    m_pAdapter->SetItems(m_uploadItems);
    if (m_nAddMode == kAddToContainer) {
        if (SWindow* w = FindChildByName(L"upload_caption")) w->SetVisible(FALSE, TRUE);
        if (SWindow* w = FindChildByName(L"reupload_caption")) w->SetVisible(TRUE, TRUE);
        if (SWindow* w = FindChildByName(L"reupload_title_text")) {
            w->SetWindowText(m_strContainerTitle);
            w->SetToolTipText(m_strContainerTitle);
        }
        for (LPCWSTR name : {L"password_text", L"safe_box_password_edit"})
            if (SWindow* w = FindChildByName(name)) w->SetVisible(FALSE, TRUE);
    }
    SetUploadText();
    m_openScope = std::make_unique<safebox::OpenDialogs::Scope>([this] { EndByLock(); });
    return TRUE;
}

void CSafeBoxUploadDlg::OnTitleChanged(EventArgs* e) {
    auto* notify = static_cast<EventRENotify*>(e);
    if (notify->iNotify != EN_CHANGE) return;
    // A warning about the title goes as soon as the title is edited.
    if (m_bTitleWarned) Warn(nullptr);
    if (SWindow* count = FindChildByName(L"safe_box_title_count")) {
        SStringW text;
        text.Format(L"%d", TextOf(L"safe_box_title").GetLength());
        count->SetWindowText(text);
    }
}

void CSafeBoxUploadDlg::OnUploadItemDeleted(EventArgs*) { SetUploadText(); }

void CSafeBoxUploadDlg::OnBtnReupload() {
    if (m_bUploading || !m_pAdapter) return;
    const std::vector<UploadFileItem> chosen = ChooseFiles(m_hWnd);
    if (chosen.empty()) return;
    m_pAdapter->AddItems(chosen);
    SetUploadText();
}

void CSafeBoxUploadDlg::OnBtnStartUpload() {
    if (m_bUploading || !m_pAdapter) return;
    Warn(nullptr);
    if (SWindow* w = FindChildByName(L"safe_box_warning_password")) w->SetVisible(FALSE, TRUE);
    const std::vector<UploadFileItem> items = m_pAdapter->Items();
    if (items.empty()) return Warn(L"文件列表为空");

    std::uint64_t total = 0;
    for (const UploadFileItem& item : items) total += platform::FileSize(item.path.ToStd()).value_or(0);
    const bool add = m_nAddMode == kAddToContainer;
    if (add)
        for (const _tag_attach_file& present : m_targetDoc.attachments) total += present.size;
    if (total > safebox::kMaxUploadBytes) return ShowToast(L"文件不得超过500M", nullptr);

    Job job;
    job.addMode = m_nAddMode;
    job.items = items;
    if (add) {
        job.source = m_targetDoc.filePath.ToStd();
        job.sourcePassword = m_targetDoc.password.ToStd();
        job.target = job.source;
        const size_t slash = job.target.find_last_of(L'/');
        job.tempFolder = slash == std::wstring::npos ? L"./" : job.target.substr(0, slash + 1);
        for (const _tag_attach_file& present : m_targetDoc.attachments) job.present.push_back(present.name);
        job.what = safebox::AddedFilesText(safebox::ContainerTitle(job.target.substr(slash + 1)),
                                           static_cast<int>(items.size()));
    } else {
        const std::wstring title = TextOf(L"safe_box_title").ToStd();
        if (title.empty()) return WarnTitle(L"标题不能为空");
        // Characters and length first, as the title alone decides them.
        const safebox::TitleResult form = safebox::CheckNewTitle(title, L"", {});
        if (form.result == safebox::TitleCheck::Refused) return WarnTitle(form.warning.c_str());
        const SStringW password = TextOf(L"safe_box_password_edit");
        if (static_cast<size_t>(password.GetLength()) < kMinPasswordChars) {
            if (SWindow* w = FindChildByName(L"safe_box_warning_password")) w->SetVisible(TRUE, TRUE);
            return;
        }
        std::vector<std::wstring> names;
        for (int i = 0; m_pDocList && m_pDocList->GetItemName(i); ++i)
            names.emplace_back(m_pDocList->GetItemName(i));
        const safebox::TitleResult taken = safebox::CheckNewTitle(title, L"", names);
        if (taken.result == safebox::TitleCheck::Refused) return WarnTitle(taken.warning.c_str());
        if (m_strStoreFolder.IsEmpty()) return Warn(L"保存失败");
        job.source = CAppContext::Instance().GetCacheDir() + L"Example.pdf";
        job.tempFolder = m_strStoreFolder.ToStd();
        job.target = job.tempFolder + title + safebox::kContainerSuffix;
        job.password = password.ToStd();
        job.what = safebox::NewContainerText(title);
        // The template is exactly the program's own: a truncated or planted file is replaced.
        if (!EnsureResourceFile(L"PDF", kTemplateResource, job.source)) {
            ShowResult(L"保存失败", L"上传结果");
            return;
        }
    }
    JoinWorker();  // the worker of an earlier start has ended (it returned to editing)
    m_bCancel = false;
    m_nFilesDone = 0;
    m_nFileCount = static_cast<int>(items.size());
    SetUploading(true);
    ShowProgress(0);
    m_nShownPercent = 0;
    // The worker runs the dialog's own steps: the dialog joins it before it goes (JoinWorker).
    m_worker.Start([this, job = std::move(job)](std::stop_token) mutable { UploadWorker(std::move(job)); });
}
