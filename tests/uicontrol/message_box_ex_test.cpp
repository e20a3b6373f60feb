// SMessageBoxEx on the program's template: the buttons of each type with their texts and results,
// the title, the size at a scale, and the fallback to the system box without a template; the box
// that says what the desktop could not open.
#include "uicontrol/message_box_ex.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "event_host.h"
#include "toolkit/ui/desktop.h"
#include "toolkit/ui/res_provider.h"
#include "uicontrol/open_or_explain.h"
#include "uicontrol_fixture.h"

namespace uicontrol_test {
namespace {

using namespace SOUI;

// The program's own system resources, as start-up loads them: its message-box template.
void LoadProgramTemplate(SApplication& app) {
    SAutoRefPtr<IObjRef> obj;
    CreateResProvider(RES_PE, &obj);
    auto* sys = static_cast<IResProvider*>(obj.operator->());
    sys->Init(0, 0);
    app.LoadSystemNamedResource(sys);
}

struct Shown {
    std::vector<std::wstring> buttons;  // texts on the page shown
    std::wstring title;
    CRect window;
};

// Runs a box; inside it records what it shows, optionally renders it, then clicks the button at
// position `click` of the shown page (-1: the caption's close button).
int RunBox(Shown& shown, int click, const std::string& png, std::function<int()> box) {
    modal_hooks::SetShownScript([&](SHostDialog* dlg) {
        dlg->UpdateLayout();
        dlg->GetWindowRect(&shown.window);
        if (SWindow* t = dlg->FindChildByName(L"msgtitle")) shown.title = t->GetWindowText().c_str();
        auto* tabs = dlg->FindChildByName2<STabCtrl>(L"btnSwitch");
        SWindow* page = tabs ? tabs->GetItem(tabs->GetCurSel()) : nullptr;
        std::vector<SWindow*> buttons;
        for (LPCWSTR name : {L"button1st", L"button2nd", L"button3rd"})
            if (SWindow* b = page ? page->FindChildByName(name) : nullptr) {
                buttons.push_back(b);
                shown.buttons.push_back(b->GetWindowText().c_str());
            }
        if (!png.empty()) testkit::RenderToPng(*dlg, OutDir() + "/" + png);
        SWindow* target = click < 0 ? dlg->FindChildByID(SMessageBoxExImpl::kCloseId)
                                    : (click < static_cast<int>(buttons.size()) ? buttons[click] : nullptr);
        if (target)
            testkit::ClickAt(*dlg, target->GetWindowRect().CenterPoint());
        else
            dlg->EndDialog(-99);
    });
    const int result = box();
    modal_hooks::SetShownScript(nullptr);
    return result;
}

// The keyboard answers a box: Enter presses its first button, Escape its cancel button or, in a
// box with only one, that one. (A box with only 确定 once ignored both.)
TEST(MessageBoxEx, EnterAndEscapeAnswerIt) {
    ProgramUi ui;
    LoadProgramTemplate(ui.App());
    const struct {
        const char* name;
        UINT type;
        UINT key;
        int result;
    } cases[] = {
        {"MB_OK, Enter", MB_OK, VK_RETURN, IDOK},
        {"MB_OK, Escape", MB_OK, VK_ESCAPE, IDOK},
        {"MB_OKCANCEL, Enter", MB_OKCANCEL, VK_RETURN, IDOK},
        {"MB_OKCANCEL, Escape", MB_OKCANCEL, VK_ESCAPE, IDCANCEL},
        {"MB_YESNO, Enter", MB_YESNO, VK_RETURN, IDYES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        modal_hooks::SetShownScript([&](SHostDialog* dlg) {
            testkit::SendKey(*dlg, c.key);
            testkit::Pump();
            if (!dlg->IsEnded()) dlg->EndDialog(-99);
        });
        EXPECT_EQ(SMessageBoxEx(nullptr, L"已是最新版本", L"检查更新", c.type, 100), c.result);
        modal_hooks::SetShownScript(nullptr);
    }
}

// The desktop's handler (xdg-open) starts but opens nothing, its usual failure: once it has
// ended, the user is told what could not be opened, why, and where it is; the window does not
// wait for it meanwhile, and a handler that opened the target says nothing. (A handler that
// started was once taken for an opened target.)
TEST(OpenOrExplain, AHandlerThatOpenedNothingIsToldWithThePathOnceItEnds) {
    ProgramUi ui;
    LoadProgramTemplate(ui.App());
    char pattern[] = "/tmp/vemra-open-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path bin = pattern;
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
    const struct {
        int exitCode;
        const wchar_t* why;  // null: nothing is told
    } cases[] = {{3, L"系统中没有能打开它的程序"}, {2, L"它不存在或无法读取"}, {0, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exitCode);
        const std::filesystem::path opener = bin / "xdg-open";
        std::ofstream(opener) << "#!/bin/sh\nsleep 0.2\nexit " << c.exitCode << "\n";
        std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
        std::wstring told;
        modal_hooks::SetShownScript([&](SHostDialog* dlg) {
            if (SWindow* msg = dlg->FindChildByName(L"msgtext")) told = msg->GetWindowText().c_str();
            dlg->EndDialog(IDCANCEL);
        });
        EXPECT_TRUE(OpenOrExplain(nullptr, L"/home/someone/文档/report.pdf", OpenKind::kDocument));
        EXPECT_TRUE(told.empty()) << "the window waited for the handler";
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(c.why ? 10 : 2);
        while (told.empty() && std::chrono::steady_clock::now() < end) {
            testkit::Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        modal_hooks::SetShownScript(nullptr);
        if (!c.why) {
            EXPECT_TRUE(told.empty());
            continue;
        }
        EXPECT_NE(told.find(L"无法打开文档"), std::wstring::npos) << S_CW2A(told.c_str(), CP_UTF8).c_str();
        EXPECT_NE(told.find(c.why), std::wstring::npos);
        EXPECT_NE(told.find(L"/home/someone/文档/report.pdf"), std::wstring::npos);
    }
    setenv("PATH", path.c_str(), 1);
    std::filesystem::remove_all(bin);
}

// The box that gave an address drew each '&' of its query as a mnemonic mark: "…token=…&version=1"
// showed as "…token=…version=1". A message shows its text as it is: with its '&' it no longer
// looks as it does without them.
TEST(MessageBoxEx, TheTextIsShownAsItIs) {
    ProgramUi ui;
    LoadProgramTemplate(ui.App());
    const auto render = [](const wchar_t* text, const std::string& png) {
        Shown shown;
        RunBox(shown, 0, png, [&] { return SMessageBoxEx(nullptr, text, L"提示", MB_OK, 100); });
        std::ifstream in(OutDir() + "/" + png, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string with =
        render(L"网页地址：http://h/web?a=1&version=2&uuid=3", "message_box_ampersands.png");
    const std::string without =
        render(L"网页地址：http://h/web?a=1version=2uuid=3", "message_box_no_ampersands.png");
    ASSERT_FALSE(with.empty());
    EXPECT_NE(with, without);
}

TEST(MessageBoxEx, ButtonsTextsAndResultsByType) {
    ProgramUi ui;
    LoadProgramTemplate(ui.App());
    using V = std::vector<std::wstring>;
    struct Case {
        const char* name;
        UINT type;
        const wchar_t* b1;
        const wchar_t* b2;
        int click;
        V buttons;
        int result;
    } cases[] = {
        {"MB_OK with its own text", MB_OK, L"我知道了", nullptr, 0, {L"我知道了"}, IDOK},
        {"MB_OK, icon bits change nothing", MB_OK | MB_ICONWARNING, nullptr, nullptr, 0, {L"确定"}, IDOK},
        {"MB_OKCANCEL, first", MB_OKCANCEL, L"删除", nullptr, 0, {L"删除", L"取消"}, IDOK},
        {"MB_OKCANCEL, second", MB_OKCANCEL, L"删除", nullptr, 1, {L"删除", L"取消"}, IDCANCEL},
        {"MB_OKCANCEL, close", MB_OKCANCEL, L"删除", L"", -1, {L"删除", L"取消"}, 8},
        {"MB_YESNOCANCEL, yes", MB_YESNOCANCEL, nullptr, nullptr, 0, {L"是", L"否", L"取消"}, IDYES},
        {"MB_YESNOCANCEL, no", MB_YESNOCANCEL, nullptr, nullptr, 1, {L"是", L"否", L"取消"}, IDNO},
        {"MB_YESNOCANCEL, cancel", MB_YESNOCANCEL, nullptr, nullptr, 2, {L"是", L"否", L"取消"}, IDCANCEL},
        {"MB_RETRYCANCEL", MB_RETRYCANCEL, nullptr, nullptr, 0, {L"重试", L"取消"}, IDRETRY},
        {"type 9 behaves as MB_OK", 9, nullptr, nullptr, 0, {L"确定"}, IDOK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shown shown;
        const int result = RunBox(shown, c.click, "", [&] {
            return SMessageBoxEx(nullptr, L"删除之后将无法找回，是否删除", L"提示", c.type, 100, L"", c.b1,
                                 c.b2);
        });
        EXPECT_EQ(shown.buttons, c.buttons);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(shown.title, L"提示");
    }
}

TEST(MessageBoxEx, TitleAndSize) {
    ProgramUi ui(150);
    LoadProgramTemplate(ui.App());
    Shown nullCaption, emptyCaption, longText;
    RunBox(nullCaption, 0, "", [] { return SMessageBoxEx(nullptr, L"短", nullptr, MB_OK, 150); });
    EXPECT_EQ(nullCaption.title, L"title");
    EXPECT_GE(nullCaption.window.Width(), 591);
    EXPECT_GE(nullCaption.window.Height(), 315);
    RunBox(emptyCaption, 0, "", [] { return SMessageBoxEx(nullptr, L"短", L"", MB_OK, 150); });
    EXPECT_EQ(emptyCaption.title, L"");
    // A long message wraps inside the text and makes the box taller, never wider than its room.
    const std::wstring text(120, L'长');
    RunBox(longText, 0, "", [&] { return SMessageBoxEx(nullptr, text.c_str(), L"提示", MB_OK, 150); });
    EXPECT_EQ(longText.window.Width(), nullCaption.window.Width());
    EXPECT_GT(longText.window.Height(), nullCaption.window.Height());
}

// Without the toolkit's message-box template (no application has loaded one) the system box
// answers, with every bit of the type.
TEST(MessageBoxEx, WithoutATemplateTheSystemBoxGetsEveryTypeBit) {
    ASSERT_EQ(SApplication::GetInstance(), nullptr);
    UINT seenType = 0;
    std::wstring seenCaption;
    desktop_fakes::SetMessageBox([&](LPCWSTR, LPCWSTR caption, UINT type) {
        seenType = type;
        seenCaption = caption ? caption : L"";
        return IDCANCEL;
    });
    EXPECT_EQ(SMessageBoxEx(nullptr, L"重启维朗文盾？", L"软件意外错误提示", MB_OKCANCEL | MB_ICONWARNING,
                            150, L"skin_warning", L"好"),
              IDCANCEL);
    desktop_fakes::SetMessageBox(nullptr);
    EXPECT_EQ(seenType, static_cast<UINT>(MB_OKCANCEL | MB_ICONWARNING));
    EXPECT_EQ(seenCaption, L"软件意外错误提示");
}

TEST(MessageBoxEx, ScriptedAndUnattendedAnswers) {
    ProgramUi ui;
    LoadProgramTemplate(ui.App());
    {
        testkit::ScriptedDialogs answers({{L"SYS_XML_MSGBOX", IDCANCEL}});
        EXPECT_EQ(SMessageBoxEx(nullptr, L"继续？", L"提示", MB_OKCANCEL, 100), IDCANCEL);
    }
    setenv("VEMRA_AUTO_MESSAGEBOX", "2", 1);
    testing::internal::CaptureStderr();
    const int result = SMessageBoxEx(nullptr, L"重启维朗文盾？", L"软件意外错误提示", MB_OKCANCEL, 100);
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("VEMRA_AUTO_MESSAGEBOX");
    EXPECT_EQ(result, 2);
    EXPECT_NE(err.find("MESSAGEBOX 软件意外错误提示: 重启维朗文盾？\n"), std::string::npos) << err;
}

class MessageBoxExRender : public testing::TestWithParam<int> {};

TEST_P(MessageBoxExRender, OneTwoAndThreeButtons) {
    const int scale = GetParam();
    ProgramUi ui(scale);
    LoadProgramTemplate(ui.App());
    const std::string suffix = "_" + std::to_string(scale) + ".png";
    Shown one, two, three;
    RunBox(one, 0, "uicontrol_msgbox_1" + suffix, [&] {
        return SMessageBoxEx(nullptr, L"要保护的文件不存在", L"提示", MB_OK, scale, L"", L"回到主页");
    });
    RunBox(two, 0, "uicontrol_msgbox_2" + suffix, [&] {
        return SMessageBoxEx(nullptr, L"删除之后将无法找回，是否删除", L"提示", MB_OKCANCEL, scale, L"",
                             L"删除");
    });
    RunBox(three, 0, "uicontrol_msgbox_3" + suffix, [&] {
        return SMessageBoxEx(
            nullptr,
            L"当前有文档正在保护中，退出后未完成的任务将会中断。是否保存当前设置，以便下次启动时继续使用？",
            L"软件意外错误提示", MB_YESNOCANCEL, scale);
    });
    EXPECT_EQ(three.buttons.size(), 3u);
    for (int n = 1; n <= 3; ++n)
        EXPECT_TRUE(std::filesystem::exists(OutDir() + "/uicontrol_msgbox_" + std::to_string(n) + suffix));
}

INSTANTIATE_TEST_SUITE_P(Scales, MessageBoxExRender, testing::Values(100, 150));

}  // namespace
}  // namespace uicontrol_test
