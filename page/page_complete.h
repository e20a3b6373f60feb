// PageComplete ("page_complete"): the result step of both flows. A link document shows its link
// (without scheme) and QR code; a local one where it was written, its password (ordinary password
// only) and a button to open it. Both share through the clipboard and a messenger: the page puts
// the share text, the QR picture or the document on the clipboard and starts (or leaves running)
// WeChat or QQ, or opens Weibo's web chat, telling the author to paste. Toasts go through the main
// window; questions are message boxes owned by it. A failed clipboard says "复制失败" and opens no
// messenger. To the main window: kMsgOpenProtectSettings (posted) from "btn_setting" to open the folder
// settings. UI thread only. A child the layout lacks is logged by Init and skipped.
#pragma once

#include "app/main_window_messages.h"
#include "page/messenger_launch.h"
#include "task/protect_records.h"
#include "toolkit/ui/controls.h"

class PageComplete : public SOUI::SWindow {
    SOUI_CLASS_NAME(PageComplete, L"page_complete")
public:
    static constexpr UINT kMsgOpenSettings = ::kMsgOpenProtectSettings;

    // Binds the controls, takes the main window and subscribes the buttons.
    void Init();
    // Shows a finished protection: the link panel (link, QR code from <cache>WeChat.png; the
    // protected copy in the cache is deleted) or the local panel (output folder from path.ini,
    // password).
    void ShowResult(ProtectSettingEx job);
    // The protected file's path; set before ShowResult.
    void SetOutputPath(const SOUI::SStringW& path) { outputPath_ = path; }
    const SOUI::SStringW& GetOutputPath() const { return outputPath_; }
    const SOUI::SStringW& GetLink() const { return link_; }
    const SOUI::SStringW& GetTitle() const { return title_; }
    // "链接：<link>\n《<title>》，点击链接快速浏览本文内容，欢迎使用维朗文盾".
    SOUI::SStringW ShareText() const;
    // The link without every "https://" and then every "http://".
    static SOUI::SStringW LinkWithoutScheme(const SOUI::SStringW& link);

protected:
    bool OnBtnSetting(SOUI::EventArgs*);
    bool OnBtnWeChat(SOUI::EventArgs*);
    bool OnBtnQQ(SOUI::EventArgs*);
    bool OnBtnWeibo(SOUI::EventArgs*);
    bool OnBtnView(SOUI::EventArgs*);
    bool OnBtnCopyLink(SOUI::EventArgs*);
    bool OnBtnCopyQrCode(SOUI::EventArgs*);
    bool OnBtnCopyPassword(SOUI::EventArgs*);

    // The share text on the clipboard; with toast "复制成功" or "复制失败". False when refused.
    bool CopyShareText(bool toast);
    bool CopyTextToClipboard(const SOUI::SStringW& text);
    bool CopyFileToClipboard(const SOUI::SStringW& path);
    bool CopyQrImageToClipboard();
    // The usage label, the question, the clipboard, then the messenger.
    void Share(const wchar_t* label, const wchar_t* question, int messenger);
    void StartMessenger(Messenger messenger);
    bool AskToOpen(const wchar_t* question);
    void Toast(const SOUI::SStringW& text);
    bool LinkShown() const { return urlPanel_ != nullptr && urlPanel_->IsVisible(FALSE); }
    static SOUI::SStringW QrImagePath();
    void Subscribe(const wchar_t* name, bool (PageComplete::*fn)(SOUI::EventArgs*));

    SOUI::SStringW link_;
    SOUI::SStringW title_;
    SOUI::SStringW outputPath_;
    HWND mainWnd_ = nullptr;
    SOUI::SWindow* urlPanel_ = nullptr;
    SOUI::SWindow* docPanel_ = nullptr;
    SOUI::SWindow* url_ = nullptr;
    SOUI::SImageWnd* qrCode_ = nullptr;
    SOUI::SWindow* passwordPanel_ = nullptr;
    SOUI::SWindow* password_ = nullptr;
    SOUI::SWindow* saveFolder_ = nullptr;
};
