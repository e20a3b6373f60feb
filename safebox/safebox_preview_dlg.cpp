/*
 * Shows one opened container's attachments as tiles and acts on the selected ones: download,
 * delete, add more, share images as a PDF, rename the container and change its password.
 * CTileAdapter keeps the items and a selection by name, and reports each change to the dialog
 * through kMsgSelectionChanged, which enables or disables the buttons. The dialog works on a row
 * record it does not own (m_pRow). A safe-box lock ends the dialog through its OpenDialogs scope
 * and sets m_bLocked, and every action that runs a nested modal step checks m_bLocked before
 * touching the row again. Container reads and writes go through the shared CComponentGateway.
 */
#include "safebox/safebox_preview_dlg.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "app/app_context.h"
#include "app/component_gateway.h"
#include "app/file_utils.h"
#include "app/main_window_requests.h"
#include "app/task_error_text.h"
#include "platform/paths.h"
#include "platform/private_folder.h"
#include "platform/text.h"
#include "platform/window_messages.h"
#include "safebox/change_password_dlg.h"
#include "safebox/doc_password_dlg.h"
#include "safebox/mclist_safe_adapter.h"
#include "safebox/store/container_files.h"
#include "safebox/store/dialog_checks.h"
#include "safebox/store/safe_store.h"
#include "toolkit/ui/desktop.h"
#include "uicontrol/message_box_ex.h"

using namespace SOUI;
namespace fs = std::filesystem;

namespace {

// The result used when no free output name is found.
constexpr int kNameTaken = 183;
// The result used when an attachment name has no usable last piece, so nothing is written.
constexpr int kInvalidName = 123;

// A function-local static: it exists from first use and persists across dialogs. When empty, the
// gateway's RemoveAttachment is used.
CSafeBoxPreViewDlg::RemoveStep& RemoveStepHook() {
    static CSafeBoxPreViewDlg::RemoveStep step;
    return step;
}

// Folds only ASCII A to Z, so "JPG" becomes "jpg" and other characters pass through unchanged.
std::wstring Lower(std::wstring s) {
    for (wchar_t& c : s)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return s;
}

// The extension after the last "." (empty without one), lower case.
std::wstring ExtensionOf(const std::wstring& name) {
    // Searches from the end of the whole name: "a.b.PNG" gives "png", and "readme" gives an empty
    // string.
    const size_t dot = name.rfind(L'.');
    return dot == std::wstring::npos ? std::wstring() : Lower(name.substr(dot + 1));
}

// The last piece of a stored attachment name, or empty when it names no file.
std::wstring Leaf(const std::wstring& name) {
    const size_t separator = name.find_last_of(L"/\\");
    std::wstring leaf = separator == std::wstring::npos ? name : name.substr(separator + 1);
    // "a/b\\c.txt" gives "c.txt"; a trailing separator, "." or ".." gives empty, which callers
    // treat as no file.
    return leaf == L"." || leaf == L".." ? std::wstring() : leaf;
}

// The name's two parts side by side under the icon, centred as one: the title at most 80dp wide
// (shortened with dots), the extension what is left of the tile's text room. The row (86dp down,
// 20dp high) is the template's.
void CentreName(SWindow* title, SWindow* suffix) {
    constexpr double kTitleMaxDp = 80, kTextRoomDp = 128;
    // At scale 150, px is 1.5: a 90px title becomes 60dp (cap 80) and a 45px suffix becomes 30dp
    // (cap 128 − 60 = 68). The title starts 45dp left of the centre, so the 90dp pair is centred,
    // and the suffix starts at the title's right edge.
    const double px = title->GetScale() / 100.0;
    const double titleDp = std::min(title->GetDesiredSize(-1, -1).cx / px, kTitleMaxDp);
    const double suffixDp = std::min(suffix->GetDesiredSize(-1, -1).cx / px, kTextRoomDp - titleDp);
    SStringW pos;
    pos.Format(L"|%.2fdp,86dp,@%.2fdp,@20dp", -(titleDp + suffixDp) / 2, titleDp);
    title->SetAttribute(L"pos", pos.c_str(), FALSE);
    pos.Format(L"[0,86dp,@%.2fdp,@20dp", suffixDp);
    suffix->SetAttribute(L"pos", pos.c_str(), FALSE);
}

// Removes every item whose name is listed and keeps the rest in order; all items sharing a listed
// name go.
void RemoveSelectedNames(std::vector<_tag_attach_file>& items, const std::vector<std::wstring>& names) {
    items.erase(std::remove_if(items.begin(), items.end(),
                               [&](const _tag_attach_file& a) {
                                   return std::find(names.begin(), names.end(), a.name) != names.end();
                               }),
                items.end());
}

}  // namespace

// ---- tiles

void CTileAdapter::SetItems(const std::vector<_tag_attach_file>& items) {
    // Replaces the items but leaves selected_ untouched; callers that need a fresh selection clear
    // it themselves.
    items_ = items;
    notifyDataSetChanged();
}

// Sent synchronously to the dialog: w is 1 when something is selected, and l says whether
// select_all stays enabled when nothing is.
void CTileAdapter::Notify(WPARAM w, LPARAM l) const {
    if (host_) platform::SendMessageW(host_, kMsgSelectionChanged, w, l);
}

void CTileAdapter::SelectAll(int on) {
    // The selection is rebuilt from scratch; because it is kept by name, items sharing a name are
    // added once.
    selectAll_ = on;
    selected_.clear();
    if (on) {
        for (const _tag_attach_file& a : items_)
            if (std::find(selected_.begin(), selected_.end(), a.name) == selected_.end())
                selected_.push_back(a.name);
        Notify(1, 0);
    } else {
        Notify(0, 1);
    }
    notifyDataSetChanged();
}

void CTileAdapter::RemoveSelected() {
    RemoveSelectedNames(items_, selected_);
    // Only an empty list notifies here, turning off the buttons and select_all; selected_ still
    // holds the removed names until the caller clears it.
    if (items_.empty()) Notify(0, 0);
    notifyDataSetChanged();
}

const wchar_t* CTileAdapter::IconSkin(const std::wstring& name) {
    // Keyed by lower-cased extension; anything not listed, including a name with no extension,
    // gets the doc skin.
    static const std::pair<const wchar_t*, const wchar_t*> kSkins[] = {
        {L"bmp", L"skin_box_preview_pic"},   {L"jpg", L"skin_box_preview_pic"},
        {L"jpeg", L"skin_box_preview_pic"},  {L"gif", L"skin_box_preview_pic"},
        {L"png", L"skin_box_preview_pic"},   {L"tif", L"skin_box_preview_pic"},
        {L"tiff", L"skin_box_preview_pic"},  {L"pdf", L"skin_box_preview_pdf"},
        {L"ppt", L"skin_box_preview_ppt"},   {L"pptx", L"skin_box_preview_pptx"},
        {L"xls", L"skin_box_preview_xls"},   {L"xlsx", L"skin_box_preview_xlsx"},
        {L"log", L"skin_box_preview_log"},   {L"doc", L"skin_box_preview_doc"},
        {L"docx", L"skin_box_preview_docx"}, {L"txt", L"skin_box_preview_txt"},
    };
    const std::wstring ext = ExtensionOf(name);
    for (const auto& [e, skin] : kSkins)
        if (ext == e) return skin;
    return L"skin_box_preview_doc";
}

void CTileAdapter::getView(int position, SWindow* tile, pugi::xml_node templateNode) {
    // A tile with no children is new: it is built from the template and subscribed once, so a
    // reused tile never gets a second click handler.
    const bool fresh = tile->GetChildrenCount() == 0;
    if (fresh) tile->InitFromXml(templateNode);
    // The position is stored on the tile and on its checkbox; OnSelectClick reads it back to find
    // the item.
    tile->SetUserData(static_cast<ULONG_PTR>(position));
    if (position < 0 || position >= getCount()) return;
    const _tag_attach_file& item = items_[static_cast<size_t>(position)];
    SWindow* title = tile->FindChildByName(L"item_name");
    SWindow* suffix = tile->FindChildByName(L"item_name_suffix");
    if (title) {
        title->SetWindowText(GetFileTitle(item.name).c_str());
        title->SetToolTipText(item.name.c_str());
    }
    if (suffix) {
        suffix->SetWindowText((L"." + GetFileExtension(item.name)).c_str());
        suffix->SetToolTipText(item.name.c_str());
    }
    if (title && suffix) CentreName(title, suffix);
    if (SWindow* icon = tile->FindChildByName(L"img_file_icon"))
        icon->SetAttribute(L"skin", IconSkin(item.name), FALSE);
    if (SWindow* check = tile->FindChildByName(L"select_single")) {
        // The checked state comes from the name, so tiles sharing a name show the same state.
        const bool selected = std::find(selected_.begin(), selected_.end(), item.name) != selected_.end();
        check->SetCheck(selected ? TRUE : FALSE);
        check->SetUserData(static_cast<ULONG_PTR>(position));
        if (fresh)
            check->GetEventSet()->subscribeEvent(EventCmd::EventID,
                                                 Subscriber(&CTileAdapter::OnSelectClick, this));
    }
}

bool CTileAdapter::OnSelectClick(EventArgs* e) {
    auto* check = e ? static_cast<SWindow*>(e->sender) : nullptr;
    if (!check) return true;
    const auto index = static_cast<size_t>(check->GetUserData());
    // An index past the items, left over after the list shrank, is ignored.
    if (index >= items_.size()) return true;
    const std::wstring& name = items_[index].name;
    const auto at = std::find(selected_.begin(), selected_.end(), name);
    if (check->IsChecked()) {
        if (at == selected_.end()) selected_.push_back(name);
    } else if (at != selected_.end()) {
        selected_.erase(at);
    }
    // Sends l = 1, so select_all stays enabled while items remain.
    Notify(selected_.empty() ? 0 : 1, 1);
    return true;
}

// ---- dialog

CSafeBoxPreViewDlg::CSafeBoxPreViewDlg(SafeBoxDocInfo* row)
    : SHostDialog(L"LAYOUT:XML_SAFEBOX_PREVIEW"), m_pRow(row) {}

CSafeBoxPreViewDlg::~CSafeBoxPreViewDlg() {
    // Releases the adapter created in OnInitDialog.
    if (m_pAdapter) m_pAdapter->Release();
}

void CSafeBoxPreViewDlg::SetDocContext(const SStringW& path, std::vector<std::wstring> names) {
    m_strContextPath = path;
    m_names = std::move(names);
}

// Replaces the per-name removal step in OnBtnDelete; an empty step restores the gateway call.
void CSafeBoxPreViewDlg::SetRemoveStepForTesting(RemoveStep step) { RemoveStepHook() = std::move(step); }

void CSafeBoxPreViewDlg::EndDialog(INT_PTR code) {
    // The scope is dropped first, so the lock registry stops tracking this dialog once it begins
    // to end.
    m_openScope.reset();
    SHostDialog::EndDialog(code);
}

BOOL CSafeBoxPreViewDlg::OnInitDialog(HWND, LPARAM) {
    SetMsgHandled(FALSE);  // the DPI handler scales the dialog too
    m_pTitle = FindChildByName(L"view_title");
    // The title is the container title taken from the row's file name.
    if (m_pTitle) m_pTitle->SetWindowText(safebox::ContainerTitle(m_pRow->fileName.c_str()).c_str());
    m_pAdapter = new CTileAdapter();
    if (auto* view = FindChildByName2<STileView>(L"lv_test_tile")) view->SetAdapter(m_pAdapter);
    m_pAdapter->SetItems(m_pRow->attachments);
    m_pAdapter->SetHostWnd(m_hWnd);
    // Delete and download start disabled because nothing is selected yet; select_all is enabled
    // only when attachments exist.
    Enable(L"btn_annex_delete", false);
    Enable(L"btn_annex_download", false);
    Enable(L"select_all", !m_pRow->attachments.empty());
    // Registered last, once the adapter exists. On a lock the callback marks the dialog locked
    // before ending it with 1, so handlers returning from nested modals know the row is gone.
    m_openScope = std::make_unique<safebox::OpenDialogs::Scope>([this] {
        m_bLocked = true;
        EndDialog(1);
    });
    return TRUE;
}

void CSafeBoxPreViewDlg::Toast(const wchar_t* text) { ShowToast(SStringW(text), m_hWnd); }

void CSafeBoxPreViewDlg::Enable(const wchar_t* name, bool on) {
    if (SWindow* w = FindChildByName(name)) w->EnableWindow(on ? TRUE : FALSE, TRUE);
}

LRESULT CSafeBoxPreViewDlg::OnSelectionChanged(UINT, WPARAM w, LPARAM l) {
    // w 1 means a selection exists. Only when w is 0 is select_all unchecked, and it is then
    // enabled according to l.
    Enable(L"btn_annex_delete", w == 1);
    Enable(L"btn_annex_download", w == 1);
    if (w == 0) {
        if (SWindow* all = FindChildByName(L"select_all")) all->SetCheck(FALSE);
        Enable(L"select_all", l == 1);
    }
    return 0;
}

void CSafeBoxPreViewDlg::OnSelectAll() {
    SWindow* all = FindChildByName(L"select_all");
    // Follows the checkbox's new state; SelectAll notifies back, which updates the buttons.
    if (all && m_pAdapter) m_pAdapter->SelectAll(all->IsChecked() ? 1 : 0);
}

void CSafeBoxPreViewDlg::OnBtnDownload() {
    SStringW folder;
    // m_bLocked is checked after the folder dialog, because a lock may end this dialog while the
    // folder dialog is open.
    if (!BrowseForFolder(m_hWnd, nullptr, nullptr, folder) || m_bLocked) return;
    CComponentGateway* gateway = CComponentGateway::Instance();
    if (!gateway) return;
    std::wstring target = folder.c_str();
    if (target.empty() || target.back() != L'/') target += L'/';
    int saved = 0;
    int firstFailure = 0;
    // Each selected name is saved on its own, and one failure does not stop the rest. For example,
    // if three are selected and one fails, "2个文件下载成功" shows, followed by the failure toast.
    for (const std::wstring& name : m_pAdapter->Selected()) {
        const std::wstring leaf = Leaf(name);
        int result = kInvalidName;
        if (!leaf.empty()) {
            const auto free = MakeUniqueFilePath(target + leaf);
            result = free ? gateway->SaveAttachment(m_pRow->filePath.c_str(), *free, m_pRow->password.c_str(),
                                                    name)
                          : kNameTaken;
        }
        if (result == 0) {
            ++saved;
        } else if (firstFailure == 0) {
            // Only the first failure code is kept and shown.
            firstFailure = result;
        }
    }
    SStringW text;
    text.Format(L"%d个文件下载成功", saved);
    Toast(text.c_str());
    if (IsOutputWriteFailure(firstFailure)) {
        // The folder the user chose, and what the write reported.
        Toast(GetOutputErrorText(firstFailure, target).c_str());
    } else if (firstFailure != 0) {
        text.Format(L"下载失败,错误代码=%d", firstFailure);
        Toast(text.c_str());
    }
}

void CSafeBoxPreViewDlg::ReloadFromFile() {
    std::vector<_tag_attach_file> attachments;
    // If the gateway is missing or the read fails, the row keeps its old list; the tiles and the
    // selection are reset either way.
    if (CComponentGateway* gateway = CComponentGateway::Instance();
        gateway &&
        gateway->GetAttachments(m_pRow->filePath.c_str(), m_pRow->password.c_str(), attachments) == 0)
        m_pRow->attachments = attachments;
    m_pAdapter->Selected().clear();
    m_pAdapter->SetItems(m_pRow->attachments);
    // Acts like a cleared selection: the buttons go off, and select_all is on when attachments
    // remain.
    OnSelectionChanged(0, 0, m_pRow->attachments.empty() ? 0 : 1);
}

void CSafeBoxPreViewDlg::OnBtnDelete() {
    const int answer = SMessageBoxEx(m_hWnd, L"删除之后将无法找回，是否删除", L"提示", MB_OKCANCEL,
                                     GetRoot() ? GetRoot()->GetScale() : 100, L"", L"删除", L"取消");
    // Checked after the confirmation box, since a lock may end the dialog while the box is open.
    if (answer != IDOK || m_bLocked) return;
    CComponentGateway* gateway = CComponentGateway::Instance();
    if (!gateway) return;
    // Names, path and password are copied before the write, so the callback works on fixed values.
    const std::vector<std::wstring> names = m_pAdapter->Selected();
    const std::wstring container = m_pRow->filePath.c_str();
    const std::wstring password = m_pRow->password.c_str();
    const RemoveStep& hook = RemoveStepHook();
    const std::wstring what = safebox::RemovedFilesText(safebox::ContainerTitle(m_pRow->fileName.c_str()),
                                                        static_cast<int>(names.size()));
    // ReplaceContainer calls back with a temporary path and returns a nonzero code on failure. The
    // callback opens the container, removes each name, stops at the first failing removal, and
    // saves the result to the temporary path.
    const int result = safebox::ReplaceContainer(container, what, [&](const std::wstring& temp) {
        int code = gateway->Open(container, password);
        // An Open failure returns here, so Close follows only a successful Open.
        if (code != 0) return code;
        for (const std::wstring& name : names) {
            code = hook ? hook(*gateway, name) : gateway->RemoveAttachment(name);
            if (code != 0) break;
        }
        if (code == 0) code = gateway->SaveAs(temp);
        // Always given back: the shared document serves every preview and attachment call.
        gateway->Close();
        return code;
    });
    if (result != 0) {
        SStringW text;
        text.Format(L"删除失败，错误原因=%d", result);
        const auto written = GetContainerWriteErrorText(result, container);
        Toast(written ? written->c_str() : text.c_str());
        // After a failure the tiles are rebuilt from the container, so they show what it actually
        // holds.
        ReloadFromFile();
        return;
    }
    // On success the names leave both the row record and the tiles, and then the selection is
    // emptied.
    RemoveSelectedNames(m_pRow->attachments, names);
    m_pAdapter->RemoveSelected();
    m_pAdapter->Selected().clear();
}

void CSafeBoxPreViewDlg::OnBtnReAdd() {
    SWindow* cover = FindChildByName(L"window_full");
    // The cover blocks this dialog while the main window runs the add-files flow synchronously.
    if (cover) cover->SetVisible(TRUE, TRUE);
    const LRESULT added = platform::SendMessageW(CAppContext::Instance().GetMainWnd(), kMsgAddFiles,
                                                 reinterpret_cast<WPARAM>(m_pRow), 1);
    // A lock during the add ended this dialog and dropped the row, so nothing more is touched and
    // the cover stays.
    if (m_bLocked) return;
    if (cover) cover->SetVisible(FALSE, TRUE);
    // 1 is AddFiles returning true: files were chosen, and the row's attachments were reread.
    if (added == 1) {
        m_pAdapter->SetItems(m_pRow->attachments);
        Enable(L"select_all", true);
    }
}

void CSafeBoxPreViewDlg::OnBtnChangePassword() {
    CChangePasswordDlg dlg(*m_pRow);
    // Only a result of 1 with no lock meanwhile counts; the row then carries the new password for
    // later gateway calls.
    if (dlg.DoModal(m_hWnd) != 1 || m_bLocked) return;
    m_pRow->password = dlg.NewPassword();
    Toast(L"密码修改成功");
}

void CSafeBoxPreViewDlg::OnBtnRename() {
    CDocPasswordDlg dlg(*m_pRow);
    dlg.SetMode(CDocPasswordDlg::kRename);
    // The names from SetDocContext are handed over so the rename dialog can compare the new title
    // with them.
    dlg.SetExistingNames(m_names);
    if (dlg.DoModal(nullptr) != 1 || m_bLocked) return;
    int code = 0;
    // Renames through the row. On failure the code picks the error text and the title stays as it
    // was.
    if (!CMcListSafeAdapter::RenameContainer(*m_pRow, dlg.NewTitle(), &code)) {
        Toast(CMcListSafeAdapter::RenameErrorText(code).c_str());
        return;
    }
    if (m_pTitle) m_pTitle->SetWindowText(dlg.NewTitle());
}

bool CSafeBoxPreViewDlg::IsShareableImage(const std::wstring& name) {
    // Unlike the icon table, "jpe" counts as an image here.
    static const wchar_t* const kImages[] = {L"bmp", L"jpg", L"jpeg", L"jpe",
                                             L"gif", L"png", L"tif",  L"tiff"};
    const std::wstring ext = ExtensionOf(name);
    return std::any_of(std::begin(kImages), std::end(kImages), [&](const wchar_t* e) { return ext == e; });
}

std::wstring CSafeBoxPreViewDlg::PrepareShareFolder() {
    const fs::path folder = fs::path(platform::WideToUtf8(CAppContext::Instance().GetCacheDir())) / "PDF";
    std::error_code ec;
    // The folder is emptied only when it opens as a private folder: its contents go and the folder
    // itself stays. The path with a trailing "/" is returned either way.
    if (platform::OpenUserFolder(folder.string()))
        for (const auto& entry : fs::directory_iterator(folder, ec)) fs::remove_all(entry.path(), ec);
    return platform::Utf8ToWide(folder.string()) + L"/";
}

bool CSafeBoxPreViewDlg::IsInShareFolder(const std::wstring& path) {
    const std::wstring folder = CAppContext::Instance().GetCacheDir() + L"PDF/";
    // Requires a strictly longer path, so the folder path itself is not counted as inside it.
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0;
}

void CSafeBoxPreViewDlg::ClearShareFolder() {
    std::error_code ec;
    // Removes the folder with everything in it; errors are ignored.
    fs::remove_all(fs::path(platform::WideToUtf8(CAppContext::Instance().GetCacheDir())) / "PDF", ec);
}

void CSafeBoxPreViewDlg::LogShareError(int code) {
    // In the program's log folder (the user's alone), never at a fixed name in a shared folder.
    const std::string path =
        platform::WideToUtf8(CAppContext::Instance().GetLogDir()) + "VemraVaultrineErrorCode.txt";
    // Opened for appending, never truncated. If fdopen fails the descriptor is closed here;
    // otherwise fclose closes both.
    const int fd = platform::OpenPrivateFile(path, O_WRONLY | O_CREAT | O_APPEND);
    FILE* log = fd < 0 ? nullptr : fdopen(fd, "a");
    if (!log) {
        if (fd >= 0) close(fd);
        return;
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's struct rather than shared static storage.
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0, hence the additions.
    std::fprintf(log, "时间：%4d/%02d/%02d %02d:%02d:%02d当前格式不支持,错误代码：%d\n", local.tm_year + 1900,
                 local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, code);
    std::fclose(log);
}

void CSafeBoxPreViewDlg::OnBtnShare() {
    const std::vector<std::wstring> names = m_pAdapter->Selected();
    if (names.empty()) return Toast(L"请选择文件进行分享");
    // Every selected name must be an image; a single non-image refuses the whole share.
    if (!std::all_of(names.begin(), names.end(), IsShareableImage))
        return Toast(L"目前只支持图片格式文件分享");
    CComponentGateway* gateway = CComponentGateway::Instance();
    if (!gateway) return;
    // The plain images go into a private folder of their own and leave with it.
    std::string pattern =
        platform::WideToUtf8(CAppContext::Instance().GetCacheDir()) + safebox::kShareWorkPrefix + "XXXXXX";
    // mkdtemp replaces the six trailing X characters in place and creates the folder; if it fails,
    // the format toast is shown.
    if (!::mkdtemp(pattern.data())) return Toast(L"文件格式不支持");
    const fs::path work(pattern);
    const std::wstring workDir = platform::Utf8ToWide(pattern) + L"/";
    std::vector<std::wstring> images;
    int result = 0;
    for (const std::wstring& name : names) {
        const std::wstring leaf = Leaf(name);
        // A name with no usable leaf stops the loop with kInvalidName. The loop stops at the first
        // failure, so images holds only saved files.
        const auto target = leaf.empty() ? std::nullopt : MakeUniqueFilePath(workDir + leaf);
        result = target ? gateway->SaveAttachment(m_pRow->filePath.c_str(), *target, m_pRow->password.c_str(),
                                                  name)
                        : kInvalidName;
        if (result != 0) break;
        images.push_back(*target);
    }
    // The share folder is emptied here every time, before the PDF is named after the container
    // title, so only the latest PDF remains in it.
    const std::wstring output =
        PrepareShareFolder() + safebox::ContainerTitle(m_pRow->fileName.c_str()) + L".pdf";
    if (result == 0) result = gateway->ImagesToPdf(images, output, nullptr, this);
    std::error_code ec;
    // The extracted images are removed whether or not the PDF was made.
    fs::remove_all(work, ec);
    if (result != 0) {
        Toast(L"文件格式不支持");
        LogShareError(result);
        return;
    }
    // The dialog ends before the PDF is handed over. path is a local, so the main window must use
    // it before SendMessageW returns.
    EndDialog(1);
    SStringW path = output.c_str();
    platform::SendMessageW(CAppContext::Instance().GetMainWnd(), kMsgSharePdf, 0,
                           reinterpret_cast<LPARAM>(&path));
}
