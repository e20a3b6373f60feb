// The stand-in user system: an ITessaryn over the service stand-in's sso calls. The login window
// runs on the UI thread and hands the request to a worker; IsLogin and GetServiceTicket answer
// from any thread, and Refresh may wait for the service on any thread.
#include <QApplication>
#include <QDesktopServices>
#include <QMetaObject>
#include <QPointer>
#include <QScreen>
#include <QUrl>

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "components/contract/usersystem/tessaryn_api.h"
#include "components/tessaryn/login_window.h"
#include "components/tessaryn/session_store.h"
#include "components/tessaryn/sso_client.h"
#include "platform/owned_thread.h"

namespace tessaryn {
namespace {

const QString kWrongCredentials = QStringLiteral("账号或密码错误");
const QString kThrottled = QStringLiteral("登录失败次数过多，请10分钟后再试");
const QString kNetworkError = QStringLiteral("网络异常，请稍后重试");

// Copies a text into a field of the login block, cut on a character boundary within the field.
template <size_t N>
void FillField(char (&field)[N], const std::string& text) {
    size_t length = text.size() < N ? text.size() : N - 1;
    if (length < text.size())
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), length);
}

class StandIn final : public ITessaryn {
public:
    bool OnInit(SdkInitInfo) override {
        apiBase_ = ConfiguredApiBase();
        return true;
    }
    // The window is Qt's own: it handles Tab and the edit keys itself.
    int TranslateKeyMessage(const MSG*) override { return 0; }
    void SetLoginCallback(TessarynLoginCallback callback, void* context) override {
        std::lock_guard<std::mutex> hold(lock_);
        loginCallback_ = callback;
        loginContext_ = context;
    }
    void SetLogoutCallback(TessarynLogoutCallback callback, void* context) override {
        std::lock_guard<std::mutex> hold(lock_);
        logoutCallback_ = callback;
        logoutContext_ = context;
    }
    void Reserved4() override {}
    void ShowLogin() override {
        if (IsLogin(nullptr)) return;
        LoginWindow* window = Window();
        if (window == nullptr) return;
        if (!window->isVisible()) window->Reset();
        if (!placed_) {  // first shown in the middle of the screen; where the user moves it after that
            placed_ = true;
            if (QScreen* screen = QGuiApplication::primaryScreen())
                window->move(screen->availableGeometry().center() - window->rect().center());
        }
        window->show();
        window->raise();
        window->activateWindow();
    }
    void Reserved6() override {}
    void Logout() override {
        std::string ticket;
        {
            std::lock_guard<std::mutex> hold(lock_);
            ticket.swap(ticket_);
            loggedIn_ = false;
            info_ = LoginInfo{};
            ++changes_;
        }
        store_.Forget();
        if (ticket.empty()) return;
        // The session ends here and now; the service hears of it from a worker, so a service
        // that takes the request and never answers holds up no window.
        TellServiceOfLogout(ticket);
        CallLogout();
    }
    // http and https only: no file, no program, no other scheme leaves the program this way.
    void OpenUrl(const wchar_t* url) override {
        if (url == nullptr) return;
        const QUrl target(QString::fromWCharArray(url), QUrl::StrictMode);
        const QString scheme = target.scheme().toLower();
        if (!target.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
            target.host().isEmpty()) {
            return;
        }
        QDesktopServices::openUrl(target);
    }
    // Restores the kept session; a session the service no longer knows is forgotten. Blocking, any
    // thread: a login or logout made while the service is asked wins over its answer.
    void Refresh() override {
        const std::string ticket = store_.Load();
        if (ticket.empty()) return;
        std::uint64_t asked = 0;
        {
            std::lock_guard<std::mutex> hold(lock_);
            asked = changes_;
        }
        const SsoReply reply = PostSso(apiBase_, "session", TicketBody(ticket));
        if (reply.answered && reply.ret == 0 && !reply.userId.empty()) {
            Accept(ticket, reply, &asked);
        } else if (reply.answered && reply.ret == 401) {
            bool wasLoggedIn = false;
            {
                std::lock_guard<std::mutex> hold(lock_);
                if (changes_ != asked) return;
                store_.Forget();
                if (ticket_ == ticket) {
                    wasLoggedIn = loggedIn_;
                    ticket_.clear();
                    loggedIn_ = false;
                    info_ = LoginInfo{};
                }
            }
            if (wasLoggedIn) CallLogout();
        }
    }
    void Reserved10() override {}
    bool IsLogin(LoginInfo* info) override {
        std::lock_guard<std::mutex> hold(lock_);
        if (info != nullptr) *info = loggedIn_ ? info_ : LoginInfo{};
        return loggedIn_;
    }
    HWND GetWindow() override { return reinterpret_cast<HWND>(static_cast<QWidget*>(Window())); }
    void Reserved13() override {}
    void Reserved14() override {}
    int GetServiceTicket(char* buffer, int capacity, const char*) override {
        if (buffer == nullptr || capacity <= 0) return 0;
        std::lock_guard<std::mutex> hold(lock_);
        if (!loggedIn_ || ticket_.size() >= static_cast<size_t>(capacity)) {
            buffer[0] = '\0';
            return 0;
        }
        std::memcpy(buffer, ticket_.c_str(), ticket_.size() + 1);
        return static_cast<int>(ticket_.size());
    }

private:
    // The login window of the running application, made on first use (UI thread). A window of an
    // application that has ended is left alone.
    LoginWindow* Window() {
        if (window_ && windowApp_) return window_;
        if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return nullptr;
        window_ = new LoginWindow();
        placed_ = false;
        windowApp_ = QCoreApplication::instance();
        window_->onSubmit = [this](const std::string& account, const std::string& password) {
            Submit(account, password);
        };
        return window_;
    }

    void Submit(const std::string& account, const std::string& password) {
        LoginWindow* window = window_;
        window->SetBusy(true);
        const std::string base = apiBase_;
        const std::string body = LoginBody(account, password);
        // The worker holds values only. The reply goes back as a queued call on the UI thread, where
        // it is dropped if the window has gone; the instance lives as long as the process.
        auto finish = [this](const SsoReply& reply) { Finish(reply); };
        login_.Start([finish, window = QPointer<LoginWindow>(window), base, body](std::stop_token stop) {
            const SsoReply reply = PostSso(base, "login", body);
            if (stop.stop_requested()) return;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [finish, window, reply] {
                    if (window) finish(reply);
                },
                Qt::QueuedConnection);
        });
    }

    // Back on the UI thread with the reply of sso/login.
    void Finish(const SsoReply& reply) {
        LoginWindow* window = window_;
        if (window != nullptr) window->SetBusy(false);
        if (reply.answered && reply.ret == 0 && IsPlausibleTicket(reply.ticket) && !reply.userId.empty()) {
            if (window != nullptr) {
                window->hide();
                window->Reset();
            }
            // Taken before it is kept: a session check answered meanwhile then leaves the file alone.
            Accept(reply.ticket, reply);
            store_.Save(reply.ticket);
            return;
        }
        if (window == nullptr) return;
        if (reply.answered && reply.ret == 1001)
            window->ShowError(kWrongCredentials);
        else if (reply.answered && reply.ret == 1002)
            window->ShowError(kThrottled);
        else
            window->ShowError(kNetworkError);
    }

    // Takes the login and reports it. unlessChangedSince: a session check's start, when nothing
    // may have changed since (else the answer is dropped).
    void Accept(const std::string& ticket, const SsoReply& reply,
                const std::uint64_t* unlessChangedSince = nullptr) {
        LoginInfo info;
        FillField(info.userId, reply.userId);
        FillField(info.userName, reply.userName);
        FillField(info.headImgUrl, reply.headImgUrl);
        TessarynLoginCallback callback;
        void* context;
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (unlessChangedSince != nullptr && *unlessChangedSince != changes_) return;
            ++changes_;
            ticket_ = ticket;
            info_ = info;
            loggedIn_ = true;
            callback = loginCallback_;
            context = loginContext_;
        }
        if (callback != nullptr) callback(&info, context);
    }

    // One worker per sign-out still waiting on the service; those that have ended are joined.
    void TellServiceOfLogout(const std::string& ticket) {
        std::lock_guard<std::mutex> hold(logoutLock_);
        std::erase_if(logouts_,
                      [](const std::unique_ptr<platform::OwnedThread>& t) { return !t->Running(); });
        auto worker = std::make_unique<platform::OwnedThread>();
        worker->Start([base = apiBase_, body = TicketBody(ticket)](std::stop_token) {
            (void)PostSso(base, "logout", body);
        });
        logouts_.push_back(std::move(worker));
    }

    void CallLogout() {
        TessarynLogoutCallback callback;
        void* context;
        {
            std::lock_guard<std::mutex> hold(lock_);
            callback = logoutCallback_;
            context = logoutContext_;
        }
        if (callback != nullptr) callback(context);
    }

    std::string apiBase_ = ConfiguredApiBase();
    SessionStore store_;
    QPointer<LoginWindow> window_;
    QPointer<QCoreApplication> windowApp_;
    bool placed_ = false;

    std::mutex lock_;  // guards what follows
    bool loggedIn_ = false;
    LoginInfo info_;
    std::string ticket_;
    std::uint64_t changes_ = 0;  // counts logins and logouts
    TessarynLoginCallback loginCallback_ = nullptr;
    void* loginContext_ = nullptr;
    TessarynLogoutCallback logoutCallback_ = nullptr;
    void* logoutContext_ = nullptr;

    std::mutex logoutLock_;
    std::vector<std::unique_ptr<platform::OwnedThread>> logouts_;  // the sso/logout requests
    platform::OwnedThread login_;  // the sso/login request; last, so it ends first
};

}  // namespace
}  // namespace tessaryn

// Each call makes an instance that lives as long as the process (the library keeps them all).
extern "C" __attribute__((visibility("default"))) ITessaryn* CreateInstance() {
    static std::mutex lock;
    static std::vector<std::unique_ptr<tessaryn::StandIn>>* instances =
        new std::vector<std::unique_ptr<tessaryn::StandIn>>();
    std::lock_guard<std::mutex> hold(lock);
    instances->push_back(std::make_unique<tessaryn::StandIn>());
    return instances->back().get();
}
