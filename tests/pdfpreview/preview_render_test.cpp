// The preview window with the real viewer on a generated five-page PDF (short pages), drawn for a person to
// look at, at 100 and 150: page 1 at the fit zoom, page 3 at 150 %, and the zoom menu open.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include <chrono>
#include <thread>

#include "pdfpreview/vemra_pdf_sdk.h"
#include "tests/pdfpreview/preview_fixture.h"
#include "toolkit/ui/qt_host_bridge.h"

namespace pdfpreview_test {
namespace {

class PreviewRenderTest : public PreviewFixture, public ::testing::WithParamInterface<int> {
protected:
    PreviewRenderTest() : PreviewFixture(GetParam()) {}

    // Pages are drawn on a worker and arrive later.
    static void Settle() {
        for (int i = 0; i < 25; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // The window as it shows: its own drawing with the viewer's child window on top.
    QImage Picture(CPreviewDlg& dlg) {
        dlg.UpdateLayout();
        return SOUI::HostWidgetOf(dlg.m_hWnd)->grab().toImage();
    }
    std::string Name(const char* what) const {
        return OutDir() + "/preview_" + what + "_" + std::to_string(GetParam()) + ".png";
    }
};

TEST_P(PreviewRenderTest, PagesZoomAndMenu) {
    CPreviewDlg* dlg = OpenPreview();
    ASSERT_NE(dlg->GetViewer(), nullptr) << "the viewer library is built beside the program";
    // Short pages, so that each page's label (at half its height) shows at 150 %.
    env_.WriteFile("季度报告.pdf", testing_support::MakePdf({.pages = 5, .height = 420, .label = "Page"}));
    dlg->OpenFile(env_.Path("季度报告.pdf").c_str(), L"");
    // The viewer reads the document on its worker and says when it is shown.
    for (int i = 0; i < 3000 && Text(L"page").empty(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(Text(L"page"), L"5页");
    const int fit = dlg->GetFitZoom();
    EXPECT_EQ(Text(L"btn_zoom"), std::to_wstring(fit) + L"%");
    Settle();
    EXPECT_TRUE(Picture(*dlg).save(QString::fromStdString(Name("page1_fit"))));

    Type(L"3");
    SOUI::testkit::SendKey(*dlg, VK_RETURN);
    dlg->SetZoom(150);
    EXPECT_EQ(dlg->GetViewer()->GetCurrentPage(), 2);
    EXPECT_EQ(Text(L"page_edit"), L"3");
    EXPECT_EQ(Text(L"btn_zoom"), L"150%");
    EXPECT_EQ(Slider()->GetValue(), 150);
    EXPECT_FALSE(Disabled(L"btn_prepage"));
    EXPECT_FALSE(Disabled(L"btn_nextpage"));
    Settle();
    EXPECT_TRUE(Picture(*dlg).save(QString::fromStdString(Name("page3_150"))));

    QImage withMenu;
    InMenu([&](SOUI::SMenuExFix& menu) {
        QImage canvas = Picture(*dlg);
        SOUI::CRect rc;
        menu.GetWindowRect(&rc);
        // Drawn where it opens on a screen that holds the whole window: its bottom on the button's
        // top, from the button's left (the offscreen screen is smaller and moves it).
        SOUI::CRect button = SOUI::testkit::FindByName(*dlg, L"btn_zoom")->GetWindowRect();
        const std::string part = OutDir() + "/preview_menu_part.png";
        ASSERT_TRUE(SOUI::testkit::RenderToPng(menu, part));
        QPainter p(&canvas);
        p.drawImage(button.left, button.top - rc.Height(), QImage(QString::fromStdString(part)));
        p.end();
        std::remove(part.c_str());
        withMenu = canvas;
        ClickMenuItem(menu, 616);
    });
    Command(L"btn_zoom");
    EXPECT_TRUE(withMenu.save(QString::fromStdString(Name("zoom_menu"))));
    EXPECT_EQ(dlg->GetViewer()->GetZoom(), fit);  // "自适应大小" is the zoom the file opened with
}

INSTANTIATE_TEST_SUITE_P(Scales, PreviewRenderTest, ::testing::Values(100, 150));

}  // namespace
}  // namespace pdfpreview_test
