// The main window's document choice (the open-file dialog and the check every document passes,
// with the read of a chosen PDF on a worker) and its busy state (the buttons while a protection or
// full preview runs).
#include <cstdint>
#include <cwchar>
#include <cwctype>
#include <optional>
#include <utility>

#include "app/app_context.h"
#include "app/file_utils.h"
#include "app/log.h"
#include "app/main_window_requests.h"
#include "app/text_utils.h"
#include "maindlg/main_dlg.h"
#include "page/protect_all_page.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "safebox/safebox_preview_dlg.h"
#include "service/usage_record.h"
#include "task/async_task.h"
#include "task/convert_tasks.h"
#include "task/protect_records.h"
#include "task/read_document_task.h"
#include "toolkit/ui/desktop.h"

namespace {

constexpr wchar_t kOpenFilter[] =
    L"所有支持的格式(*.pdf;*.bmp;*.jpg;*.jpeg;*.jpe;*.gif;*.png;*.tif;*.tiff;*.txt;*.log;*.ppt;*.pptx;*.xls;*"
    L".xlsx;"
    L"*.doc;*.docx)\0"
    L"*.pdf;*.bmp;*.jpg;*.jpeg;*.jpe;*.gif;*.png;*.tif;*.tiff;*.txt;*.log;*.ppt;*.pptx;*.xls;*.xlsx;*.doc;*."
    L"docx\0";
constexpr DWORD kOpenBufferChars = 20800;
constexpr std::uint64_t kMaxDocumentBytes = 104857600;
constexpr int kMaxTitleChars = 150;

// The paths of an open dialog's result: one full path, or a folder followed by names.
std::vector<SOUI::SStringW> ChosenPaths(const wchar_t* block) {
    std::vector<SOUI::SStringW> paths;
    const std::wstring first = block;
    const wchar_t* name = block + first.size() + 1;
    if (*name == L'\0') {
        paths.emplace_back(first.c_str());
        return paths;
    }
    std::wstring folder = first;
    if (!folder.empty() && folder.back() != L'/') folder.push_back(L'/');
    for (; *name != L'\0'; name += std::wcslen(name) + 1) paths.emplace_back((folder + name).c_str());
    return paths;
}

}  // namespace

int CMainDlg::ConvertModeFor(const std::wstring& extension) {
    if (platform::EqualsNoCaseAscii(extension, L"pdf")) return -1;
    const std::optional<ConvertMode> mode = ConvertModeForExtension(extension);
    return mode ? *mode : -2;
}

bool CMainDlg::OnSelectPDF() {
    VLOG_INFO("OnSelectPDF");
    ReportUsageEvent(L"按钮_选择文件");
    std::vector<wchar_t> buffer(kOpenBufferChars, L'\0');
    const std::wstring documents = m_bFirstOpen ? GetDocumentsFolder() : std::wstring();
    if (!SOUI::ChooseFilesToOpen(m_hWnd, kOpenFilter,
                                 m_bFirstOpen && !documents.empty() ? documents.c_str() : nullptr, buffer))
        return false;
    m_bFirstOpen = false;
    for (const SOUI::SStringW& path : ChosenPaths(buffer.data())) CheckDocument(path, SOUI::SStringW());
    return true;
}

void CMainDlg::CheckDocument(const SOUI::SStringW& path, const SOUI::SStringW& password) {
    VLOG_INFO("CheckDocument %s", platform::WideToUtf8(path.ToStd()).c_str());
    // The newer document supersedes one still being read.
    AbandonDocumentRead();
    const std::wstring file = path.ToStd();
    // The PDF that the conversion on show produced is named after what it was made from; any
    // other file after itself, also one of the same name or an open later of that same PDF.
    const bool converted = !m_strConvertedPath.empty() && file == m_strConvertedPath;
    m_strConvertedPath.clear();
    const SOUI::SStringW title = converted ? m_strConvertedTitle : SOUI::SStringW(GetFileTitle(file).c_str());
    const std::optional<std::uint64_t> size = platform::FileSize(file);
    // A file that cannot be measured cannot be checked either (gone, or no rights to it); a name
    // that holds something else (a FIFO, a device, a socket, a folder) is said as that.
    if (!size) {
        TellOpenFailed(file, platform::PathExists(file) && !platform::IsRegularFile(file)
                                 ? L"它不是普通文件（是管道、设备、套接字或文件夹）"
                                 : L"文件不存在，或没有读取它的权限");
        return;
    }
    if (*size > kMaxDocumentBytes) {
        ShowToast(L"所选文件不得超过100M");
        return;
    }
    if (!converted && title.GetLength() > kMaxTitleChars) {
        ShowToast(L"所选文件文件名不能大于150个字");
        return;
    }
    m_strSourceTitle = title;
    const int mode = ConvertModeFor(GetFileExtension(file));
    if (mode == -2) return;  // not a document the program takes: nothing to say
    // Nothing to read or convert: said as it is, not as a damaged document or a failed conversion.
    if (*size == 0) {
        TellOpenFailed(file, L"文件是空的（0字节）");
        return;
    }
    if (mode != -1) {
        StartConversion(file, title.ToStd(), mode, *size);
        return;
    }

    StartDocumentRead(path, password, *size);
}

void CMainDlg::TellOpenFailed(const std::wstring& file, const wchar_t* why) {
    const std::wstring text = std::wstring(L"打开文档失败：") + why + L"。\n文件：" + file;
    Ask(text.c_str(), L"提示", MB_OK, L"skin_warning");
}

void CMainDlg::StartDocumentRead(const SOUI::SStringW& path, const SOUI::SStringW& password,
                                 std::uint64_t size) {
    CAsyncTask* queue = CAsyncTask::GetInstance();
    const int id =
        queue->SubmitTask(std::make_unique<CReadDocumentTask>(path.ToStd(), password.ToStd(), this), false);
    if (id == -1 || !queue->Start(id)) {
        VLOG_ERROR("the document's read was not queued (%d)", id);
        if (id != -1) queue->Cancel(id, true);
        TellOpenFailed(path.ToStd(), L"读取文档的任务没能开始，请稍后再试");
        return;
    }
    m_nReadTaskId = id;
    m_readingDoc = SelectedDocInfo();
    m_readingDoc.path = path;
    m_readingDoc.password = password;
    m_readingDoc.fileSize = size;
    m_readingDoc.sizeText = FormatFileSize(static_cast<unsigned int>(size)).c_str();
    ShowReading(true);
}

void CMainDlg::FinishDocumentCheck(int id, int result, const DocumentReading& reading) {
    // The report of a read that was given up or superseded may still have been on its way.
    if (id != m_nReadTaskId || m_bClosing) return;
    m_nReadTaskId = -1;
    ShowReading(false);
    if (result == kTaskResultCancelled) return;
    if (result != 0) {
        VLOG_ERROR("no component library: the document cannot be opened");
        TellOpenFailed(m_readingDoc.path.ToStd(), L"程序缺少读取文档的组件，请重新安装");
        return;
    }
    if (reading.stateResult == 3) {
        TellOpenFailed(m_readingDoc.path.ToStd(), L"暂时不支持加密文档");
        return;
    }
    // The component writes the page count there; a document without a page is no document.
    if (reading.stateResult != 0 || reading.pageCount < 1) {
        VLOG_ERROR("security state %d, %d pages", reading.stateResult, reading.pageCount);
        TellOpenFailed(m_readingDoc.path.ToStd(),
                       reading.stateResult != 0 ? L"文档已损坏，或不是能读取的PDF文档" : L"文档中没有页面");
        return;
    }
    if (reading.idResult == 714) {
        Ask(L"获取文档ID失败", L"提示", MB_OK, L"skin_warning");
        return;
    }
    // The task has closed the component's shared document on this path.
    if (reading.idResult != 0 || reading.documentId.empty()) {
        VLOG_ERROR("document id: %d", reading.idResult);
        Ask(L"不支持加密文档", L"提示", MB_OK, L"skin_warning");
        return;
    }

    const bool paid = m_nDocKind == 1;
    SetWizardStep(paid ? 3 : 4);
    m_docInfo = m_readingDoc;
    m_docInfo.pageCount = reading.pageCount;
    m_docInfo.fileMd5 = reading.fileMd5.c_str();
    if (ProtectAllPage* wizard = Wizard()) {
        wizard->SetDocument(m_docInfo);
        wizard->SetStep(paid ? 3 : 0);
    }
    // A cover preview still running is not cancelled: its result still arrives.
    m_nCoverPreviewTaskId = -1;
}

void CMainDlg::AbandonDocumentRead() {
    const int id = std::exchange(m_nReadTaskId, -1);
    if (id == -1) return;
    VLOG_INFO("the read of task %d is given up", id);
    // Its report is dropped (it only posts, so the wait is short); a step under way runs to its
    // end unseen.
    CAsyncTask::GetInstance()->Cancel(id, true);
    ShowReading(false);
}

void CMainDlg::ShowReading(bool reading) {
    if (SOUI::SWindow* load = FindChildByName(L"gif_load")) load->SetVisible(reading ? TRUE : FALSE, TRUE);
    if (!reading) {
        for (SOUI::SWND swnd : m_readingHeld)
            if (SOUI::SWindow* w = SOUI::SWindowMgr::GetWindow(swnd))
                w->ModifyState(0, SOUI::WndState_Disable, TRUE);
        m_readingHeld.clear();
        return;
    }
    if (!m_readingHeld.empty()) return;
    // The pages under the caption and the caption's buttons that lead to another page take no
    // input until the read ends; the window can still be moved, minimised and closed. Each is
    // disabled on its own, so the widgets inside keep their own states, and only those this made
    // disabled are enabled again.
    SOUI::SWindow* pages = FindChildByName(L"sel_panel");
    for (SOUI::SWindow* w : {pages != nullptr ? pages->GetParent() : nullptr, FindChildByName(L"btn_home"),
                             FindChildByName(L"btn_safebox")}) {
        if (w == nullptr || (w->GetState() & SOUI::WndState_Disable) != 0) continue;
        w->ModifyState(SOUI::WndState_Disable, 0, TRUE);
        m_readingHeld.push_back(w->GetSwnd());
    }
}

void CMainDlg::StartConversion(const std::wstring& file, const std::wstring& title, int mode,
                               std::uint64_t size) {
    std::unique_ptr<CTask> task;
    if (mode == kConvertText) {
        task = std::make_unique<CTransToPDFTask>(file, std::wstring(), mode, this);
    } else {
        // The conversion web API takes less than the program does.
        if (size >= kMaxDocumentBytes) {
            Ask(L"文件超过100M，暂不支持转换", L"提示", MB_OK, L"", L"我知道了");
            return;
        }
        task = std::make_unique<CUploadFile>(file, CAppContext::Instance().GetCacheDir() + title + L".pdf",
                                             mode, this);
    }
    if (!SubmitConversion(std::move(task))) return;
    m_strConvertingTitle = title.c_str();
    ShowConverting(true);
}

bool CMainDlg::SubmitConversion(std::unique_ptr<CTask> task) {
    CAsyncTask* queue = CAsyncTask::GetInstance();
    const int id = queue->SubmitTask(std::move(task), false);
    if (id == -1 || !queue->Start(id)) {
        VLOG_ERROR("the conversion was not queued (%d)", id);
        return false;
    }
    m_nConvertTaskId = id;
    return true;
}

void CMainDlg::ShowConverting(bool converting) {
    if (SOUI::SWindow* panel = FindChildByName(L"trans_panel"))
        panel->SetVisible(converting ? TRUE : FALSE, TRUE);
    // Nothing can be clicked until the conversion has ended but its cancel (with the windows that
    // hold it, which take no clicks of their own).
    GetRoot()->EnableWindow(converting ? FALSE : TRUE, TRUE);
    if (!converting) return;
    for (SOUI::SWindow* w = FindChildByName(L"btn_convert_cancel"); w != nullptr; w = w->GetParent())
        w->ModifyState(0, SOUI::WndState_Disable, TRUE);
}

void CMainDlg::OnBtnConvertCancel() {
    VLOG_INFO("conversion given up by the user");
    // The task stops its transfer or the service's job; its end report shows nothing.
    if (const int id = m_nConvertTaskId; id > 0) {
        m_nGivenUpConvertTaskId = id;
        CAsyncTask::GetInstance()->Cancel(id, false);
    }
    m_nConvertTaskId = -1;
    ShowConverting(false);
}

LRESULT CMainDlg::OnCheckNewDocument(UINT, WPARAM, LPARAM lp) {
    const auto* path = reinterpret_cast<const SOUI::SStringW*>(lp);
    ResetToStart();
    if (m_nCoverPreviewTaskId != -1) CAsyncTask::GetInstance()->Cancel(m_nCoverPreviewTaskId, false);
    if (path != nullptr && CSafeBoxPreViewDlg::IsInShareFolder(path->ToStd())) {
        m_strSharedDocument = path->ToStd();
        m_bSharedFolderUsed = true;
    }
    if (path != nullptr) CheckDocument(*path, SOUI::SStringW());
    return 1;
}

bool CMainDlg::CanAcceptDrop() {
    SOUI::SWindow* converting = FindChildByName(L"trans_panel");
    return !m_bBusy && m_nReadTaskId == -1 && !(converting != nullptr && converting->IsVisible(TRUE));
}

void CMainDlg::OnDropFiles(HDROP drop, SOUI::SWindow*) {
    const UINT count = SOUI::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        std::wstring path(SOUI::DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
        path.resize(SOUI::DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size())));
        if (path.empty() || !platform::IsRegularFile(path)) continue;
        if (m_bCoverPdfDrop) {
            VLOG_INFO("cover template dropped: %s", platform::WideToUtf8(path).c_str());
            TakeCoverPdf(path.c_str());
            return;
        }
        m_szDropPath = path.c_str();
        SetTimer(kDropTimerId, 50);
        return;
    }
}

void CMainDlg::SetBusy(bool busy, bool forPreview, int) {
    m_bBusy = busy;
    // A new protection counts from 0 again, so its first percent shows even when it equals the
    // last one of the protection before.
    if (busy && !forPreview) m_nLastProgress = 0;
    CAppContext::Instance().RunOnUiThread([this, busy, forPreview] {
        auto text = [this](LPCWSTR name, LPCWSTR value) {
            if (SOUI::SWindow* w = FindChildByName(name)) w->SetWindowText(value);
        };
        auto enable = [this](LPCWSTR name, bool on) {
            if (SOUI::SWindow* w = FindChildByName(name)) w->EnableWindow(on ? TRUE : FALSE, TRUE);
        };
        if (forPreview) text(L"btn_protectpre", L"正在预览");
        if (!busy) {
            for (LPCWSTR name : {L"preview_loading_1", L"preview_loading_2"})
                if (SOUI::SWindow* w = FindChildByName(name)) w->SetVisible(FALSE, TRUE);
            text(L"btn_protectpre", L"效果预览");
        }
        text(L"btn_protect", busy && !forPreview ? L"生成中 0%" : L"生成保护");
        // A protection can be given up while it runs; the button lies over the preview button.
        if (SOUI::SWindow* cancel = FindChildByName(L"btn_protect_cancel")) {
            cancel->SetVisible(busy && !forPreview ? TRUE : FALSE, TRUE);
            cancel->EnableWindow(TRUE, TRUE);
        }
        for (LPCWSTR name : {L"btn_home", L"btn_login", L"module_panel", L"btn_protectpre"})
            enable(name, !busy);
        // The wizard decides whether a protection may start: a type and mode must be chosen.
        if (busy)
            enable(L"btn_protect", false);
        else if (ProtectAllPage* wizard = Wizard())
            wizard->UpdateProtectButton();
    });
}

void CMainDlg::EnableHomeAndLogin(int value) {
    CAppContext::Instance().RunOnUiThread([this, value] {
        for (LPCWSTR name : {L"btn_home", L"btn_login"})
            if (SOUI::SWindow* w = FindChildByName(name)) w->EnableWindow(value != 1 ? TRUE : FALSE, TRUE);
    });
}

int CMainDlg::ShowProtectProgress(int percent) {
    if (m_nLastProgress.exchange(percent) == percent) return 0;
    CAppContext::Instance().RunOnUiThread([this, percent] {
        SOUI::SWindow* button = FindChildByName(L"btn_protect");
        if (button == nullptr || !button->IsDisabled(TRUE) || m_nProtectTaskId <= 0) return;
        SOUI::SStringW text;
        text.Format(L"生成中 %d%%", percent);
        button->SetWindowText(text);
    });
    return 0;
}
