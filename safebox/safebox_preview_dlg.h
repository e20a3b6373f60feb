// CSafeBoxPreViewDlg ("XML_SAFEBOX_PREVIEW"): the attachments of one opened container as tiles
// (CTileAdapter on `lv_test_tile`). The user selects tiles, downloads or deletes the selection,
// adds files (kMsgSafeBoxAddFiles to the main window, lParam 1), renames the container, changes its
// password, or shares a selection of images: they are joined into one PDF that goes to the main
// window (kMsgCheckNewDocument, lParam the path as wide text) as the document to protect.
//
// The dialog works on the list row it is given (by address). A lock of the safe box ends it with
// 1; a handler that ran a nested dialog or message stops when a lock came meanwhile (the row is
// gone then). It follows the screen's scale (at its start and on WM_DPICHANGED, around its
// centre). DoModal on the UI thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window_messages.h"
#include "safebox/store/open_dialogs.h"
#include "safebox/store/safebox_records.h"
#include "toolkit/ui/adapter.h"
#include "toolkit/ui/controls.h"
#include "toolkit/ui/host_wnd.h"

class CComponentGateway;

// The tiles: one per attachment; the selection is kept by name (each name once).
class CTileAdapter : public SOUI::SAdapterBase {
public:
    static constexpr UINT kMsgSelectionChanged = ::kMsgPreviewSelectionChanged;

    void SetItems(const std::vector<_tag_attach_file>& items);
    void SetHostWnd(HWND host) { host_ = host; }
    // On: every name selected, kMsgPreviewSelectionChanged (1, 0). Off: none,
    // kMsgPreviewSelectionChanged (0, 1).
    void SelectAll(int on);
    // Drops the tiles whose names are selected; kMsgPreviewSelectionChanged (0, 0) when none is left.
    void RemoveSelected();
    std::vector<std::wstring>& Selected() { return selected_; }
    const std::vector<_tag_attach_file>& Items() const { return items_; }

    // The skin of a tile's icon by the name's extension ("skin_box_preview_doc" for any other).
    static const wchar_t* IconSkin(const std::wstring& name);

    int getCount() override { return static_cast<int>(items_.size()); }
    void getView(int position, SOUI::SWindow* tile, pugi::xml_node templateNode) override;

private:
    bool OnSelectClick(SOUI::EventArgs* e);
    void Notify(WPARAM w, LPARAM l) const;

    std::vector<_tag_attach_file> items_;
    int selectAll_ = 0;
    std::vector<std::wstring> selected_;
    HWND host_ = nullptr;
};

class CSafeBoxPreViewDlg : public SOUI::SHostDialog, public SOUI::SDpiHandler<CSafeBoxPreViewDlg> {
public:
    static constexpr UINT kMsgAddFiles = ::kMsgSafeBoxAddFiles;
    static constexpr UINT kMsgSharePdf = ::kMsgCheckNewDocument;

    explicit CSafeBoxPreViewDlg(SafeBoxDocInfo* row);
    ~CSafeBoxPreViewDlg() override;
    void SetDocContext(const SOUI::SStringW& path, std::vector<std::wstring> names);
    void EndDialog(INT_PTR code) override;

    // Images a share takes: bmp, jpg, jpeg, jpe, gif, png, tif, tiff (any case).
    static bool IsShareableImage(const std::wstring& name);
    // The folder of shared PDFs: cache folder + "PDF/", private, emptied (made when missing).
    static std::wstring PrepareShareFolder();
    // Whether a path lies in that folder: a plain copy of a shared item, which goes when its
    // protection ends or the author leaves it, and at exit.
    static bool IsInShareFolder(const std::wstring& path);
    // Removes the folder with what it holds (at exit).
    static void ClearShareFolder();
    // One line of the conversion error log ("VemraVaultrineErrorCode.txt" in the log folder).
    static void LogShareError(int code);
    // The removal step of a delete (tests put a failing one in); the default asks the component.
    using RemoveStep = std::function<int(CComponentGateway&, const std::wstring& name)>;
    static void SetRemoveStepForTesting(RemoveStep step);

    CTileAdapter* Tiles() const { return m_pAdapter; }

    BOOL OnInitDialog(HWND focus, LPARAM param);
    LRESULT OnSelectionChanged(UINT, WPARAM w, LPARAM l);
    void OnBtnDownload();
    void OnBtnDelete();
    void OnBtnReAdd();
    void OnBtnChangePassword();
    void OnBtnRename();
    void OnBtnShare();
    void OnSelectAll();
    void OnClose() { EndDialog(1); }
    void OnMin() { SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0); }
    void OnMax() { SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0); }
    void OnRestore() { SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0); }

protected:
    EVENT_MAP_BEGIN()
    EVENT_NAME_COMMAND(L"btn_close", OnClose)
    EVENT_NAME_COMMAND(L"btn_min", OnMin)
    EVENT_NAME_COMMAND(L"btn_max", OnMax)
    EVENT_NAME_COMMAND(L"btn_restore", OnRestore)
    EVENT_NAME_COMMAND(L"btn_rename", OnBtnRename)
    EVENT_NAME_COMMAND(L"btn_change", OnBtnChangePassword)
    EVENT_NAME_COMMAND(L"btn_annex_download", OnBtnDownload)
    EVENT_NAME_COMMAND(L"btn_annex_delete", OnBtnDelete)
    EVENT_NAME_COMMAND(L"safe_box_previe_share", OnBtnShare)
    EVENT_NAME_COMMAND(L"safe_box_readd", OnBtnReAdd)
    EVENT_NAME_COMMAND(L"select_all", OnSelectAll)
    CHAIN_EVENT_MAP(SOUI::SHostDialog)
    EVENT_MAP_END()

    BEGIN_MSG_MAP_EX(CSafeBoxPreViewDlg)
    MSG_WM_INITDIALOG(OnInitDialog)
    MESSAGE_HANDLER_EX(CTileAdapter::kMsgSelectionChanged, OnSelectionChanged)
    CHAIN_MSG_MAP(SOUI::SHostDialog)
    CHAIN_MSG_MAP(SOUI::SDpiHandler<CSafeBoxPreViewDlg>)
    END_MSG_MAP()

private:
    void Toast(const wchar_t* text);
    void Enable(const wchar_t* name, bool on);
    // Reads the row's attachments from the container again and shows them.
    void ReloadFromFile();

    SafeBoxDocInfo* m_pRow;
    CTileAdapter* m_pAdapter = nullptr;
    SOUI::SWindow* m_pTitle = nullptr;
    SOUI::SStringW m_strContextPath;
    std::vector<std::wstring> m_names;
    bool m_bLocked = false;  // a lock ended the dialog: the row is gone
    std::unique_ptr<safebox::OpenDialogs::Scope> m_openScope;
};
