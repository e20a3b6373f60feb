#include "page/preview_runs.h"

#include <algorithm>

#include "app/main_window_requests.h"
#include "task/async_task.h"

void PreviewRuns::Start(std::unique_ptr<CTask> task) {
    CAsyncTask* queue = CAsyncTask::GetInstance();
    const int id = queue->SubmitTask(std::move(task), false);
    if (id == -1) return;
    {
        std::lock_guard<std::mutex> hold(lock_);
        running_.push_back(id);  // listed before it can end
    }
    queue->Start(id);
}

std::vector<int> PreviewRuns::Running() const {
    std::lock_guard<std::mutex> hold(lock_);
    return running_;
}

void PreviewRuns::CancelAll() {
    // Cancelling with the sink dropped waits for a report in flight, which takes the lock: the list
    // is copied first and the lock not held meanwhile.
    for (int id : Running()) CAsyncTask::GetInstance()->Cancel(id, true);
    std::lock_guard<std::mutex> hold(lock_);
    running_.clear();
}

bool PreviewRuns::Ended(CTask* task, int result, int type) {
    std::lock_guard<std::mutex> hold(lock_);
    running_.erase(std::remove(running_.begin(), running_.end(), task->GetId()), running_.end());
    return (result == 0 || result == 400) && task->GetType() == type;
}

void PreviewRuns::ToastOnUi(SOUI::SWND page, std::wstring text) {
    CAppContext::Instance().PostToUiThread([page, text = std::move(text)] {
        SOUI::SWindow* window = SOUI::SWindowMgr::GetWindow(page);
        if (window == nullptr) return;
        SOUI::ISwndContainer* container = window->GetContainer();
        ShowToast(SOUI::SStringW(text.c_str()), container != nullptr ? container->GetHostHwnd() : nullptr);
    });
}
