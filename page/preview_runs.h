// The preview tasks a wizard page has started and not yet seen end. A task is listed before it
// can end; its end report (on the queue's worker) unlists it; cancelling drops the sinks. The
// page's picture is shown again on the UI thread, where the page is found anew by its handle (it
// may be gone by then). The list has a lock of its own: any thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "task/task.h"
#include "toolkit/ui/swindow.h"

class PreviewRuns {
public:
    // Submits the task to the queue and starts it.
    void Start(std::unique_ptr<CTask> task);
    std::vector<int> Running() const;
    // Cancels every listed task with its sink dropped, then forgets them.
    void CancelAll();
    // For the page's end report: unlists the task; true when it is a preview of `type` whose
    // picture is there (result 0, or 400).
    bool Ended(CTask* task, int result, int type);

    // Runs (page->*show)() on the UI thread if the page still exists. Never waits for the UI thread,
    // which may be cancelling the very task that reports.
    template <class Page>
    static void ShowOnUi(SOUI::SWND page, void (Page::*show)()) {
        CAppContext::Instance().PostToUiThread([page, show] {
            if (auto* p = dynamic_cast<Page*>(SOUI::SWindowMgr::GetWindow(page))) (p->*show)();
        });
    }

    // Shows the text as a toast over the page's window on the UI thread, if the page still exists
    // (a preview that was stopped at its time limit says so). Never waits for the UI thread.
    static void ToastOnUi(SOUI::SWND page, std::wstring text);

private:
    mutable std::mutex lock_;
    std::vector<int> running_;  // guarded by lock_
};
