// SCheckBoxEx and SRadioEx: what a click does, and the radio's state in its children.
#include "uicontrol/check_radio_ex.h"

#include <gtest/gtest.h>

#include "event_host.h"
#include "uicontrol_fixture.h"

namespace uicontrol_test {
namespace {

// Two boxes, one unchecked and one checked, are each clicked once. Each must fire exactly one
// EVT_CMD and keep the check it had, so a click that toggled in either direction would fail.
TEST(CheckBoxEx, AClickFiresTheCommandAndLeavesTheCheck) {
    ProgramUi ui;
    EventHost host;
    ASSERT_TRUE(
        host.Build("<checkex name=\"off\" pos=\"10,10\" text=\"同意\"/>"
                   "<checkex name=\"on\" pos=\"10,50\" text=\"同意\" checked=\"1\"/>"));
    for (const wchar_t* name : {L"off", L"on"}) {
        SCOPED_TRACE(SOUI::S_CW2A(name, CP_UTF8).c_str());
        auto* box = host.Get<SOUI::SCheckBoxEx>(name);
        ASSERT_NE(box, nullptr);
        const bool before = box->IsChecked();
        ASSERT_TRUE(SOUI::testkit::Click(host, name));
        EXPECT_EQ(host.Count(name, SOUI::EVT_CMD), 1);
        // IsChecked returns a BOOL, so comparing it with FALSE turns it into a bool that can equal
        // the state saved before the click.
        EXPECT_EQ(box->IsChecked() != FALSE, before);
    }
}

// Each radio holds an unnamed text child whose colour follows its parent's draw state. colorText
// is used when unchecked and colorTextPush when checked, and clicking rb takes the check from ra.
TEST(RadioEx, TheCheckedRadioColoursItsChildrenAndAloneReportsTheChange) {
    ProgramUi ui;
    EventHost host;
    const std::string text =
        "<text pos=\"24,6\" colorText=\"#333333\" colorTextPush=\"#407ffc\" text=\"水印\"/>";
    ASSERT_TRUE(host.Build("<radioex name=\"ra\" pos=\"10,10,@120,@30\" checked=\"1\">" + text +
                           "</radioex>"
                           "<radioex name=\"rb\" pos=\"10,50,@120,@30\">" +
                           text + "</radioex>"));
    auto* ra = host.Get<SOUI::SRadioEx>(L"ra");
    auto* rb = host.Get<SOUI::SRadioEx>(L"rb");
    ASSERT_TRUE(ra && rb);
    auto colourOf = [](SOUI::SWindow* radio) {
        SOUI::SWindow* child = radio->GetChild(0);
        return child->GetStyle().GetTextColor(child->GetDrawState());
    };
    // Colours read back with the alpha byte set and the channels in blue-green-red order: #407ffc
    // (R 40, G 7F, B FC) reads as 0xFFFC7F40, and #333333 reads as 0xFF333333.
    const COLORREF normal = 0xFF333333, checked = 0xFFFC7F40;
    // The layout's check shows in the children from the start.
    EXPECT_EQ(colourOf(ra), checked);
    EXPECT_EQ(colourOf(rb), normal);
    // Events from building the window are dropped, so the counts below cover only the click.
    host.events.clear();

    ASSERT_TRUE(SOUI::testkit::Click(host, L"rb"));
    EXPECT_TRUE(rb->IsChecked());
    EXPECT_FALSE(ra->IsChecked());
    EXPECT_EQ(colourOf(rb), checked);
    EXPECT_EQ(colourOf(ra), normal);
    // ra losing its check must reach the host with no state-changed event.
    EXPECT_EQ(host.Count(L"ra", SOUI::EVT_STATECHANGED), 0);
    int gained = 0;
    for (const EventHost::Event& e : host.events) {
        // The text children have no name attribute, so a state change recorded with an empty name
        // can only come from a child.
        EXPECT_NE(e.code == SOUI::EVT_STATECHANGED && e.name.empty(), true) << "a child reported a state";
        // rb may report more than once. At least one of its reports must carry WndState_Check.
        if (e.name == L"rb" && e.code == SOUI::EVT_STATECHANGED && (e.newState & SOUI::WndState_Check))
            ++gained;
    }
    EXPECT_GE(gained, 1);
}

}  // namespace
}  // namespace uicontrol_test
