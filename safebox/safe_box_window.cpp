/*
 * Runs the safe-box page. It switches between the bind, new_password, has_password and
 * unlocked-list panels, makes the service calls behind those panels, and handles the attachment
 * messages the main window forwards. Every service action goes through RunCall, which runs the
 * token fetch and requests on a worker and posts an Apply back to the UI thread. busy_ and call_
 * are shared by RunCall, Lock and the posted callbacks, so only the latest call's answer is
 * applied. Unlock leads to OpenStore and RefreshList. Lock undoes both and bumps lockCount_, which
 * callers of modal dialogs compare afterwards before touching a row.
 */
#include "safebox/safe_box_window.h"

#include "account/usersystem/user_system_dll.h"
#include "app/app_context.h"
#include "app/component_gateway.h"
#include "app/file_utils.h"
#include "app/main_window_messages.h"
#include "app/main_window_requests.h"
#include "app/task_error_text.h"
#include "app/text_utils.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/window_messages.h"
#include "safebox/safebox_preview_dlg.h"
#include "safebox/safebox_service.h"
#include "safebox/safebox_upload_dlg.h"
#include "safebox/store/container_files.h"
#include "safebox/store/container_ops.h"
#include "safebox/store/dialog_checks.h"
#include "safebox/store/open_dialogs.h"
#include "service/reply_parsers.h"
#include "service/request_scope.h"
#include "service/service_token.h"
#include "settings/pathini/path_ini.h"
#include "toolkit/ui/desktop.h"
#include "uicontrol/mclistview_ex.h"
#include "uicontrol/message_box_ex.h"

using namespace SOUI;
using safebox_service::Method;

namespace {

// A length check only: the bind panel accepts any phone entry of 11 or more characters, so a
// 10-character entry is refused with a toast.
constexpr size_t kMinPhoneLength = 11;
// The minimum new-password length, counted in wide characters of the edit's text: SetPassword
// refuses 7 and accepts 8.
constexpr size_t kPasswordLength = 8;
// Reported as the download result when MakeUniqueFilePath finds no free name.
constexpr int kNameTaken = 183;

// Starts the main window's lock countdown with (1, seconds) or stops it with (0, 0), sent
// synchronously to the main window.
void SendCountdown(WPARAM start, LPARAM seconds) {
    platform::SendMessageW(CAppContext::Instance().GetMainWnd(), kMsgLockCountdown, start, seconds);
}

}  // namespace

SafeBoxWindow::SafeBoxWindow() = default;

SafeBoxWindow::~SafeBoxWindow() {
    // All asked to stop before the first is joined: the page's end waits about a second at most.
    for (const auto& worker : workers_) worker->Cancel();
    workers_.clear();
    // Releases the page's own reference from Init; the list view holds another.
    if (adapter_) adapter_->Release();
}

void SafeBoxWindow::Init() {
    // Guarded so a second Init reuses the adapter. The list view gets it only when mclv_box_safe
    // exists, but the main window handle is set either way.
    if (!adapter_) adapter_ = new CMcListSafeAdapter();
    if (auto* list = FindChildByName2<SMCListViewEx>(L"mclv_box_safe")) {
        list->SetAdapter(adapter_);
        adapter_->SetListView(list);
    }
    adapter_->SetMainWnd(CAppContext::Instance().GetMainWnd());
    // Shared PDFs are plain copies of safe-box files: none outlives a run.
    CSafeBoxPreViewDlg::PrepareShareFolder();
    // Maps widget names to handlers. A name missing from the layout is skipped, and that button
    // simply gets no handler.
    const std::pair<LPCWSTR, bool (SafeBoxWindow::*)(EventArgs*)> clicks[] = {
        {L"safe_box_lock", &SafeBoxWindow::OnBtnLock},
        {L"safe_box_yes", &SafeBoxWindow::OnBtnYes},
        {L"safe_box_new_yes", &SafeBoxWindow::OnBtnNewYes},
        {L"safe_box_next", &SafeBoxWindow::OnBtnNext},
        {L"safe_box_getcode", &SafeBoxWindow::OnBtnGetCode},
        {L"safe_box_forgot", &SafeBoxWindow::OnForgotPassword},
        {L"safe_box_upload", &SafeBoxWindow::OnBtnAdd},
        {L"safe_box_return", &SafeBoxWindow::OnBtnReturn},
    };
    for (const auto& [name, handler] : clicks)
        if (SWindow* w = FindChildByName(name))
            w->GetEventSet()->subscribeEvent(EventCmd::EventID, Subscriber(handler, this));
    // Both bind-type radios share one handler, which switches the visible address edit when either
    // becomes checked.
    for (LPCWSTR name : {L"safe_bind_1", L"safe_bind_2"})
        if (SWindow* w = FindChildByName(name))
            w->GetEventSet()->subscribeEvent(EVT_STATECHANGED,
                                             Subscriber(&SafeBoxWindow::OnBindTypeChanged, this));
}

// ---- widgets

void SafeBoxWindow::Toast(const wchar_t* text) {
    // A toast is owned by the host window when the page sits in a container; otherwise it has no
    // owner.
    HWND owner = GetContainer() ? GetContainer()->GetHostHwnd() : nullptr;
    ShowToast(SStringW(text), owner);
}

void SafeBoxWindow::Show(const wchar_t* name, bool visible) {
    if (SWindow* w = FindChildByName(name)) w->SetVisible(visible ? TRUE : FALSE, TRUE);
}

void SafeBoxWindow::Clear(const wchar_t* name) {
    if (SWindow* w = FindChildByName(name)) w->SetWindowText(L"");
}

SStringW SafeBoxWindow::TextOf(const wchar_t* name) {
    SWindow* w = FindChildByName(name);
    return w ? w->GetWindowText() : SStringW();
}

// With no safe_bind_1 widget, the page behaves as phone binding.
bool SafeBoxWindow::ByPhone() {
    SWindow* phone = FindChildByName(L"safe_bind_1");
    return phone == nullptr || phone->IsChecked();
}

// ---- local store

void SafeBoxWindow::InitLocalStore() {
    const CAppContext& context = CAppContext::Instance();
    // The root folder comes from path.ini in the setting directory, with the data directory passed
    // along; the store is then prepared under it for the logged-in user id.
    const std::wstring root = path_ini::ReadSafeFolder(context.GetSettingDir(), context.GetDataDir());
    if (SWindow* path = FindChildByName(L"safe_box_path")) {
        path->SetWindowText(root.c_str());
        path->SetToolTipText(root.c_str());
    }
    LoginInfo info;
    CUserSystemDLL::Instance().GetLoginInfo(&info);
    store_.Init(root, platform::Utf8ToWide(info.userId));
}

void SafeBoxWindow::RefreshList() {
    // Reread from disk on every call and sorted descending before the adapter gets the rows, so
    // rows_ and the list share one order.
    rows_ = store_.ReadRows();
    safebox::SortRowsDescending(rows_);
    if (adapter_) adapter_->SetItems(rows_);
}

void SafeBoxWindow::OpenStore() {
    // Cleared before the index is read. The countdown starts only when ReadIndex returns a value,
    // yet the list is filled either way.
    locked_ = false;
    if (auto unlocked = store_.ReadIndex()) SendCountdown(1, unlocked->lockSeconds);
    RefreshList();
    // Runs after the list is filled, so the modal report appears over the unlocked list.
    ReportInterruptedWrites();
}

void SafeBoxWindow::ReportInterruptedWrites() {
    // Recovery runs in the store folder and returns one description per interrupted write; an
    // empty result means there is nothing to report.
    const std::vector<std::wstring> lost = safebox::RecoverInterruptedWrites(store_.storeDir());
    if (lost.empty()) return;
    // Said in a box the user closes, not a toast: each line is work the user believes was saved.
    std::wstring text = L"上次的保存没有完成，以下内容未能保存，请重新操作：";
    for (const std::wstring& what : lost) text += L"\n" + what;
    HWND owner = GetContainer() ? GetContainer()->GetHostHwnd() : nullptr;
    SMessageBoxEx(owner, text.c_str(), L"提示", MB_OK, GetScale(), L"", L"我知道了");
}

void SafeBoxWindow::Unlock() {
    Show(L"new_password", false);
    Show(L"has_password", false);
    Show(L"my_safe_box", true);
    OpenStore();
}

void SafeBoxWindow::Lock() {
    // Open safe-box dialogs are ended before rows_ is cleared and the adapter emptied; each
    // dialog's lock callback marks it locked as it ends.
    safebox::OpenDialogs::EndAll();
    Show(L"my_safe_box", false);
    Clear(L"safe_box_password");
    Show(L"has_password", true);
    // Bumped during every lock. OnBtnAdd and AddFiles compare it after DoModal returns to learn
    // whether a lock happened meanwhile.
    ++lockCount_;
    // A call under way is given up: an unlock it would bring must not follow a lock.
    ++call_;
    // Reset here because the dropped answer never clears it: the posted callback returns on the
    // call_ mismatch before touching busy_.
    busy_ = false;
    // Workers are only cancelled, not joined, so Lock returns at once; the next RunCall prunes
    // those that have finished.
    for (const auto& worker : workers_) worker->Cancel();
    rows_.clear();
    if (adapter_) adapter_->SetItems({});
    store_.WriteIndex();
    // Set only after the index write, and the countdown is stopped last.
    locked_ = true;
    SendCountdown(0, 0);
}

// ---- the service

bool SafeBoxWindow::RunCall(std::function<Apply()> work) {
    // Only one call runs at a time: a second click while a call is pending gets false and starts
    // nothing.
    if (busy_) return false;
    busy_ = true;
    // The page is looked up again by its SWND handle on the UI thread, so a page destroyed before
    // the answer arrives is never reached through a stale pointer.
    const SWND self = GetSwnd();
    // Each call takes a fresh number, and Lock bumps call_ too. For example, call 3 starts and a
    // lock makes call_ 4; call 3's answer then stops at the comparison below.
    const unsigned call = ++call_;
    // Finished workers are dropped before the new one is added, so the vector holds only workers
    // still running (or still stopping) plus the new one.
    std::erase_if(workers_, [](const std::unique_ptr<platform::OwnedThread>& t) { return !t->Running(); });
    auto worker = std::make_unique<platform::OwnedThread>();
    worker->Start([self, call, work = std::move(work)](std::stop_token stop) {
        Apply apply;
        {
            // The page's end (or a lock) gives the token fetch and the calls up.
            const RequestScope scope([stop] { return stop.stop_requested(); });
            apply = work();
        }
        // A cancelled worker posts nothing, so after a lock's Cancel or the page's end neither
        // busy_ nor the page is touched.
        if (stop.stop_requested()) return;
        // Posted even when apply is empty, so a failed call still clears busy_ on the UI thread.
        CAppContext::Instance().PostToUiThread([self, call, apply = std::move(apply)] {
            auto* page = dynamic_cast<SafeBoxWindow*>(SWindowMgr::GetWindow(self));
            if (page == nullptr || page->call_ != call) return;
            page->busy_ = false;
            if (apply) apply(*page);
        });
    });
    workers_.push_back(std::move(worker));
    return true;
}

void SafeBoxWindow::QueryServerState() {
    // The return value is ignored: while another call is pending, the query is simply not made.
    RunCall([]() -> Apply {
        const std::wstring token = GetServiceToken(false);
        const auto bindReply = safebox_service::Call(Method::kGet, safebox_service::BindStatePath(token));
        // With no reply, an empty Apply only clears busy_ and leaves every panel as it was.
        if (!bindReply) return nullptr;
        SafeBoxBindInfo bind;
        ParseBindInfo(*bindReply, &bind);
        // bindType 0 shows the bind panel with its three edits emptied, and the password state is
        // never asked for.
        if (bind.bindType == 0) {
            return [](SafeBoxWindow& page) {
                page.Clear(L"safe_box_tel");
                page.Clear(L"safe_box_mail");
                page.Clear(L"safe_box_code");
                page.Show(L"bind", true);
                page.Show(L"new_password", false);
                page.Show(L"has_password", false);
            };
        }
        // Checked between the two requests, so a cancellation after the bind reply skips the
        // second request.
        if (RequestsCancelled()) return nullptr;
        const auto passwordReply =
            safebox_service::Call(Method::kGet, safebox_service::PasswordStatePath(token));
        // A missing password reply hides bind but shows neither password panel; only an answered
        // reply picks new_password or has_password.
        const bool answered = passwordReply.has_value();
        const bool hasPassword = answered && ParseDataBool(*passwordReply);
        return [answered, hasPassword](SafeBoxWindow& page) {
            page.Show(L"bind", false);
            if (!answered) return;
            if (hasPassword) {
                page.Show(L"new_password", false);
                page.Show(L"has_password", true);
                page.Clear(L"safe_box_password");
            } else {
                page.Clear(L"safe_box_newpassword");
                page.Clear(L"safe_box_newpassword1");
                page.Show(L"new_password", true);
                page.Show(L"has_password", false);
            }
        };
    });
}

bool SafeBoxWindow::CheckAddress(std::wstring* address) {
    if (ByPhone()) {
        *address = TextOf(L"safe_box_tel").c_str();
        if (address->size() < kMinPhoneLength) {
            Toast(L"请输入正确的手机号");
            return false;
        }
    } else {
        *address = TextOf(L"safe_box_mail").c_str();
        // The e-mail format is left to IsEmailAddress. On false, *address still holds the rejected
        // text.
        if (!IsEmailAddress(*address)) {
            Toast(L"请输入正确的邮箱号");
            return false;
        }
    }
    return true;
}

void SafeBoxWindow::GetVerificationCode() {
    // Returns before validating, so a click during a pending call shows no address toast; RunCall
    // would refuse that call anyway.
    if (busy_) return;
    std::wstring address;
    if (!CheckAddress(&address)) return;
    // The bind type is read on the UI thread and captured by value along with the address, so the
    // worker never reads widgets.
    const bool byPhone = ByPhone();
    RunCall([byPhone, address]() -> Apply {
        const auto reply = safebox_service::Call(
            Method::kGet, safebox_service::CodePath(GetServiceToken(false), byPhone, address));
        // No reply gives -1 and the failure text. A return code of 0 gives the success text, and
        // 30005 from a reply gives the duplicate-binding text for the chosen type.
        const int ret = reply ? ParseRet(*reply) : -1;
        const wchar_t* text = L"发送失败";
        if (ret == 0)
            text = L"发送成功";
        else if (reply && ret == 30005)
            text = byPhone ? L"重复绑定手机号" : L"重复绑定邮箱";
        // text points at string literals, so the pointer stays valid when it is carried to the UI
        // thread.
        return [text](SafeBoxWindow& page) { page.Toast(text); };
    });
}

void SafeBoxWindow::BindAccount() {
    if (busy_) return;
    std::wstring address;
    if (!CheckAddress(&address)) return;
    const std::wstring code = TextOf(L"safe_box_code").c_str();
    if (code.empty()) {
        Toast(L"验证码不能为空");
        return;
    }
    // The body is built on the UI thread from the radio state, the checked address and the code,
    // so later edits do not change what is sent.
    const std::string body = safebox_service::BindBody(ByPhone(), address, code);
    RunCall([body]() -> Apply {
        const auto reply =
            safebox_service::Call(Method::kPatch, safebox_service::BindPath(GetServiceToken(false)), body);
        // Any failure, including no reply, is reported as a wrong code.
        const bool bound = reply && ParseRet(*reply) == 0;
        return [bound](SafeBoxWindow& page) {
            if (!bound) {
                page.Toast(L"验证码错误");
                return;
            }
            page.Show(L"bind", false);
            page.Clear(L"safe_box_newpassword");
            page.Clear(L"safe_box_newpassword1");
            // Success goes straight to new_password with both edits emptied.
            page.Show(L"new_password", true);
        };
    });
}

void SafeBoxWindow::SetPassword() {
    if (busy_) return;
    const SStringW password = TextOf(L"safe_box_newpassword");
    // The length counts wide characters: 8 passes and 7 toasts. The two edits must then match
    // exactly.
    if (static_cast<size_t>(password.GetLength()) < kPasswordLength) {
        Toast(L"密码不得少于8位");
        return;
    }
    if (password != TextOf(L"safe_box_newpassword1")) {
        Toast(L"两次输入不一致");
        return;
    }
    // The password is copied into a std::wstring for the worker, while the SStringW stays on the
    // UI thread.
    RunCall([password = std::wstring(password.c_str())]() -> Apply {
        const auto reply = safebox_service::Call(
            Method::kPatch, safebox_service::SetPasswordPath(password, GetServiceToken(false)));
        const bool set = reply && ParseRet(*reply) == 0;
        return [set](SafeBoxWindow& page) {
            if (!set) {
                page.Toast(L"服务器连接异常");
                return;
            }
            // Setting the password unlocks at once, with no VerifyPassword round.
            page.Unlock();
        };
    });
}

void SafeBoxWindow::VerifyPassword() {
    if (busy_) return;
    const SStringW password = TextOf(L"safe_box_password");
    if (password.IsEmpty()) {
        Toast(L"密码不能为空");
        return;
    }
    RunCall([password = std::wstring(password.c_str())]() -> Apply {
        const auto reply = safebox_service::Call(
            Method::kGet, safebox_service::VerifyPasswordPath(password, GetServiceToken(false)));
        const bool answered = reply.has_value();
        // The data field picks the outcome: 1 unlocks; 0, -1 and -2 each toast; any other value
        // only clears the edit.
        const int answer = answered ? ParseDataInt(*reply) : 0;
        return [answered, answer](SafeBoxWindow& page) {
            // The edit is emptied on every posted answer, including an unanswered one, before the
            // outcome is acted on.
            page.Clear(L"safe_box_password");
            if (!answered) return;
            switch (answer) {
                case 1:
                    page.Unlock();
                    break;
                case 0:
                    page.Toast(L"密码错误");
                    break;
                case -1:
                    page.Toast(L"请先绑定");
                    break;
                case -2:
                    page.Toast(L"无密码");
                    break;
                default:
                    break;
            }
        };
    });
}

// ---- events

bool SafeBoxWindow::OnBtnLock(EventArgs*) {
    Lock();
    return true;
}

bool SafeBoxWindow::OnBtnYes(EventArgs*) {
    VerifyPassword();
    return true;
}

bool SafeBoxWindow::OnBtnNewYes(EventArgs*) {
    SetPassword();
    return true;
}

bool SafeBoxWindow::OnBtnNext(EventArgs*) {
    BindAccount();
    return true;
}

bool SafeBoxWindow::OnBtnGetCode(EventArgs*) {
    GetVerificationCode();
    return true;
}

bool SafeBoxWindow::OnForgotPassword(EventArgs*) {
    // The token may need an exchange with the service: fetched on the worker.
    RunCall([]() -> Apply {
        const std::string url = safebox_service::ForgotPasswordUrl(GetServiceToken(false));
        return [url](SafeBoxWindow&) {
            // The worker hands back the URL, and the shell opens it from the UI thread.
            ShellExecuteW(CAppContext::Instance().GetMainWnd(), L"open", platform::Utf8ToWide(url).c_str(),
                          nullptr, nullptr, SW_SHOW);
        };
    });
    return true;
}

bool SafeBoxWindow::OnBtnAdd(EventArgs*) {
    // Needs an unlocked page and a store folder set by InitLocalStore; otherwise the click is
    // swallowed.
    if (locked_ || store_.storeDir().empty()) return true;
    const HWND main = CAppContext::Instance().GetMainWnd();
    const std::vector<UploadFileItem> items = CSafeBoxUploadDlg::ChooseFiles(main);
    if (items.empty()) return true;
    CSafeBoxUploadDlg dlg;
    dlg.SetUploadItems(items);
    dlg.SetAddMode(CSafeBoxUploadDlg::kNewContainer);
    dlg.SetStoreFolder(store_.storeDir().c_str());
    dlg.SetDocList(adapter_);
    // A snapshot of lockCount_. If a lock happens while the modal dialog runs, the list is not
    // refreshed, so the locked page stays empty.
    const unsigned locks = lockCount_;
    if (dlg.DoModal(main) == CSafeBoxUploadDlg::kFinished && locks == lockCount_) RefreshList();
    return true;
}

// Goes back from new_password to bind and discards the typed passwords.
bool SafeBoxWindow::OnBtnReturn(EventArgs*) {
    Show(L"bind", true);
    Show(L"new_password", false);
    Clear(L"safe_box_newpassword");
    Clear(L"safe_box_newpassword1");
    return true;
}

bool SafeBoxWindow::OnBindTypeChanged(EventArgs* e) {
    auto* change = static_cast<EventSwndStateChanged*>(e);
    // Reacts only when the check bit turns on; the radio being unchecked also fires and must not
    // flip the edits back.
    if (!change->CheckState(WndState_Check) || !(change->dwNewState & WndState_Check)) return true;
    auto* sender = static_cast<SWindow*>(e->sender);
    // Any checked sender other than safe_bind_1, or no sender at all, shows the mail edit.
    const bool phone = sender != nullptr && sender == FindChildByName(L"safe_bind_1");
    Show(L"safe_box_tel", phone);
    Show(L"safe_box_mail", !phone);
    return true;
}

// ---- attachments

bool SafeBoxWindow::AddFiles(WPARAM wp, LPARAM lp) {
    // wp points at a row record. After the modal dialog it is used only when lockCount_ shows no
    // lock, since a lock clears the rows it lives in.
    auto* doc = reinterpret_cast<SafeBoxDocInfo*>(wp);
    if (!doc || locked_) return false;
    const HWND main = CAppContext::Instance().GetMainWnd();
    const std::vector<UploadFileItem> items = CSafeBoxUploadDlg::ChooseFiles(main);
    // A cancelled or empty choice returns false; the preview dialog treats only 1 as files added.
    if (items.empty()) return false;
    CSafeBoxUploadDlg dlg;
    dlg.SetUploadItems(items);
    dlg.SetAddMode(CSafeBoxUploadDlg::kAddToContainer);
    dlg.SetTargetDoc(*doc);
    dlg.SetContainerTitle(safebox::ContainerTitle(doc->fileName.c_str()).c_str());
    dlg.SetStoreFolder(store_.storeDir().c_str());
    dlg.SetDocList(adapter_);
    (void)lp;  // the preview dialog keeps its own cover while this runs
    const unsigned locks = lockCount_;
    dlg.DoModal(main);
    // A lock meanwhile dropped the rows, and the record with them.
    if (locks != lockCount_) return true;
    // Cleared before rereading, so if the gateway is missing or GetAttachments fails, the row ends
    // up with no attachments listed.
    doc->attachments.clear();
    std::vector<_tag_attach_file> attachments;
    if (CComponentGateway* gateway = CComponentGateway::Instance();
        gateway && gateway->GetAttachments(doc->filePath.c_str(), doc->password.c_str(), attachments) == 0)
        doc->attachments = std::move(attachments);
    return true;
}

bool SafeBoxWindow::DeleteAttachment(WPARAM wp, LPARAM lp) {
    const auto* attachment = reinterpret_cast<const _tag_attach_file*>(wp);
    const auto* ref = reinterpret_cast<const SafeBoxDocRef*>(lp);
    if (!attachment || !ref) return false;
    // Copies: the list may rebuild (and drop the records the parameters point at) below.
    const std::wstring name = attachment->name;
    const int rowIndex = ref->rowIndex;
    const std::wstring container = ref->openedPath.c_str();
    // The container path and password come from the row reference. The helper returns 0 on success
    // and an error code otherwise.
    const int result = safebox::DeleteContainerAttachment(container, ref->password.c_str(), name);
    if (result != 0) {
        SStringW text;
        text.Format(L"删除失败，错误原因=%d", result);
        const auto written = GetContainerWriteErrorText(result, container);
        // A container write error gets its own text; any other code is shown as a number.
        Toast(written ? written->c_str() : text.c_str());
        return CComponentGateway::Instance() != nullptr;
    }
    // The row is found again by index and bounds-checked against the adapter's count; only the
    // first attachment with that name is removed from it.
    if (adapter_ && rowIndex >= 0 && rowIndex < adapter_->getCount()) {
        auto& attachments = adapter_->GetRows()[static_cast<size_t>(rowIndex)].attachments;
        for (auto it = attachments.begin(); it != attachments.end(); ++it) {
            if (it->name == name) {
                attachments.erase(it);
                break;
            }
        }
        // Redraws the list from the edited row without rereading the store.
        adapter_->notifyDataSetChanged();
    }
    return true;
}

bool SafeBoxWindow::DownloadAttachment(WPARAM wp, LPARAM lp) {
    const auto* attachment = reinterpret_cast<const _tag_attach_file*>(wp);
    const auto* ref = reinterpret_cast<const SafeBoxDocRef*>(lp);
    if (!attachment || !ref) return false;
    const std::wstring name = attachment->name;
    // Copied before the folder dialog, whose message loop may let the list rebuild and free the
    // record that ref points at.
    const SafeBoxDocRef doc = *ref;
    SStringW folder;
    if (!BrowseForFolder(CAppContext::Instance().GetMainWnd(), nullptr, nullptr, folder)) return false;
    CComponentGateway* gateway = CComponentGateway::Instance();
    // With no gateway, the chosen folder is ignored and no toast appears.
    if (!gateway) return true;
    std::wstring target = folder.c_str();
    if (target.empty() || target.back() != L'/') target += L'/';
    // The stored name comes from the container: only its last piece names the file, so a name
    // such as "../x" cannot place the download outside the chosen folder.
    const size_t separator = name.find_last_of(L"/\\");
    const std::wstring leaf = separator == std::wstring::npos ? name : name.substr(separator + 1);
    constexpr int kInvalidName = 123;  // ERROR_INVALID_NAME
    int result = kInvalidName;
    std::wstring output;
    // An empty, "." or ".." leaf keeps result at kInvalidName and output empty, so the gateway is
    // never called.
    if (!leaf.empty() && leaf != L"." && leaf != L"..") {
        // Takes a free path under the chosen folder for the leaf; when none is found the result is
        // kNameTaken and nothing is written.
        const auto free = MakeUniqueFilePath(target + leaf);
        output = free.value_or(std::wstring());
        result = free ? gateway->SaveAttachment(doc.openedPath.c_str(), *free, doc.password.c_str(), name)
                      : kNameTaken;
    }
    if (result == 0) {
        Toast(L"下载成功");
    } else if (IsOutputWriteFailure(result)) {
        Toast(GetOutputErrorText(result, output).c_str());
    } else {
        SStringW text;
        text.Format(L"下载失败,错误代码=%d", result);
        Toast(text.c_str());
    }
    return true;
}
