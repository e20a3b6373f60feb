// The requests a job makes while the user waits for it: while a RequestScope lives on a thread,
// every CHttpClient request made on that thread stops as soon as the scope's check answers true
// (the transfer is aborted at its next progress call, at most about a second later, and a request
// not yet begun is not sent), and uses the scope's connect and idle limits, so a stalled service
// shows as an error after a short while instead of holding the job for minutes.
//
// A scope belongs to the thread that made it; scopes nest (the innermost counts). The check is
// called on that thread, from inside libcurl's progress call: it must be quick and must not make
// requests itself.
#pragma once

#include <functional>

struct RequestLimits {
    long connectSeconds = 15;  // to open the connection
    long idleSeconds = 30;     // with less than one byte per second either way
};

class RequestScope {
public:
    explicit RequestScope(std::function<bool()> cancelled, RequestLimits limits = {});
    ~RequestScope();
    RequestScope(const RequestScope&) = delete;
    RequestScope& operator=(const RequestScope&) = delete;

    // The innermost scope of the calling thread, or null.
    static const RequestScope* Current();

    bool Cancelled() const { return cancelled_ && cancelled_(); }
    const RequestLimits& Limits() const { return limits_; }

private:
    std::function<bool()> cancelled_;
    RequestLimits limits_;
    const RequestScope* outer_;
};

// True when the calling thread's scope says its job was given up; false outside any scope.
bool RequestsCancelled();
