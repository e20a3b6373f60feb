// ReceiptFetcher: the one worker that fetches the account's bound receipt address after a login.
//
// Start queues a fetch for a generation (the caller's login count); the worker runs the queued
// fetches one after another, the latest generation only, and hands each result to the deliver
// function on the worker thread. The deliver function must touch no window: it passes the result
// on to the UI thread, where the caller drops a result whose generation is not its current one.
// Stop (and the destructor) cancels a running transfer and joins the worker; nothing is delivered
// after Stop returns. Start and Stop: any thread, but not from inside deliver.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/owned_thread.h"

class CHttpClient;

class ReceiptFetcher {
public:
    // generation, and the bound address ("" none) or nullopt when the fetch failed.
    using Deliver = std::function<void(unsigned generation, std::optional<std::wstring> address)>;

    explicit ReceiptFetcher(Deliver deliver);
    ~ReceiptFetcher();
    ReceiptFetcher(const ReceiptFetcher&) = delete;
    ReceiptFetcher& operator=(const ReceiptFetcher&) = delete;

    void Start(unsigned generation);
    void Stop();

private:
    void Run();

    Deliver deliver_;
    std::mutex lock_;
    std::condition_variable wake_;
    platform::OwnedThread worker_;
    std::optional<unsigned> pending_;
    CHttpClient* running_ = nullptr;
    bool stop_ = false;
};
