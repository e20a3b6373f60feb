// The main window as the sink of the tasks it starts: conversions of a chosen document or of the
// cover image (5), the read of a chosen PDF (9), cover previews (8), full previews (3) and the
// protection (2). A report comes on the task's worker; everything it changes in the window happens
// in one closure on the UI thread, which runs before the report returns (the task's record is alive
// until then). The read's report alone posts its closure with a copy of the record.
#include <filesystem>
#include <memory>

#include "account/usersystem/user_system_dll.h"
#include "app/app_context.h"
#include "app/file_utils.h"
#include "app/log.h"
#include "app/main_window_messages.h"
#include "app/task_error_text.h"
#include "maindlg/main_dlg.h"
#include "page/page_complete.h"
#include "page/page_password.h"
#include "page/protect_all_page.h"
#include "platform/contract.h"
#include "platform/paths.h"
#include "settings/statistics_thread.h"
#include "task/protect_records.h"
#include "task/read_document_task.h"
#include "task/task_end_records.h"
#include "toolkit/ui/controls.h"
#include "toolkit/ui/res_provider.h"
#include "toolkit/ui/tab_ctrl.h"

namespace {

constexpr int kResultOfficeMissing = 2;
constexpr int kResultWatermarkFailed = 500;
constexpr int kResultEncrypted = 1005;
constexpr int kResultRefused = 401;
constexpr int kResultTooLarge = -12;

bool IsOfficeMode(int mode) {
    return mode == kConvertPowerPoint || mode == kConvertWord || mode == kConvertExcel;
}

// 400 is a code of the component that still wrote its output: the task succeeded.
bool Succeeded(int result) { return result == 0 || result == 400; }

}  // namespace

int CMainDlg::OnTaskStart(CTask*, int, int) { return 0; }

int CMainDlg::OnTaskProgress(CTask* task, int percent, int) {
    if (task == nullptr) return -1;
    return ShowProtectProgress(percent);
}

int CMainDlg::OnTaskEnd(CTask* task, int result, std::intptr_t data, int extra) {
    if (task == nullptr) return -1;
    const int type = task->GetType();
    const int id = task->GetId();
    if (type == kTaskTypeReadDocument) {
        // Posted, not waited for: the window gives a read up (a newer document, home, its close)
        // by a cancel that waits for a report under way.
        const DocumentReading* read = TaskEndRecord<kTaskTypeReadDocument>(type, data);
        DocumentReading reading = read != nullptr ? *read : DocumentReading();
        CAppContext::Instance().PostToUiThread(
            [this, id, result, reading = std::move(reading)] { FinishDocumentCheck(id, result, reading); });
        return 0;
    }
    if (type == kTaskTypeProtect) m_nProtectTaskId = -1;
    bool commonEnd = false;
    CAppContext::Instance().RunOnUiThread([&] { commonEnd = HandleTaskEnd(type, id, result, data, extra); });
    if (commonEnd) {
        SetBusy(false, false, 1);
        EnableHomeAndLogin(0);
    }
    return 0;
}

bool CMainDlg::HandleTaskEnd(int type, int id, int result, std::intptr_t data, int extra) {
    VLOG_INFO("task %d (type %d) ended with %d, extra %d", id, type, result, extra);
    // A result served while the window closes (the close waits for it) must not accept a document
    // or start the wizard's previews: those would outlive the window.
    if (m_bClosing) return false;
    if (ProtectAllPage* wizard = Wizard())
        for (LPCWSTR name : {L"all_button", L"newpassword_page"})
            if (SOUI::SWindow* w = wizard->FindChildByName(name)) w->EnableWindow(TRUE, TRUE);
    switch (type) {
        case kTaskTypeConvert:
            return EndConversion(id, result, TaskEndRecord<kTaskTypeConvert>(type, data), extra);
        case kTaskTypeProtect:
            return EndProtection(result, TaskEndRecord<kTaskTypeProtect>(type, data), extra);
        case kTaskTypeProtectPreview:
            return EndFullPreview(result, TaskEndRecord<kTaskTypeProtectPreview>(type, data), extra);
        case kTaskTypeDocumentPreview:
            return EndCoverPreview(result, extra);
        default:
            return Succeeded(result) || EndFailure(type, result, extra, nullptr);
    }
}

bool CMainDlg::EndConversion(int id, int result, const std::wstring* produced, int mode) {
    const bool cover = id != -1 && id == m_nCoverConvertTaskId;
    if (cover) {
        m_bCoverConverting = false;
        m_nCoverConvertTaskId = -1;
    }
    if (id != -1 && id == m_nGivenUpConvertTaskId) {
        // The window is back at its start already (another conversion may be on show): a PDF
        // finished just as the user gave it up is not wanted either.
        m_nGivenUpConvertTaskId = -1;
        if (result == 0 && produced != nullptr) {
            std::error_code ignored;
            std::filesystem::remove(platform::NativePath(*produced), ignored);
        }
        return false;
    }
    const bool onShow = !cover && id == m_nConvertTaskId;
    if (onShow) m_nConvertTaskId = -1;
    if (Succeeded(result)) {
        if (!VEMRA_CONTRACT(produced != nullptr)) return true;  // a successful conversion names its PDF
        if (cover) return false;                                // the cover page shows its own result
        ShowConverting(false);
        const std::wstring path = *produced;
        if (onShow) {
            m_strConvertedPath = path;
            m_strConvertedTitle = m_strConvertingTitle;
        }
        CheckDocument(path.c_str(), SOUI::SStringW());
        RestartStepTiming();
        return true;
    }
    ShowConverting(false);
    if (result == kTaskResultCancelled) return false;
    if (IsOfficeMode(mode) && result == kResultOfficeMissing)
        ShowWarning(L"请安装office应用或直接打开一份格式为pdf的文件");
    else if (!IsOfficeMode(mode) && result == kResultWatermarkFailed)
        ShowWarning(L"添加水印失败");
    else if (IsOutputWriteFailure(result) && produced != nullptr)
        ShowWarning(GetOutputErrorText(result, *produced));  // the disk, not the network
    else if (IsOfficeMode(mode) || !cover)
        // An image goes through the conversion service as an office document does, and a text
        // file may not read: the user is told why the document did not open. (The cover page's
        // own image keeps its picture and says nothing.)
        ShowWarning(GetTaskErrorText(result));
    return false;
}

bool CMainDlg::EndProtection(int result, const ProtectSettingEx* record, int extra) {
    // extra: the component's own failure while writing the protected file.
    if (!Succeeded(result)) return EndFailure(kTaskTypeProtect, result, extra, extra != 0 ? record : nullptr);
    if (!VEMRA_CONTRACT(record != nullptr)) return true;
    m_strOutputPath = record->strOutPath.c_str();
    ProtectAllPage* wizard = Wizard();
    if (PageComplete* complete = wizard != nullptr ? wizard->GetCompletePage() : nullptr) {
        complete->SetOutputPath(m_strOutputPath);
        complete->ShowResult(*record);
    }
    if (wizard != nullptr) wizard->SetStep(m_nDocKind == 1 ? 4 : 2);
    ForgetSharedDocument();  // its protected copy is written: the plain one goes
    if (SOUI::SWindow* w = FindChildByName(L"start_certification")) w->SetVisible(TRUE, TRUE);
    if (SOUI::SWindow* w = FindChildByName(L"cert_ok")) w->SetVisible(FALSE, TRUE);
    return true;
}

bool CMainDlg::EndFullPreview(int result, const ProtectSettingEx* record, int extra) {
    // A preview's failure is always the component's, writing the preview file.
    if (!Succeeded(result)) return EndFailure(kTaskTypeProtectPreview, result, extra, record);
    if (!VEMRA_CONTRACT(record != nullptr)) return true;
    // The window opens the preview once this report is over; the path is its own copy.
    auto path = std::make_unique<SOUI::SStringW>(record->strOutPath.c_str());
    if (PostMessage(kMsgOpenPreview, reinterpret_cast<WPARAM>(path.get()), 0)) (void)path.release();
    SetBusy(false, false, 1);
    EnableHomeAndLogin(0);
    ProtectAllPage* wizard = Wizard();
    if (PagePassWord* page = wizard ? wizard->FindChildByName2<PagePassWord>(L"newpassword_page") : nullptr)
        page->UpdateProtectButton();
    return false;
}

bool CMainDlg::EndCoverPreview(int result, int extra) {
    if (!Succeeded(result)) return EndFailure(kTaskTypeDocumentPreview, result, extra, nullptr);
    RestartStepTiming();
    SOUI::SAutoRefPtr<SOUI::IBitmap> picture;
    picture.Attach(SOUI::SResLoadFromFile::LoadImage(m_strPreviewMouldPath.c_str()));
    if (picture != nullptr)
        if (auto* show = FindChildByName2<SOUI::SImageWnd>(L"coverpdfimg_show")) show->SetImage(picture);
    return false;
}

bool CMainDlg::EndFailure(int type, int result, int extra, const ProtectSettingEx* written) {
    // A cancelled task (also one cancelled before its turn, or by a logout) shows nothing.
    if (result == kTaskResultCancelled) return true;
    if (result == kResultEncrypted) {
        Ask(L"不支持加密文档", L"提示", MB_OK, L"", L"我知道了");
        return true;
    }
    if (result == kResultRefused && type == kTaskTypeProtect && extra == 0) {
        // The service refused the user's token: the user logs in again.
        CUserSystemDLL::Instance().Logout();
        ShowLogin();
        return true;
    }
    if (result == kResultTooLarge)
        ShowWarning(L"该文件超过100M，请选择以PDF文件形式生成最终保护文档");
    else if (result == kResultWatermarkFailed && extra != 0)
        ShowWarning(L"添加水印失败");
    else if (written != nullptr && IsOutputWriteFailure(result))
        ShowWarning(GetOutputErrorText(result, written->strOutPath));
    else
        ShowWarning(GetTaskErrorText(result));
    return true;
}

void CMainDlg::ShowWarning(const std::wstring& text) { Ask(text.c_str(), L"提示", MB_OK, L"skin_warning"); }

void CMainDlg::RestartStepTiming() {
    if (!m_pStatisticsThread) return;
    m_pStatisticsThread->Stop();
    m_pStatisticsThread->SetWatch(m_hWnd, FindChildByName2<SOUI::STabCtrl>(L"tab_main"), 1);
    m_pStatisticsThread->Start();
}
