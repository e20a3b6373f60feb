// WindowCall: the one service call a window has under way, run on a worker so that the window's
// thread never waits on the network.
//
// Start runs work on a worker (platform::OwnedThread) inside a RequestScope that GiveUp and the
// destructor cancel, so a given-up request stops within about a second. What work returns is the
// answer: a function that runs on the window's thread, when the window routes the message it is
// posted (kMsgWindowCallAnswered, wParam the call's number, unique in the process, so a window with
// several WindowCalls hands the message to each) to Answered. An answer of a call given
// up, or posted to a window that has gone, is never run. One call at a time: Start refuses while
// one is under way.
//
// work gets what it needs by value and touches no window; the answer it returns may name the
// window, since it only runs on the window's thread while the window and this object live.
// Start, Answered, GiveUp and Busy: the window's thread. The destructor gives up and joins.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "platform/owned_thread.h"
#include "platform/win32_types.h"

class WindowCall {
public:
    using Answer = std::function<void()>;

    WindowCall() = default;
    ~WindowCall();
    WindowCall(const WindowCall&) = delete;
    WindowCall& operator=(const WindowCall&) = delete;

    // False (nothing started) while a call is under way or without a window.
    bool Start(HWND window, std::function<Answer()> work);
    // The window's handler of kMsgWindowCallAnswered: runs the answer of the current call.
    void Answered(WPARAM call);
    // Gives the call under way up: its request stops, its answer is dropped.
    void GiveUp();
    // From Start until the call's answer ran or the call was given up.
    bool Busy() const { return busy_; }

private:
    struct Mailbox {
        std::mutex lock;
        unsigned call = 0;
        Answer answer;
    };
    std::shared_ptr<Mailbox> mailbox_ = std::make_shared<Mailbox>();
    unsigned call_ = 0;
    bool busy_ = false;
    platform::OwnedThread worker_;  // last: it ends first
};
