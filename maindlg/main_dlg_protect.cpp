// CMainDlg, the protection job: gathering the author's choices into one record, "生成保护" with
// its checks and the protect thread, the full previews, and the certification button.
#include <cwchar>
#include <memory>

#include "app/app_context.h"
#include "app/file_utils.h"
#include "app/log.h"
#include "app/text_utils.h"
#include "maindlg/job/protect_job.h"
#include "maindlg/main_dlg.h"
#include "page/page_pay_protect.h"
#include "page/progress_dlg.h"
#include "page/protect_all_page.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "service/request_scope.h"
#include "service/service_settings.h"
#include "service/service_token.h"
#include "service/usage_record.h"
#include "task/async_task.h"
#include "task/protect_task.h"

namespace {

constexpr wchar_t kCertificateName[] = L"vemranet.pfx";
constexpr int kCertificateResourceId = 117;
// Cover n is the PDF resource with id kCoverResourceBase + n, written to the cache as
// Convert_n.pdf; for example GetCoverPdfPath(1) writes resource 114 to Convert_1.pdf.
constexpr int kCoverResourceBase = 113;

// Each of these three helpers looks a widget up by name on the host. A widget that is not found
// reads as unchecked, not visible or empty text, so a missing widget never stops the caller.
bool Checked(SOUI::SHostWnd& host, LPCWSTR name) {
    SOUI::SWindow* w = host.FindChildByName(name);
    return w != nullptr && w->IsChecked();
}
bool Visible(SOUI::SHostWnd& host, LPCWSTR name) {
    SOUI::SWindow* w = host.FindChildByName(name);
    return w != nullptr && w->IsVisible(FALSE);
}
SOUI::SStringW Text(SOUI::SHostWnd& host, LPCWSTR name) {
    SOUI::SWindow* w = host.FindChildByName(name);
    return w != nullptr ? w->GetWindowText() : SOUI::SStringW();
}

// The resource written into the cache folder under name; empty when it cannot be.
std::wstring CacheResource(const std::wstring& type, int id, const std::wstring& name) {
    // The target is the cache folder plus name. On failure the log records the resource type and
    // id, and callers get an empty path instead of an error.
    const std::wstring path = CAppContext::Instance().GetCacheDir() + name;
    if (EnsureResourceFile(type, id, path)) return path;
    VLOG_ERROR("resource %s %d could not be written to the cache", platform::WideToUtf8(type).c_str(), id);
    return {};
}

}  // namespace

std::wstring CMainDlg::GetCoverPdfPath(int n) {
    return CacheResource(L"PDF", kCoverResourceBase + n, L"Convert_" + std::to_wstring(n) + L".pdf");
}

// A paid document always picks its template with mode 0, and a free one with its chosen protection
// mode. When there is no wizard, the trial pages count as off.
std::wstring CMainDlg::GetAuthTemplatePath(bool forPreview) {
    ProtectAllPage* wizard = Wizard();
    const bool trialOn = wizard != nullptr && wizard->IsPreviewEnabled();
    const int mode = m_nDocKind == 1 ? 0 : m_nProtectMode;
    const AuthTemplateChoice choice = ChooseAuthTemplate(forPreview, trialOn, m_nCoverKind, mode);
    return CacheResource(L"PDF", choice.resourceId, choice.name);
}

std::wstring CMainDlg::GetCertificatePath() {
    return CacheResource(L"CERT", kCertificateResourceId, kCertificateName);
}

// The setting is taken by value. The designated readers' emails are converted from the window's
// list to std::wstring so the digest covers them along with the settings.
std::wstring CMainDlg::ComputeDocInfoMd5(ProtectSettingEx setting) {
    std::vector<std::wstring> emails;
    for (const SOUI::SStringW& mail : m_vecEmails) emails.push_back(mail.ToStd());
    return DocInfoDigest(setting, emails);
}

// The window's document, titles, password, readers and cover, plus the wizard's choices, are
// copied into one ProtectJobInputs, which BuildProtectSettings turns into the record. Without a
// wizard, every wizard-supplied field keeps its default.
ProtectSettingEx CMainDlg::GatherProtectSettings(bool forPreview) {
    ProtectJobInputs in;
    in.docPath = m_docInfo.path.ToStd();
    in.docPassword = m_docInfo.password.ToStd();
    in.docMd5 = m_docInfo.fileMd5.ToStd();
    in.docSize = m_docInfo.fileSize;
    in.pageCount = m_docInfo.pageCount;
    in.sourceTitle = m_strSourceTitle.ToStd();
    in.paid = m_nDocKind == 1;
    in.protectMode = m_nProtectMode;
    in.customPassword = m_strCustomPassword.ToStd();
    in.emails = m_strEmails.ToStd();
    for (const SOUI::SStringW& mail : m_vecEmails) in.emailList.push_back(mail.ToStd());
    in.coverKind = m_nCoverKind;
    in.coverPdfPath = m_strCoverPdfPath.ToStd();
    in.isUrl = Checked(*this, L"doc_type1");
    if (ProtectAllPage* wizard = Wizard()) {
        // Only a paid document takes its title from the pay page.
        if (in.paid)
            if (PagePayProtect* pay = wizard->GetPayPage()) in.payTitle = pay->GetTitle().ToStd();
        in.receiptType = wizard->GetReceiptType();
        in.receiptStyle = wizard->GetReceiptStyle();
        in.expire = wizard->GetExpireSetting();
        // The page decorations of a full preview are the protection's own, page ranges and all:
        // the preview shows what will be written. (The pages' own preview pictures ask for theirs.)
        in.watermark = wizard->GetWaterMarkSetting(false);
        in.hfSetting = wizard->GetHeaderFooterSetting(false);
        in.hfText = wizard->GetHeaderFooterText();
        in.hfSet = wizard->IsHeaderFooterSet();
        in.permission = wizard->GetPermission();
        in.trialOn = wizard->IsPreviewEnabled();
        in.trialRange = wizard->GetPreviewRange();
    }

    CAppContext& context = CAppContext::Instance();
    ProtectJobPlaces places;
    places.cacheDir = context.GetCacheDir();
    // These places are passed as callables rather than computed here. They capture the application
    // context by reference and this by pointer.
    places.documentFolder = [&context] {
        return ReadOutputFolder(context.GetSettingDir(), context.GetDataDir());
    };
    places.makePreviewFolder = [&context] { return MakePreviewFolder(context.GetCacheDir()); };
    places.defaultCover = [this] { return GetCoverPdfPath(1); };
    places.authTemplate = [](const std::wstring& name, int id) { return CacheResource(L"PDF", id, name); };
    places.certificate = [this] { return GetCertificatePath(); };
    places.certPassword = ReadCertPassword(GetExeDir());
    places.webBase = platform::Utf8ToWide(GetServiceSettings().webBase);
    // A GUID that cannot be created comes back as an empty string.
    places.newGuid = [] { return CreateGuidText().value_or(std::wstring()); };
    places.newPassword = [] { return GenerateRandomPassword(); };
    return BuildProtectSettings(in, forPreview, places);
}

// The checks run before anything becomes busy: sign-in, the paid or free page checks, saving the
// wizard, and the document still being a regular file. Each failure returns with the window
// unchanged, except a missing file, which returns to the start.
void CMainDlg::OnBtnProtect() {
    ReportUsageEvent(L"按钮_生成保护");
    if (!IsLogin()) {
        ShowLogin();
        return;
    }
    ProtectAllPage* wizard = Wizard();
    const bool paid = m_nDocKind == 1;
    int price = 0;
    if (paid) {
        if (wizard == nullptr || !wizard->CheckPayPage()) return;
        if (PagePayProtect* pay = wizard->GetPayPage()) price = pay->GetPrice();
    } else {
        // Password mode 2 needs at least six characters and a matching confirmation. For example,
        // "abc12" has length 5 and is refused. A password that passes is kept for
        // GatherProtectSettings.
        if (Checked(*this, L"doc_password2")) {
            const SOUI::SStringW password = Text(*this, L"doc_newpassword");
            if (password.GetLength() < 6) {
                ShowToast(L"密码小于6位");
                return;
            }
            if (Text(*this, L"doc_newpassword1") != password) {
                ShowToast(L"两次输入密码不一致");
                return;
            }
            m_strCustomPassword = password;
        }
        // One code per person, with designated readers, needs their emails. The email dialog opens
        // and the click ends there, so a second click of 生成保护 is needed.
        if (Checked(*this, L"doc_password4") && Checked(*this, L"doc_password_only_one") &&
            m_strEmails.IsEmpty()) {
            ShowToast(L"请输入指定人员邮箱");
            OnBtnInsertEmail();
            return;
        }
        // Any answer but IDOK to the cloud-storage notice ends the click.
        if (Checked(*this, L"doc_password_only_one") && Checked(*this, L"doc_type2") &&
            Ask(L"专人专码需要将文档存放到云端", L"提示", MB_OKCANCEL, L"", L"我知道了", L"取消") != IDOK)
            return;
    }
    if (wizard != nullptr) wizard->SaveSettings();
    // The button text is reset here because a protection that ran before may have left its percent
    // on it.
    if (!platform::IsRegularFile(m_docInfo.path.ToStd())) {
        Ask(L"要保护的文件不存在", L"提示", MB_OK, L"", L"回到主页");
        if (SOUI::SWindow* button = FindChildByName(L"btn_protect")) button->SetWindowText(L"生成保护");
        ResetToStart();
        return;
    }

    // SetBusy comes first: it resets the last percent to 0 and disables the caption buttons and
    // 生成保护 before the settings are gathered.
    SetBusy(true, false, 1);
    ProtectSettingEx job = GatherProtectSettings(false);
    // A paid job is always a URL document in the paid mode, whatever the free controls say.
    if (paid) {
        job.bIsURL = true;
        job.nProtectMode = kProtectPaidDocument;
        job.nPayPrice = price;
    }
    if (SOUI::SWindow* load = FindChildByName(L"gif_load")) load->SetVisible(TRUE, TRUE);

    PruneWorkers();
    // The last protection's thread ended long ago (its task ran since); one still stuck in a
    // network call is left allocated rather than freed under it.
    if (m_pProtectThread && !m_pProtectThread->Wait(2000)) BaseThread::Abandon(std::move(m_pProtectThread));
    // The job is copied into the thread, and the lambda is mutable so the token can be written
    // into that copy.
    m_pProtectThread = std::make_unique<FunctionThread>([this, job](FunctionThread& self) mutable {
        // A cancel (or the window's end) stops the token's requests too.
        const RequestScope scope([&self] { return self.IsStopRequested(); });
        const std::wstring token = GetServiceToken(false);
        bool ran = false, proceed = false;
        // ran stays false if the UI thread never ran this callback. In that case the worker
        // returns without touching the task queue.
        CAppContext::Instance().RunOnUiThread([&] {
            ran = true;
            if (SOUI::SWindow* load = FindChildByName(L"gif_load")) load->SetVisible(FALSE, TRUE);
            // Busy is cleared here, on the UI thread, because no task exists yet to send an end
            // report.
            if (self.IsStopRequested()) {
                // Given up before the task began: nothing to report.
                SetBusy(false, false, 1);
                return;
            }
            if (token.empty()) {
                ShowToast(L"网络连接异常，请稍后重试");
                SetBusy(false, false, 1);
                return;
            }
            // The wizard is held before the task is queued, so its settings cannot change under a
            // running protection.
            HoldWizard();
            proceed = true;
        });
        if (!ran || !proceed) return;
        job.strToken = token;
        CAsyncTask* queue = CAsyncTask::GetInstance();
        // Once a stop has been requested, nothing is submitted; the failure path below then
        // restores the busy state and the wizard.
        const int id =
            self.IsStopRequested() ? -1 : queue->SubmitTask(std::make_unique<CProtectTask>(job, this), false);
        // The id is stored before Start, so OnBtnProtectCancel can cancel the task as soon as it
        // exists.
        m_nProtectTaskId = id;
        if (id == -1 || !queue->Start(id)) {
            if (!self.IsStopRequested()) VLOG_ERROR("the protection was not queued (%d)", id);
            if (id != -1) queue->Cancel(id, false);
            m_nProtectTaskId = -1;
            SetBusy(false, false, 1);
            EnableWizardAfterProtect();
            return;
        }
        // A cancel that came while the task was being queued did not know its id yet.
        if (self.IsStopRequested()) queue->Cancel(id, false);
    });
    m_pProtectThread->Start();
}

// The cancel button is disabled at once, so repeated clicks do nothing more. The stop request
// reaches the protect thread, and a queued task is cancelled without waiting.
void CMainDlg::OnBtnProtectCancel() {
    VLOG_INFO("protection given up by the user");
    if (SOUI::SWindow* cancel = FindChildByName(L"btn_protect_cancel")) cancel->EnableWindow(FALSE, TRUE);
    if (m_pProtectThread) m_pProtectThread->RequestStop();
    // The task's end report (-3, shown as nothing) frees the window; before the task exists the
    // protect thread does.
    if (const int id = m_nProtectTaskId; id > 0) CAsyncTask::GetInstance()->Cancel(id, false);
}

// Only the buttons under all_button are disabled one by one; a child with no name is disabled too.
// The cancel button stays usable.
void CMainDlg::HoldWizard() {
    ProtectAllPage* w = Wizard();
    if (w == nullptr) return;
    if (SOUI::SWindow* page = w->FindChildByName(L"newpassword_page")) page->EnableWindow(FALSE, TRUE);
    // The buttons below the wizard, all but the cancel of the protection.
    if (SOUI::SWindow* buttons = w->FindChildByName(L"all_button"))
        for (SOUI::SWindow* c = buttons->GetWindow(SOUI::GSW_FIRSTCHILD); c;
             c = c->GetWindow(SOUI::GSW_NEXTSIBLING))
            if (c->GetName() == nullptr || std::wcscmp(c->GetName(), L"btn_protect_cancel") != 0)
                c->EnableWindow(FALSE, TRUE);
}

// The work is posted through RunOnUiThread because the protect thread calls this on its failure
// path.
void CMainDlg::EnableWizardAfterProtect() {
    CAppContext::Instance().RunOnUiThread([this] {
        if (ProtectAllPage* w = Wizard())
            for (LPCWSTR name : {L"all_button", L"newpassword_page"})
                if (SOUI::SWindow* child = w->FindChildByName(name)) child->EnableWindow(TRUE, TRUE);
    });
}

// The cover kind follows whichever image marker is visible: img_use1 gives 3, img_use2 gives 1 and
// img_use3 gives 2. With none visible, the previous kind stays.
void CMainDlg::OnBtnProtectPre() {
    SetBusy(true, true, 0);
    if (Visible(*this, L"img_use1"))
        m_nCoverKind = 3;
    else if (Visible(*this, L"img_use2"))
        m_nCoverKind = 1;
    else if (Visible(*this, L"img_use3"))
        m_nCoverKind = 2;
    StartFullPreview();
}

void CMainDlg::OnBtnPre0() { StartFullPreview(); }

// Without a cover PDF, no preview starts. Once the template has been downloaded, the drop zone is
// shown and m_bCoverPdfDrop sends the next dropped file to TakeCoverPdf.
void CMainDlg::OnBtnPre1() {
    if (!m_bHasCoverPdf) {
        DownloadCoverTemplate([this] {
            if (SOUI::SWindow* zone = FindChildByName(L"cover_uploadpdf")) zone->SetVisible(TRUE, TRUE);
            m_bCoverPdfDrop = true;
        });
        return;
    }
    m_nCoverKind = 3;
    StartFullPreview();
}

// Without a cover image, the click opens the upload instead of a preview.
void CMainDlg::OnBtnPre2() {
    if (!m_bHasCoverImage) {
        OnBtnUploadCover();
        return;
    }
    m_nCoverKind = 1;
    StartFullPreview();
}

void CMainDlg::OnBtnPre3() {
    m_nCoverKind = 2;
    StartFullPreview();
}

// The settings are gathered here on the UI thread. The starter thread then cancels the running
// cover preview, waiting for it, and queues the preview. If queuing fails it clears busy, which
// SetBusy posts to the UI thread.
void CMainDlg::StartFullPreview() {
    ProtectSettingEx job = GatherProtectSettings(true);
    const int coverTask = m_nCoverPreviewTaskId;
    PruneWorkers();
    auto starter = std::make_unique<FunctionThread>([this, job, coverTask](FunctionThread& self) {
        CAsyncTask* queue = CAsyncTask::GetInstance();
        if (coverTask != -1) queue->Cancel(coverTask, true);
        if (self.IsStopRequested()) return;
        const int id = queue->SubmitTask(std::make_unique<CPreviewTask>(job, this), false);
        if (id == -1 || !queue->Start(id)) {
            VLOG_ERROR("the preview was not queued (%d)", id);
            SetBusy(false, false, 1);
        }
    });
    starter->Start();
    // Each starter stays owned in m_previewStarters until PruneWorkers finds it no longer running.
    m_previewStarters.push_back(std::move(starter));
}

// Only starters that have stopped running are freed, so no running thread is destroyed here.
void CMainDlg::PruneWorkers() {
    std::erase_if(m_previewStarters,
                  [](const std::unique_ptr<FunctionThread>& t) { return !t->IsRunning(); });
}

INT_PTR CMainDlg::RunProgressDlg() {
    CProgressDlg dlg;
    return dlg.DoModal(m_hWnd);
}

void CMainDlg::OnStartCertification() {
    // Only a dialog result of 1 switches the certification button for the done marker; any other
    // result leaves both as they are.
    if (RunProgressDlg() != 1) return;
    if (SOUI::SWindow* start = FindChildByName(L"start_certification")) start->SetVisible(FALSE, TRUE);
    if (SOUI::SWindow* done = FindChildByName(L"cert_ok")) done->SetVisible(TRUE, TRUE);
}
