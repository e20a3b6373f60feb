/*
 * Keeps one worker, started by the first Start, that waits on wake_ until pending_ holds a
 * generation or stop_ is set. Start overwrites pending_, so generations queued while a fetch runs
 * collapse into the latest one. Each fetch runs unlocked, with running_ pointing at its stack
 * CHttpClient so that Stop can cancel it. The result is delivered unlocked, and only if stop_ was
 * not set during the fetch.
 */
#include "page/receipt_fetcher.h"

#include "page/receipt_calls.h"
#include "service/http_client.h"

ReceiptFetcher::ReceiptFetcher(Deliver deliver) : deliver_(std::move(deliver)) {}

ReceiptFetcher::~ReceiptFetcher() { Stop(); }

void ReceiptFetcher::Start(unsigned generation) {
    std::lock_guard<std::mutex> hold(lock_);
    if (stop_) return;
    pending_ = generation;
    if (!worker_.Running()) worker_.Start([this](std::stop_token) { Run(); });
    wake_.notify_one();
}

void ReceiptFetcher::Stop() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stop_ = true;
        if (running_ != nullptr) running_->Cancel();
        wake_.notify_one();
    }
    worker_.Stop();
}

void ReceiptFetcher::Run() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        wake_.wait(hold, [this] { return stop_ || pending_.has_value(); });
        if (stop_) return;
        const unsigned generation = *pending_;
        pending_.reset();
        CHttpClient client(true);
        running_ = &client;
        hold.unlock();
        std::optional<std::wstring> address = FetchReceiptEmailBlocking(client);
        hold.lock();
        running_ = nullptr;
        if (stop_) return;
        hold.unlock();
        deliver_(generation, std::move(address));
        hold.lock();
    }
}
