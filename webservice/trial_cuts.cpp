#include "trial_cuts.h"

#include "pdf_cut_apart.h"
#include "service_internal.h"

namespace vemra::webservice {

namespace {

// A refusal that says what the document is, and so holds for every later cut of it by this cutter.
bool Lasting(CutResult r) { return r == CutResult::kUnreadable || r == CutResult::kOutOfRange; }

bool CutInPlace(const fs::path& cut) {
    std::error_code ec;
    // An empty cut is none (one an older server kept from a full disk): it is made again.
    return fs::is_regular_file(cut, ec) && fs::file_size(cut, ec) > 0 && !ec;
}

}  // namespace

bool TrialCuts::Running(const std::string& relative) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(TrialCutOf(relative));
    return it != entries_.end() && it->second->running;
}

std::optional<CutResult> TrialCuts::Refused(const std::string& relative) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(TrialCutOf(relative));
    if (it == entries_.end() || !it->second->refused) return std::nullopt;
    return it->second->last;
}

CutResult TrialCuts::CutBlocking(const std::string& relative, const std::string& password, int first,
                                 int last) {
    const std::string name = TrialCutOf(relative);
    const fs::path cut = service_.DataPath(name);
    std::shared_ptr<Entry> entry;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        auto& slot = entries_[name];
        if (!slot) slot = std::make_shared<Entry>();
        entry = slot;
        if (entry->refused) return entry->last;
        if (entry->running) {
            // Another reader's cut of this file is on its way: its result is this reader's too.
            const std::uint64_t awaited = entry->finished + 1;
            entry->done.wait(lock, [&] { return entry->finished >= awaited; });
            return entry->last;
        }
        if (CutInPlace(cut)) return CutResult::kOk;
        entry->running = true;
        ++started_;
    }
    CutLimits limits;
    limits.seconds = service_.options().cutTimeoutSeconds;
    limits.memoryBytes = service_.options().cutMemoryBytes;
    CutResult result = CutPdfPagesApart(service_.options().cutProgram, service_.DataPath(relative), password,
                                        first, last, cut, limits);
    std::lock_guard<std::mutex> lock(mutex_);
    entry->running = false;
    entry->last = result;
    entry->refused = Lasting(result);
    ++entry->finished;
    entry->done.notify_all();
    // Only refusals are remembered: a cut in place is its own record.
    auto it = entries_.find(name);
    if (!entry->refused && it != entries_.end() && it->second == entry) entries_.erase(it);
    return result;
}

void TrialCuts::Forget(const std::string& relative) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(TrialCutOf(relative));
    // A cut on its way keeps its entry for those who wait for it; it is dropped when it ends.
    if (it != entries_.end() && !it->second->running) entries_.erase(it);
}

std::int64_t TrialCuts::Started() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return started_;
}

}  // namespace vemra::webservice
