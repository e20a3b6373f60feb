/*
 * Fills the result page after a protection run and handles its buttons. Init binds the named
 * children and routes each button's command to a handler. ShowResult then chooses the link panel
 * or the local-document panel, and that choice, read back through LinkShown, decides what Share
 * puts on the clipboard. Sharing records a usage label, asks a yes/no question and copies; only
 * after a successful copy does it open Weibo's web chat or start WeChat or QQ. Toasts and view
 * windows hang on the page's host window, or on the main window when the page has no container.
 */
#include "page/page_complete.h"

#include <filesystem>

#include "app/app_context.h"
#include "app/file_utils.h"
#include "app/main_window_requests.h"
#include "components/vemrautility/vemra_utility.h"
#include "page/page_bind.h"
#include "platform/text.h"
#include "platform/window_messages.h"
#include "service/service_settings.h"
#include "service/usage_record.h"
#include "settings/pathini/path_ini.h"
#include "toolkit/ui/desktop.h"
#include "toolkit/ui/res_provider.h"
#include "uicontrol/message_box_ex.h"
#include "uicontrol/open_or_explain.h"

namespace {

using SOUI::EventArgs;
using SOUI::SStringW;

constexpr const wchar_t* kCopied = L"复制成功";
constexpr const wchar_t* kCopyFailed = L"复制失败";
constexpr const wchar_t* kPasteHint = L"文件已复制，请在好友列表里选择好友粘贴发送";

// Share's messenger values. Only kShareWeChat and kShareQQ map to a Messenger; kShareWeibo opens a
// web page instead.
enum { kShareWeChat, kShareQQ, kShareWeibo };

void Show(SOUI::SWindow* w, bool show) {
    if (w != nullptr) w->SetVisible(show ? TRUE : FALSE, TRUE);
}

// The source file's name without folder and extension.
std::wstring DocumentName(const std::wstring& path) {
    // Converts to UTF-8 so std::filesystem can split the path, then back. For a source
    // "/docs/report.final.pdf" the stem is "report.final".
    return platform::Utf8ToWide(std::filesystem::path(platform::WideToUtf8(path)).stem().string());
}

}  // namespace

// A button missing from the layout gets no subscription, and BindChild has already logged it.
// Several names share one handler, because the link panel and the document panel each have their
// own WeChat, QQ and Weibo buttons.
void PageComplete::Subscribe(const wchar_t* name, bool (PageComplete::*fn)(EventArgs*)) {
    if (SOUI::SWindow* w = BindChild(this, name))
        w->GetEventSet()->subscribeEvent(SOUI::EVT_CMD, SOUI::Subscriber(fn, this));
}

// Must run before ShowResult and before any click. Until it does, every bound pointer is null and
// mainWnd_ is unset.
void PageComplete::Init() {
    mainWnd_ = CAppContext::Instance().GetMainWnd();
    urlPanel_ = BindChild(this, L"url_panel");
    docPanel_ = BindChild(this, L"doc_panel");
    url_ = BindChild(this, L"complete_url");
    qrCode_ = BindChild<SOUI::SImageWnd>(this, L"img_Qrcode");
    passwordPanel_ = BindChild(this, L"password_panel");
    password_ = BindChild(this, L"password_txt");
    saveFolder_ = BindChild(this, L"save_edit");
    Subscribe(L"btn_setting", &PageComplete::OnBtnSetting);
    Subscribe(L"btn_weixin", &PageComplete::OnBtnWeChat);
    Subscribe(L"btn_weixin_doc", &PageComplete::OnBtnWeChat);
    Subscribe(L"btn_qq", &PageComplete::OnBtnQQ);
    Subscribe(L"btn_qq_doc", &PageComplete::OnBtnQQ);
    Subscribe(L"btn_weibo", &PageComplete::OnBtnWeibo);
    Subscribe(L"btn_weibo_doc", &PageComplete::OnBtnWeibo);
    Subscribe(L"btn_view", &PageComplete::OnBtnView);
    Subscribe(L"btn_copy_completeurl", &PageComplete::OnBtnCopyLink);
    Subscribe(L"btn_copy_completeurl1", &PageComplete::OnBtnCopyQrCode);
    Subscribe(L"btn_copy_password", &PageComplete::OnBtnCopyPassword);
}

SStringW PageComplete::LinkWithoutScheme(const SStringW& link) {
    SStringW shown = link;
    shown.Replace(L"https://", L"");
    shown.Replace(L"http://", L"");
    return shown;
}

SStringW PageComplete::QrImagePath() {
    // The file name is appended straight to the cache folder string, and no separator is added.
    return SStringW(CAppContext::Instance().GetCacheDir().c_str()) + L"WeChat.png";
}

void PageComplete::ShowResult(ProtectSettingEx job) {
    // Exactly one panel is visible afterwards. LinkShown reads the url panel's visibility, which
    // is how Share later knows which kind of result this was.
    Show(urlPanel_, job.bIsURL);
    Show(docPanel_, !job.bIsURL);
    if (job.bIsURL) {
        link_ = job.strLink.c_str();
        // When the job carries no document title, the share text falls back to the source file's
        // stem.
        title_ = (job.wsDocTitle.empty() ? DocumentName(job.strSrcPath) : job.wsDocTitle).c_str();
        if (url_ != nullptr) url_->SetWindowText(LinkWithoutScheme(link_));
        // In the link case the protected copy at strOutPath is deleted, while outputPath_ is left
        // unchanged.
        if (!job.strOutPath.empty()) VX_CHECKPATH::VX_DeleteFile(job.strOutPath.c_str());
        // No picture (or one that does not load) leaves no earlier QR code beside the new link.
        SOUI::SAutoRefPtr<SOUI::IBitmap> picture;
        picture.Attach(SOUI::SResLoadFromFile::LoadImage(QrImagePath().c_str()));
        if (qrCode_ != nullptr) qrCode_->SetImage(picture);
        return;
    }
    const CAppContext& context = CAppContext::Instance();
    // The folder shown for a local result is the one path.ini names, read from the settings and
    // data folders. It is not taken from outputPath_.
    const std::wstring folder = path_ini::ReadDocumentFolder(context.GetSettingDir(), context.GetDataDir());
    if (saveFolder_ != nullptr) {
        SStringW text;
        text.Format(L"文件存放地址：%s", folder.c_str());
        saveFolder_->SetWindowText(text);
    }
    // The readers' password the author set (the source's own open password is no business of theirs).
    if (password_ != nullptr) password_->SetWindowText(job.wsUserPassword.c_str());
    // The password row is visible only for protect mode 1. In other modes its text is still set
    // but hidden.
    Show(passwordPanel_, job.nProtectMode == 1);
}

SStringW PageComplete::ShareText() const {
    SStringW text;
    text.Format(L"链接：%s\n《%s》，点击链接快速浏览本文内容，欢迎使用维朗文盾", link_.c_str(),
                title_.c_str());
    return text;
}

void PageComplete::Toast(const SStringW& text) {
    SOUI::ISwndContainer* container = GetContainer();
    ShowToast(text, container != nullptr ? container->GetHostHwnd() : mainWnd_);
}

bool PageComplete::CopyTextToClipboard(const SStringW& text) { return SOUI::SetClipboardText(text) != FALSE; }

bool PageComplete::CopyFileToClipboard(const SStringW& path) {
    // An empty path is refused before the clipboard is touched, for example when SetOutputPath was
    // never called.
    return !path.IsEmpty() && SOUI::SetClipboardFiles({path}) != FALSE;
}

bool PageComplete::CopyQrImageToClipboard() { return CopyFileToClipboard(QrImagePath()); }

bool PageComplete::CopyShareText(bool toast) {
    const bool copied = CopyTextToClipboard(ShareText());
    // Only the copy-link button and a Weibo share ask for this toast. A QQ share stays silent here
    // and relies on Share's own failure toast.
    if (toast) Toast(copied ? kCopied : kCopyFailed);
    return copied;
}

bool PageComplete::OnBtnCopyLink(EventArgs*) {
    CopyShareText(true);
    return true;
}

bool PageComplete::OnBtnCopyQrCode(EventArgs*) {
    Toast(CopyQrImageToClipboard() ? kCopied : kCopyFailed);
    return true;
}

bool PageComplete::OnBtnCopyPassword(EventArgs*) {
    const SStringW password = password_ != nullptr ? password_->GetWindowText() : SStringW();
    // When the password control is missing, an empty string is copied.
    Toast(CopyTextToClipboard(password) ? L"密钥已复制到剪切板中" : kCopyFailed);
    return true;
}

bool PageComplete::OnBtnView(EventArgs*) {
    SOUI::ISwndContainer* container = GetContainer();
    const HWND owner = container != nullptr ? container->GetHostHwnd() : mainWnd_;
    // Nothing opens while no output path has been set.
    if (!outputPath_.IsEmpty())
        SOUI::OpenOrExplain(owner, outputPath_, SOUI::OpenKind::kDocument, GetScale());
    return true;
}

bool PageComplete::OnBtnSetting(EventArgs* e) {
    // The caption's settings button has the same name: the click stops here, so the main
    // window's handler of that name never sees it.
    e->bubbleUp = false;
    // The message is posted rather than sent, so the main window opens the settings only after
    // this click handler has returned.
    platform::PostMessageW(mainWnd_, kMsgOpenSettings, 0, 0);
    return true;
}

bool PageComplete::OnBtnWeChat(EventArgs*) {
    Share(L"按钮_分享到微信", L"即将打开微信？", kShareWeChat);
    return true;
}

bool PageComplete::OnBtnQQ(EventArgs*) {
    Share(L"按钮_分享到QQ", L"即将打开QQ？", kShareQQ);
    return true;
}

bool PageComplete::OnBtnWeibo(EventArgs*) {
    Share(L"按钮_分享到微博", L"即将打开微博？", kShareWeibo);
    return true;
}

bool PageComplete::AskToOpen(const wchar_t* question) {
    // Only the OK button, labelled as yes, counts as consent. Cancelling or closing the box gives
    // false.
    return SOUI::SMessageBoxEx(mainWnd_, question, L"提示", MB_OKCANCEL, GetScale(), L"", L"是", L"否") ==
           IDOK;
}

// The clipboard content depends on the case. A local result copies the document file, and a link
// shared to WeChat copies the QR picture. A link shared to QQ or Weibo copies the share text, with
// a toast only for Weibo.
void PageComplete::Share(const wchar_t* label, const wchar_t* question, int messenger) {
    ReportUsageEvent(label);
    if (!AskToOpen(question)) return;
    bool copied = false;
    if (!LinkShown())
        copied = CopyFileToClipboard(outputPath_);
    else if (messenger == kShareWeChat)
        copied = CopyQrImageToClipboard();
    else
        copied = CopyShareText(messenger == kShareWeibo);
    if (!copied) {
        // The author would paste nothing: no messenger.
        if (LinkShown() && messenger == kShareWeibo) return;  // the share text's own toast said so
        Toast(kCopyFailed);
        return;
    }
    if (messenger == kShareWeibo) {
        SOUI::ISwndContainer* container = GetContainer();
        const HWND owner = container != nullptr ? container->GetHostHwnd() : mainWnd_;
        // Weibo has no local program to start. After a successful copy, its web chat page from
        // ServiceUrl opens instead.
        SOUI::OpenOrExplain(owner, platform::Utf8ToWide(ServiceUrl(ServiceKind::kWeibo, "chat/#/")).c_str(),
                            SOUI::OpenKind::kWebPage, GetScale());
        return;
    }
    StartMessenger(messenger == kShareWeChat ? Messenger::kWeChat : Messenger::kQQ);
}

void PageComplete::StartMessenger(Messenger messenger) {
    // Config.ini in the executable's folder is read again on every share, so edits to it apply to
    // the next share.
    const MessengerNames names = ReadMessengerNames(messenger, GetExeDir() + L"/Config.ini");
    switch (LaunchMessenger(names)) {
        case LaunchResult::kRunning:
            // An already running messenger shows nothing new, so the author is told to paste into
            // a chat.
            Toast(kPasteHint);
            break;
        case LaunchResult::kStarted:
            // A freshly started messenger gets no toast.
            break;
        case LaunchResult::kFailed:
            Toast(messenger == Messenger::kWeChat ? L"打开微信失败，请确认微信已安装"
                                                  : L"打开QQ失败，请确认QQ已安装");
            break;
    }
}
