// The browser control without a page view: a link that opens the page in the desktop's browser;
// an instance without a url makes nothing.
#include <gtest/gtest.h>

#include <vector>

#include "toolkit/ui/controls.h"
#include "toolkit/ui/desktop.h"
#include "uicontrol/browser.h"
#include "uicontrol_fixture.h"

using namespace SOUI;

namespace uicontrol_test {
namespace {

TEST(IECtrl, TheLinkOpensThePageAndAnEmptyInstanceMakesNothing) {
    ProgramUi ui;
    std::vector<std::wstring> opened;
    // The fake shell-open records each target and reports success, so the link's click is observed
    // here instead of opening a browser.
    desktop_fakes::SetShellOpen([&opened](LPCWSTR target) {
        opened.emplace_back(target);
        return true;
    });
    pugi::xml_document doc;
    // ie_faq has a url and so gets a link child; ie_contact has no url and starts hidden.
    doc.load_string(R"(<SOUI width="400" height="300"><root>
        <iectrl name="ie_faq" pos="0,0,-0,@200" url="http://127.0.0.1:0/instructions/" disable3DBorder="1"
                disableContextMenu="1" disableScrollbar="0x1" disableTextSelect="1"/>
        <iectrl name="ie_contact" pos="0,200,@10,@10" show="0"/></root></SOUI>)");
    SHostWnd host;
    host.InitFromXml(doc.child("SOUI"));
    ASSERT_TRUE(host.Create(nullptr));
    host.ShowWindow(SW_SHOW);
    host.UpdateLayout();

    auto* faq = host.FindChildByName2<SIECtrl>(L"ie_faq");
    ASSERT_NE(faq, nullptr);
    SLink* link = faq->GetLink();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->GetWindowText(), SStringW(L"在浏览器中打开页面"));
    // Centred in the control.
    const CRect rc = faq->GetWindowRect(), lr = link->GetWindowRect();
    // A tolerance of 1 px allows for integer rounding when an odd size difference is halved.
    EXPECT_LE(std::abs(lr.CenterPoint().x - rc.CenterPoint().x), 1);
    EXPECT_LE(std::abs(lr.CenterPoint().y - rc.CenterPoint().y), 1);
    testkit::ClickAt(host, lr.CenterPoint());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], L"http://127.0.0.1:0/instructions/");
    // 2 px in from the control's top-left corner is on the control but off the link, so no second
    // open is recorded.
    testkit::ClickAt(host, CPoint(rc.left + 2, rc.top + 2));  // beside the link: nothing
    EXPECT_EQ(opened.size(), 1u);

    auto* contact = host.FindChildByName2<SIECtrl>(L"ie_contact");
    ASSERT_NE(contact, nullptr);
    // Without a url the control builds nothing: no children, no link and no native window.
    EXPECT_EQ(contact->GetChildrenCount(), 0u);
    EXPECT_EQ(contact->GetLink(), nullptr);
    EXPECT_EQ(contact->GetControlHwnd(), nullptr);
    // An empty URL returns false and still creates nothing; a non-empty one creates the link as
    // the only child.
    EXPECT_FALSE(contact->Navigate(L""));
    EXPECT_EQ(contact->GetChildrenCount(), 0u);
    EXPECT_TRUE(contact->Navigate(L"http://127.0.0.1:0/contact/"));
    ASSERT_NE(contact->GetLink(), nullptr);
    EXPECT_EQ(contact->GetChildrenCount(), 1u);
    // The hook is cleared because its lambda holds a reference to opened, which is destroyed when
    // the test returns.
    desktop_fakes::SetShellOpen(nullptr);
}

}  // namespace
}  // namespace uicontrol_test
