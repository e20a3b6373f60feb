// The program on an X server of a test's (or a benchmark's) own: a program folder of its own
// (links to the build's files) with fresh per-user folders, its services either a stand-in of
// its own on a port of the stand-in's choosing or a port that refuses, so that it never reaches
// the user's own stand-in. What a person does first in it (signing in, opening a document) is
// here too, for the desktop suite and the start benchmark alike.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/desktop/x_session.h"

namespace desktop_test {

// The main window's caption and the document page, in dp from the main window's corner (a
// 7-dp shadow margin around it).
constexpr char kMainTitle[] = "维朗文盾";
constexpr char kLoginTitle[] = "账号登录";
constexpr char kOpenTitle[] = "打开";
constexpr char kSettingsTitle[] = "设置";
constexpr int kCaptionY = 31;
constexpr int kCaptionEmptyX = 400;  // a point of the caption that shows only its colour
constexpr uint32_t kCaptionColour = 0x407ffc;
constexpr int kLoginX = 736, kBellX = 842;
constexpr int kFreeDocX = 692, kFreeDocY = 351;
constexpr int kMaskOkX = 675, kMaskOkY = 133;
constexpr int kChooseFileX = 577, kChooseFileY = 401;
// The wizard: its bottom bar's 下一步 (生成保护 on the second page), and the second page's
// 生成文档 and 不设密码.
constexpr int kBarY = 615, kNextX = 916;
constexpr int kLocalDocX = 244, kLocalDocY = 230;
constexpr int kNoPasswordX = 244, kNoPasswordY = 330;

class ProgramOnDesktop {
public:
    struct Options {
        std::filesystem::path bin;  // the program folder to link from; the build's by default
        // Whether a stand-in of its own serves it; without, every service is `refusingPort`.
        bool standIn = true;
        int refusingPort = 0;
        // Set over the program's environment (a display of another spelling, the offscreen platform).
        std::map<std::string, std::string> env;
    };

    ProgramOnDesktop(XSession& x, const std::filesystem::path& root, int scale)
        : x_(x), root_(root), scale_(scale) {}

    bool Start(std::string* error) { return Start(Options{}, error); }
    bool Start(const Options& options, std::string* error);
    // When the program was started (just before it was spawned).
    std::chrono::steady_clock::time_point StartedAt() const { return startedAt_; }

    // The stand-in's test control: a POST of a JSON body, or a GET; the reply's body, empty on failure.
    std::string Control(const std::string& path, const std::string& body = {});
    // An account the stand-in knows (its test control), with a phone number.
    bool AddUser(const std::string& account, const std::string& password, const std::string& phone);

    // Another start of the program in the same folder with the same per-user folders, `env` set over
    // its environment, as `again`; what it says goes to `logName` in the folder.
    bool StartAgain(Child& again, const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env, const std::string& logName);
    // The program's log file (the lines the terminal does not get), empty while there is none.
    std::string LogFile() const;

    int Pid() const { return program_.Pid(); }
    Child& Process() { return program_; }
    const std::filesystem::path& Root() const { return root_; }
    int Px(int dp) const { return dp * scale_ / 100; }
    // A point of a window given in dp from its top-left corner.
    void ClickAt(const TopWindow& w, int xDp, int yDp) { x_.Click(w.rect.x + Px(xDp), w.rect.y + Px(yDp)); }
    // Clicks the points (in dp of `on`, in order), each once when `on` has stopped changing, and
    // waits for the window titled `title` that they open: nullopt when it does not show, as when
    // the program lost a click.
    std::optional<TopWindow> ClickForWindow(const TopWindow& on,
                                            const std::vector<std::pair<int, int>>& points,
                                            const std::string& title);
    // The account button's menu and its first row, "登录账号": the menu, or nullopt.
    std::optional<TopWindow> OpenSignIn(const TopWindow& main);
    // Signed in through the sign-in window, typed as a person types; false with the reason.
    bool SignIn(const TopWindow& main, const std::string& account, const std::string& password,
                std::string* error);
    // The document page's 选择文件 and the file dialog, a typed path: the document opens in the
    // wizard. False with the reason; `dialog`, when given, gets the file dialog as it showed;
    // `shown`, when given, is called with it once it has the keyboard, before the path is typed.
    bool OpenDocument(const TopWindow& main, const std::filesystem::path& file, std::string* error,
                      TopWindow* dialog = nullptr, const std::function<void(const TopWindow&)>& shown = {});
    // Waits until the wizard shows, as a person sees it: its 下一步 in the button's blue. (A document
    // is read before the wizard shows; until then the window takes no clicks on its pages.)
    bool WaitForWizard(const TopWindow& main, std::chrono::milliseconds deadline = kWaitBound);
    // Waits until the point of `w` (in dp) shows a button's blue, as a person waits for a page
    // to show the button before clicking it.
    bool WaitForBlue(const TopWindow& w, int xDp, int yDp, std::chrono::milliseconds deadline = kWaitBound);
    // Waits until the main window shows its caption's colour (it is painted, not only mapped).
    bool WaitPainted(const TopWindow& main, std::chrono::milliseconds deadline = kWaitBound);
    // The program's log (its standard output and error).
    std::string Log() const;

private:
    XSession& x_;
    std::filesystem::path root_;
    int scale_;
    int port_ = 0;
    std::map<std::string, std::string> env_;
    Child service_, program_;
    std::chrono::steady_clock::time_point startedAt_;
};

}  // namespace desktop_test
