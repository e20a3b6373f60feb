#include "maindlg/main_dlg.h"

#include <cstring>
#include <functional>
#include <memory>

#include "app/app_context.h"
#include "app/file_association.h"
#include "app/log.h"
#include "app/system_message_box.h"
#include "platform/text.h"
#include "task/async_task.h"

namespace {

// Blocks of this size or more are not taken (command lines of up to 2559 characters are).
constexpr DWORD kMaxCopyDataBytes = 10241;

}  // namespace

CMainDlg::CMainDlg() : SHostWnd(L"LAYOUT:XML_MAINWND") {}

CMainDlg::~CMainDlg() = default;

std::vector<char> CMainDlg::MakeCopyDataBlock(const std::wstring& commandLine) {
    const std::u16string text = platform::WideToUtf16(commandLine);
    // The size rule of the hand-over: characters x 4 + 1, zeroed, beginning with the UTF-16 text.
    std::vector<char> block(commandLine.size() * 4 + 1, '\0');
    std::memcpy(block.data(), text.data(), std::min(block.size(), text.size() * sizeof(char16_t)));
    return block;
}

std::optional<std::wstring> CMainDlg::ReadCopyDataBlock(const void* data, DWORD size) {
    if (size <= 1 || size >= kMaxCopyDataBytes || data == nullptr) return std::nullopt;
    std::u16string text(size / 2, u'\0');
    std::memcpy(text.data(), data, text.size() * sizeof(char16_t));
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    return platform::Utf16ToWide(text);
}

BOOL CMainDlg::OnInitDialog(HWND, LPARAM) {
    VLOG_INFO("Init MainDlg");
    SetMsgHandled(FALSE);
    CAppContext::Instance().SetMainWnd(m_hWnd);
    HandleCommandLine(CAppContext::Instance().GetCommandLine().ToStd());
    inited_ = true;
    EnsureFileAssociation(CAppContext::Instance().GetExePath());
    return TRUE;
}

BOOL CMainDlg::OnCopyData(HWND, PCOPYDATASTRUCT data) {
    if (data == nullptr) return 0;
    if (data->cbData == 1) ShowMainWindow();
    auto text = ReadCopyDataBlock(data->lpData, data->cbData);
    if (!text) return 0;
    VLOG_INFO("CmdLine:%s", platform::WideToUtf8(*text).c_str());
    if (!text->empty()) HandleCommandLine(*text);
    return 0;
}

LRESULT CMainDlg::OnRunOnUiThread(UINT, WPARAM wp, LPARAM) {
    if (wp == 0) return 0;
    std::function<void()> fn = *reinterpret_cast<std::function<void()>*>(wp);
    if (fn) fn();
    return 0;
}

LRESULT CMainDlg::OnRunPostedCalls(UINT, WPARAM, LPARAM) {
    CAppContext::Instance().RunPostedCalls();
    return 0;
}

void CMainDlg::OnDestroy() {
    // From here on nothing reaches this window: queued calls are dropped, sends return at once.
    CAppContext::Instance().SetMainWnd(nullptr);
    SetMsgHandled(FALSE);
}

LRESULT CMainDlg::OnShowToast(UINT, WPARAM wp, LPARAM) {
    // The text is ours from now on.
    std::unique_ptr<SOUI::SStringW> text(reinterpret_cast<SOUI::SStringW*>(wp));
    if (text) VLOG_INFO("toast: %s", platform::WideToUtf8(text->ToStd()).c_str());
    return 0;
}

LRESULT CMainDlg::OnShowMessage(UINT, WPARAM wp, LPARAM) {
    std::unique_ptr<SOUI::SStringW> text(reinterpret_cast<SOUI::SStringW*>(wp));
    if (text) SystemMessageBox(m_hWnd, text->ToStd(), L"提示", MB_OK | MB_ICONWARNING);
    return 0;
}

LRESULT CMainDlg::OnCloseRequest(UINT, WPARAM, LPARAM) {
    // Every listed task is cancelled and its sink dropped, so no late report reaches the window.
    CAsyncTask::GetInstance()->CancelAll(true);
    DestroyWindow();
    return 1;
}

void CMainDlg::OnBtnClose() { PostMessage(WM_CLOSE, 0, 0); }

void CMainDlg::OnBtnMin() { ShowWindow(SW_MINIMIZE); }

void CMainDlg::ShowMainWindow() {
    ShowWindow(SW_RESTORE);
    ShowWindow(SW_SHOWNORMAL);
    SetForegroundWindow();
}

void CMainDlg::HandleCommandLine(const std::wstring&) {}
