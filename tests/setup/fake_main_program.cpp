// A stand-in for a running main program in the running-program tests: a toolkit window of the main
// program's class and title. It ends when the window is closed; with "--ignore-close" it refuses
// WM_CLOSE (so only a kill ends it); with "--show" the window shows, at the main window's size in
// the middle of the screen, and takes the focus; a second argument "--show-after-ms=<n>" shows it
// only n ms after it was made (and registered), as a slow start does, and a third
// "--dialog-after-ms=<n>" shows a second window n ms after the first showed, as the dialog a
// program offers in its first seconds ("检测到新版本"). Prints "ready" once its window is
// registered (and shown, when asked).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "toolkit/ui/app.h"
#include "toolkit/ui/components.h"
#include "toolkit/ui/host_wnd.h"

using namespace SOUI;

namespace {

constexpr UINT_PTR kDialogTimer = 77;

class FakeMain : public SHostWnd {
public:
    explicit FakeMain(bool ignoreClose) : ignoreClose_(ignoreClose) {}
    BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result, DWORD id) override {
        if (msg == WM_CLOSE && ignoreClose_) {
            result = 0;
            return TRUE;
        }
        if (msg == WM_TIMER && wp == kDialogTimer) {
            KillTimer(kDialogTimer);
            ShowDialog();
            result = 0;
            return TRUE;
        }
        return SHostWnd::ProcessWindowMessage(hwnd, msg, wp, lp, result, id);
    }

private:
    void ShowDialog() {
        dialog_ = std::make_unique<SHostWnd>();
        pugi::xml_document doc;
        doc.load_string(R"(<SOUI title="检测到新版本" width="420" height="220"><root/></SOUI>)");
        if (!dialog_->InitFromXml(doc.child("SOUI")) || !dialog_->Create(m_hWnd)) return;
        dialog_->CenterWindow(m_hWnd);
        dialog_->ShowWindow(SW_SHOWNORMAL);
        dialog_->SetForegroundWindow();
    }

    bool ignoreClose_;
    std::unique_ptr<SHostWnd> dialog_;
};

}  // namespace

int main(int argc, char** argv) {
    const bool ignoreClose = argc > 1 && std::strcmp(argv[1], "--ignore-close") == 0;
    const bool show = argc > 1 && std::strcmp(argv[1], "--show") == 0;
    constexpr char kShowAfter[] = "--show-after-ms=";
    const int showAfterMs = argc > 2 && std::strncmp(argv[2], kShowAfter, sizeof kShowAfter - 1) == 0
                                ? std::atoi(argv[2] + sizeof kShowAfter - 1)
                                : 0;
    constexpr char kDialogAfter[] = "--dialog-after-ms=";
    const int dialogAfterMs = argc > 3 && std::strncmp(argv[3], kDialogAfter, sizeof kDialogAfter - 1) == 0
                                  ? std::atoi(argv[3] + sizeof kDialogAfter - 1)
                                  : 0;
    SAutoRefPtr<IObjRef> render, decoder;
    if (!CreateRenderFactory_Qt(&render) || !CreateImgDecoderFactory_Qt(&decoder)) return 2;
    auto* factory = static_cast<IRenderFactory*>(render.get());
    factory->SetImgDecoderFactory(static_cast<IImgDecoderFactory*>(decoder.get()));
    auto app = std::make_unique<SApplication>(factory, nullptr, L"VemraVaultrine_Class");
    FakeMain wnd(ignoreClose);
    pugi::xml_document doc;
    doc.load_string(show ? R"(<SOUI title="维朗文盾" width="900" height="600"><root/></SOUI>)"
                         : R"(<SOUI title="维朗文盾" width="200" height="100"><root/></SOUI>)");
    if (!wnd.InitFromXml(doc.child("SOUI")) || !wnd.Create(nullptr)) return 3;
    if (show) {
        std::this_thread::sleep_for(std::chrono::milliseconds(showAfterMs));
        wnd.CenterWindow(nullptr);
        wnd.ShowWindow(SW_SHOWNORMAL);
        wnd.SetForegroundWindow();
        if (dialogAfterMs > 0) wnd.SetTimer(kDialogTimer, static_cast<UINT>(dialogAfterMs));
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app->Run(wnd.m_hWnd);
}
