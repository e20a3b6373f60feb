// A toolkit application with the program's resources and the real-window handler installed, an
// owner window that records kMsgChildClosed, and helpers to drive a preview window.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <pugixml.hpp>

#include "app/composition/resource_lookup.h"
#include "app/main_window_messages.h"
#include "app/resource_store.h"
#include "pdfpreview/preview_dlg.h"
#include "pdfpreview/real_wnd_handler.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "tests/support/make_pdf.h"
#include "tests/support/program_ui.h"
#include "tests/support/temp_env.h"
#include "toolkit/ui/edit.h"
#include "toolkit/ui/msgloop.h"
#include "toolkit/ui/slider.h"
#include "toolkit/ui/testkit/testkit.h"
#include "uicontrol/menu_ex.h"

namespace pdfpreview_test {

// Stands in for the main window: keeps the kMsgChildClosed it gets.
class OwnerHost : public SOUI::SHostWnd {
public:
    BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result,
                              DWORD id = 0) override {
        if (msg == kMsgChildClosed) closed.emplace_back(wp, lp);
        return SHostWnd::ProcessWindowMessage(hwnd, msg, wp, lp, result, id);
    }
    std::vector<std::pair<WPARAM, LPARAM>> closed;
};

class PreviewFixture : public ::testing::Test {
protected:
    explicit PreviewFixture(int scale = 100) : app_("", scale) {
        testing_support::AddProgramUi(app_.App());
        auto* handler = new CSouiRealWndHandler();
        app_.App().SetRealWndHandler(handler);
        handler->Release();
        SetResourceLookup(ResourceLookupIn(&app_.App()));
        platform::SetProgramDirForTesting(platform::Utf8ToWide(VEMRA_BIN_DIR));
    }
    void SetUp() override { ASSERT_NE(owner_.Create(nullptr, 0, 0, 200, 200), nullptr); }
    void TearDown() override {
        if (dlg_ && SOUI::IsWindow(dlgHwnd_)) dlg_->DestroyWindow();
        SOUI::testkit::Pump();
        owner_.DestroyWindow();
        SetResourceLookup(nullptr);
    }

    // A preview window made as the main window makes it, shown.
    CPreviewDlg* OpenPreview() {
        dlg_ = new CPreviewDlg();
        dlgHwnd_ = dlg_->Create(owner_.m_hWnd);
        EXPECT_NE(dlgHwnd_, nullptr);
        dlg_->SendMessage(WM_INITDIALOG);
        dlg_->ShowWindow(SW_SHOWNORMAL);
        dlg_->UpdateLayout();
        SOUI::testkit::Pump();
        return dlg_;
    }
    std::wstring WritePdf(const std::string& name, int pages = 3) {
        env_.WriteFile(name, testing_support::MakePdf({.pages = pages}));
        return env_.Path(name);
    }
    std::wstring Text(LPCWSTR name) {
        return SOUI::testkit::FindByName(*dlg_, name)->GetWindowText().ToStd();
    }
    bool Disabled(LPCWSTR name) { return SOUI::testkit::FindByName(*dlg_, name)->IsDisabled(TRUE) != FALSE; }
    SOUI::SSliderBar* Slider() { return dlg_->FindChildByName2<SOUI::SSliderBar>(L"sliderbar"); }
    // Replaces the page box's text by typing.
    void Type(LPCWSTR text) {
        SOUI::testkit::FindByName(*dlg_, L"page_edit")->SetWindowText(L"");
        SOUI::testkit::TypeText(*dlg_, L"page_edit", text);
    }
    // Runs fn inside the next menu run, on its open menu (waiting on the loop until it opens).
    static void InMenu(std::function<void(SOUI::SMenuExFix& menu)> fn, int tries = 200) {
        SOUI::SMessageLoop::ForCurrentThread()->RunOnLoopThread([fn, tries] {
            SOUI::SMenuExRunData* run = SOUI::SMenuExRunData::Current();
            if (run == nullptr || run->Innermost() == nullptr) {
                if (tries > 0)
                    InMenu(fn, tries - 1);
                else
                    ADD_FAILURE() << "no menu opened";
                return;
            }
            fn(*run->Innermost());
            if (!run->IsExited()) run->Exit(-2);  // a failed script cannot leave the menu hanging
        });
    }
    // The widget's command event, handled before this returns (a menu it opens runs inside).
    void Command(LPCWSTR name) {
        SOUI::SWindow* w = SOUI::testkit::FindByName(*dlg_, name);
        ASSERT_NE(w, nullptr) << name;
        SOUI::EventCmd e(w);
        w->FireEvent(e);
    }
    static void ClickMenuItem(SOUI::SMenuExFix& menu, int id) {
        SOUI::SWindow* item = menu.GetMenuRoot()->FindChildByID(id);
        ASSERT_NE(item, nullptr) << id;
        SOUI::testkit::ClickAt(menu, item->GetWindowRect().CenterPoint());
    }
    pugi::xml_node ParseLayout(const char* xml) {
        layout_.load_string(xml);
        return layout_.child("SOUI");
    }
    static std::string OutDir() {
        std::filesystem::create_directories(VEMRA_TEST_OUTPUT_DIR);
        return VEMRA_TEST_OUTPUT_DIR;
    }

    testing_support::TempEnv env_;
    SOUI::testkit::TestApp app_;
    OwnerHost owner_;
    CPreviewDlg* dlg_ = nullptr;
    HWND dlgHwnd_ = nullptr;
    pugi::xml_document layout_;
};

}  // namespace pdfpreview_test
