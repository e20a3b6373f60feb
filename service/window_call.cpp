#include "service/window_call.h"

#include <atomic>

#include "app/main_window_messages.h"
#include "platform/window_messages.h"
#include "service/request_scope.h"

namespace {
// Numbers are drawn for the whole process, so that windows with more than one WindowCall hand
// each answer message to all of them and only its own call takes it.
std::atomic<unsigned> g_lastCall{0};
}  // namespace

WindowCall::~WindowCall() { GiveUp(); }

bool WindowCall::Start(HWND window, std::function<Answer()> work) {
    if (busy_ || window == nullptr || !work) return false;
    busy_ = true;
    const unsigned call = call_ = ++g_lastCall;
    {
        std::lock_guard<std::mutex> hold(mailbox_->lock);
        mailbox_->call = call;
        mailbox_->answer = nullptr;
    }
    worker_.Start([mailbox = mailbox_, window, call, work = std::move(work)](std::stop_token stop) {
        Answer answer;
        {
            const RequestScope scope([stop] { return stop.stop_requested(); });
            answer = work();
        }
        if (stop.stop_requested()) return;
        {
            std::lock_guard<std::mutex> hold(mailbox->lock);
            if (mailbox->call != call) return;
            mailbox->answer = std::move(answer);
        }
        platform::PostMessageW(window, kMsgWindowCallAnswered, call, 0);
    });
    return true;
}

void WindowCall::Answered(WPARAM call) {
    Answer answer;
    {
        std::lock_guard<std::mutex> hold(mailbox_->lock);
        if (!busy_ || call != call_ || mailbox_->call != call_) return;
        answer = std::move(mailbox_->answer);
        mailbox_->answer = nullptr;
    }
    busy_ = false;
    if (answer) answer();
}

void WindowCall::GiveUp() {
    {
        std::lock_guard<std::mutex> hold(mailbox_->lock);
        ++mailbox_->call;  // an answer on its way finds another call and is dropped
        mailbox_->answer = nullptr;
    }
    busy_ = false;
    worker_.Cancel();
}
