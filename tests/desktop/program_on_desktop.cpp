/*
 * Runs one copy of the program in a folder of its own on a test X session and drives it as a
 * person would. Start lays out the folder, may start the local web service and read its port from
 * that service's log, and links the program's files in. It also writes a Config.ini that points
 * every service base at that port, then starts the program with its home, XDG folders and temp
 * folder inside the folder. Control and AddUser reach the service's test endpoints on that port,
 * so they need Start first. The click helpers wait on windows and pixels through the shared
 * XSession around each click, and StartAgain reuses the environment Start recorded.
 */
#include "tests/desktop/program_on_desktop.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <httplib.h>

namespace desktop_test {

namespace fs = std::filesystem;

bool ProgramOnDesktop::Start(const Options& options, std::string* error) {
    for (const char* d : {"prog", "home", "config", "data", "cache", "run", "tmp", "hklm", "ws"})
        fs::create_directories(root_ / d);
    // XDG_RUNTIME_DIR points here below, and the XDG base directory spec expects that folder to be
    // mode 0700; the chmod result is not checked.
    chmod((root_ / "run").c_str(), 0700);
    const fs::path bin = options.bin.empty() ? fs::path(VEMRA_BIN_DIR) : options.bin;
    if (options.standIn) {
        // The stand-in on a port of its own choosing.
        const fs::path wsLog = root_ / "webservice.log";
        // Port 0 lets the service pick a free port, so parallel tests do not collide; the port is
        // learned from its log below.
        if (!service_.Start({(bin / "vemra-webservice").string(), "--port", "0", "--data",
                             (root_ / "ws").string(), "--test-control"},
                            {}, wsLog.string())) {
            *error = "the stand-in did not start";
            return false;
        }
        // The whole log is reread from the start every 50 ms until a port shows up or kWaitBound
        // runs out.
        for (const auto end = std::chrono::steady_clock::now() + kWaitBound;
             port_ == 0 && std::chrono::steady_clock::now() < end;) {
            std::ifstream log(wsLog);
            std::string line;
            while (std::getline(log, line))
                if (line.rfind("LISTENING ", 0) == 0) port_ = std::atoi(line.c_str() + 10);
            if (port_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (port_ == 0) {
            *error = "the stand-in did not listen";
            return false;
        }
    } else {
        // With no service started, port_ takes options.refusingPort, and both Config.ini and
        // Control use that port.
        port_ = options.refusingPort;
    }
    // Every regular file of the bin folder except Config.ini is hard-linked into prog, with a copy
    // when the link fails. Config.ini is written fresh below.
    for (const auto& entry : fs::directory_iterator(bin)) {
        if (!entry.is_regular_file() || entry.path().filename() == "Config.ini") continue;
        std::error_code ec;
        fs::create_hard_link(entry.path(), root_ / "prog" / entry.path().filename(), ec);
        if (ec) fs::copy_file(entry.path(), root_ / "prog" / entry.path().filename(), ec);
    }
    std::ifstream in(bin / "Config.ini");
    std::stringstream config;
    // The shipped Config.ini is kept whole, and a [Service] section is appended after it.
    config << in.rdbuf() << "\n[Service]\n";
    const std::string base = "http://127.0.0.1:" + std::to_string(port_);
    for (const char* key : {"api_base=/api", "conversion_base=/convert", "wxa_base=/wxa",
                            "update_base=/update", "web_base=/web", "agreement_base=/legal",
                            "maker_base=/maker", "member_base=/member", "weibo_base=/ext/weibo"}) {
        const std::string k = key;
        config << k.substr(0, k.find('=')) << "=" << base << k.substr(k.find('=') + 1) << "\n";
    }
    std::ofstream(root_ / "prog" / "Config.ini") << config.str();
    std::map<std::string, std::string> env = {
        {"DISPLAY", x_.Display()},
        {"QT_QPA_PLATFORM", "xcb"},
        {"HOME", (root_ / "home").string()},
        {"XDG_CONFIG_HOME", (root_ / "config").string()},
        {"XDG_DATA_HOME", (root_ / "data").string()},
        {"XDG_CACHE_HOME", (root_ / "cache").string()},
        {"XDG_RUNTIME_DIR", (root_ / "run").string()},
        {"TMPDIR", (root_ / "tmp").string()},
        {"VEMRA_HKLM_DIR", (root_ / "hklm").string()},
        {"VEMRA_UI_SCALE", std::to_string(scale_)},
    };
    // Caller values replace the defaults key by key. The merged map is kept in env_ so that
    // StartAgain starts with the same folders and display.
    for (const auto& [name, value] : options.env) env[name] = value;
    env_ = env;
    startedAt_ = std::chrono::steady_clock::now();
    if (!program_.Start({(root_ / "prog" / "VemraVaultrine").string()}, env,
                        (root_ / "program.log").string())) {
        *error = "the program did not start";
        return false;
    }
    return true;
}

std::string ProgramOnDesktop::Control(const std::string& path, const std::string& body) {
    httplib::Client http("127.0.0.1", port_);
    // The reply comes when the stand-in has done the work (an account's password hash takes a
    // sanitizer build at load some seconds): what is waited for is the reply, not its speed.
    http.set_read_timeout(120, 0);
    http.set_write_timeout(120, 0);
    auto r = body.empty() ? http.Get(path) : http.Post(path, body, "application/json");
    // A failed request and any status other than 200 both give an empty string, which AddUser and
    // the tests read as failure.
    return r && r->status == 200 ? r->body : std::string();
}

bool ProgramOnDesktop::AddUser(const std::string& account, const std::string& password,
                               const std::string& phone) {
    // The account doubles as the user's display name, userName.
    return !Control("/_test/user", "{\"account\":\"" + account + "\",\"password\":\"" + password +
                                       "\",\"userName\":\"" + account + "\",\"tel\":\"" + phone + "\"}")
                .empty();
}

std::optional<TopWindow> ProgramOnDesktop::ClickForWindow(const TopWindow& on,
                                                          const std::vector<std::pair<int, int>>& points,
                                                          const std::string& title) {
    for (const auto& [xDp, yDp] : points) {
        // A person clicks once the page stopped moving (a wizard step or an item's page slides in).
        if (!x_.WaitStill(on.rect)) std::fprintf(stderr, "the window kept changing; clicked anyway\n");
        ClickAt(on, xDp, yDp);
    }
    // A lost click never shows it.
    return x_.WaitForWindow(Pid(), title);
}

std::optional<TopWindow> ProgramOnDesktop::OpenSignIn(const TopWindow& main) {
    ClickAt(main, kLoginX, kCaptionY);
    std::optional<TopWindow> menu;
    x_.WaitFor(Pid(), [&](const std::vector<TopWindow>& all) {
        for (const TopWindow& t : all)
            if (t.viewable && t.rect.w == Px(164) && t.rect.h < Px(160)) menu = t;
        return menu.has_value();
    });
    if (menu && !x_.WaitStill(menu->rect)) std::fprintf(stderr, "the account menu kept changing\n");
    if (menu) ClickAt(*menu, 60, 7 + 18);
    return menu;
}

bool ProgramOnDesktop::SignIn(const TopWindow& main, const std::string& account, const std::string& password,
                              std::string* error) {
    if (!OpenSignIn(main)) {
        *error = "the account menu did not open";
        return false;
    }
    const std::optional<TopWindow> login = x_.WaitForWindow(Pid(), kLoginTitle);
    if (!login) {
        *error = "the sign-in window did not open";
        return false;
    }
    // Typed keys go to whichever window has focus, so typing waits until the sign-in window holds
    // the keyboard.
    if (!x_.WaitForKeyboard(*login)) {
        *error = "the sign-in window did not get the keyboard";
        return false;
    }
    x_.Type(account);
    x_.Key("Tab");
    x_.Type(password);
    x_.Key("Return");
    // Success is judged only by the sign-in window closing.
    if (!x_.WaitGone(Pid(), kLoginTitle)) {
        *error = "not signed in";
        return false;
    }
    return true;
}

bool ProgramOnDesktop::OpenDocument(const TopWindow& main, const fs::path& file, std::string* error,
                                    TopWindow* dialog, const std::function<void(const TopWindow&)>& shown) {
    ClickAt(main, kFreeDocX, kFreeDocY);
    // This click is made whether or not the hint is there.
    ClickAt(main, kMaskOkX, kMaskOkY);  // the first-use hint, where it shows
    const std::optional<TopWindow> open = ClickForWindow(main, {{kChooseFileX, kChooseFileY}}, kOpenTitle);
    if (!open) {
        *error = "the file dialog did not open";
        return false;
    }
    // The caller gets the dialog even if a later step fails. The shown callback runs once the
    // dialog has focus, before the path is typed.
    if (dialog) *dialog = *open;
    if (!x_.WaitForKeyboard(*open)) {
        *error = "the file dialog did not get the keyboard";
        return false;
    }
    if (shown) shown(*open);
    x_.Type(file.string());
    x_.Key("Return");
    if (!x_.WaitGone(Pid(), kOpenTitle)) {
        *error = "the file dialog did not close";
        return false;
    }
    if (!WaitForWizard(main)) {
        *error = "the document did not open in the wizard";
        return false;
    }
    return true;
}

bool ProgramOnDesktop::WaitForWizard(const TopWindow& main, std::chrono::milliseconds deadline) {
    // The wizard counts as open when a point 50 units left of kNextX on the bar turns blue.
    return WaitForBlue(main, kNextX - 50, kBarY, deadline);  // left of the button's text, inside it
}

bool ProgramOnDesktop::WaitForBlue(const TopWindow& w, int xDp, int yDp, std::chrono::milliseconds deadline) {
    const int x = w.rect.x + Px(xDp), y = w.rect.y + Px(yDp);
    return x_.WaitFor(
        Pid(),
        [&](const std::vector<TopWindow>&) {
            const std::optional<uint32_t> c = x_.PixelAt(x, y);
            // The low byte must exceed 0xc0 and everything above bit 16 must stay under 0x80. For
            // example, 0x2080ff passes, while white 0xffffff fails on 0xff.
            return c && (*c & 0xff) > 0xc0 && (*c >> 16) < 0x80;  // blue
        },
        deadline);
}

bool ProgramOnDesktop::WaitPainted(const TopWindow& main, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    // Polling happens every 2 ms. An unreadable pixel (nullopt) never equals kCaptionColour, so it
    // counts as not painted yet.
    while (x_.PixelAt(main.rect.x + Px(kCaptionEmptyX), main.rect.y + Px(kCaptionY)) != kCaptionColour) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool ProgramOnDesktop::StartAgain(Child& again, const std::vector<std::string>& args,
                                  const std::map<std::string, std::string>& env, const std::string& logName) {
    // The environment comes from the last Start, with the caller's variables on top, so Start must
    // have run before this.
    std::map<std::string, std::string> all = env_;
    for (const auto& [name, value] : env) all[name] = value;
    std::vector<std::string> argv = {(root_ / "prog" / "VemraVaultrine").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return again.Start(argv, all, (root_ / logName).string());
}

std::string ProgramOnDesktop::LogFile() const {
    // This reads the program's own log under the XDG_DATA_HOME folder Start set; an absent file
    // gives an empty string.
    std::ifstream in(root_ / "data" / "Vemra Software" / "VemraVaultrine" / "log" / "VemraVaultrine.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string ProgramOnDesktop::Log() const {
    // This reads the file Start gave the process as its log, not the program's own log.
    std::ifstream in(root_ / "program.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace desktop_test
