#include "trial_cuts.h"

#include "crypto.h"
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

std::string TrialCuts::ContentKey(const std::string& relative, const std::string* password, int first,
                                  int last) {
    std::string digest;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (auto it = digests_.find(relative); it != digests_.end()) digest = it->second;
    }
    if (digest.empty()) {
        // Read outside the lock; a stored file's bytes never change, so two readers agree.
        auto read = Sha256FileHex(service_.DataPath(relative).string());
        if (!read) return {};
        digest = *read;
        std::lock_guard<std::mutex> lock(mutex_);
        digests_[relative] = digest;
    }
    // What changes the cut: the bytes, the cutter, the pages, and the password only where the document needs
    // one.
    return digest + "/v" + std::to_string(kCutterVersion) + "/" + std::to_string(first) + "-" +
           std::to_string(last) + "/" + (password ? Sha256Hex(*password) : std::string("any password"));
}

std::optional<CutResult> TrialCuts::Refused(const std::string& relative, const std::string& password,
                                            int first, int last) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = entries_.find(TrialCutOf(relative));
        if (it != entries_.end() && it->second->refused) return it->second->last;
        if (refusedContent_.empty()) return std::nullopt;
    }
    // Refused whatever the password, or with this one.
    for (const std::string* given : {static_cast<const std::string*>(nullptr), &password}) {
        const std::string key = ContentKey(relative, given, first, last);
        std::lock_guard<std::mutex> lock(mutex_);
        auto refused = refusedContent_.find(key);
        if (!key.empty() && refused != refusedContent_.end()) return refused->second;
    }
    return std::nullopt;
}

std::optional<CutResult> TrialCuts::CutBlocking(const std::string& relative, const std::string& password,
                                                int first, int last, const std::function<bool()>& takeSlot,
                                                const std::function<bool()>& wait) {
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
            // Another reader's cut of this file is on its way: its result is this reader's too. The reader
            // waits in the cut's waiting room, or (past its client's share of it) is answered at once.
            if (wait && !wait()) return std::nullopt;
            const std::uint64_t awaited = entry->finished + 1;
            entry->done.wait(lock, [&] { return entry->finished >= awaited; });
            return entry->last;
        }
        if (CutInPlace(cut)) return CutResult::kOk;
        // Under the lock, so that no reader joins a cut that has no slot, nor starts one beside it.
        if (takeSlot && !takeSlot()) {
            if (!entry->refused && entries_[name] == entry) entries_.erase(name);
            return std::nullopt;
        }
        entry->running = true;
        ++started_;
    }
    CutLimits limits;
    limits.seconds = service_.options().cutTimeoutSeconds;
    limits.memoryBytes = service_.options().cutMemoryBytes;
    bool needsPassword = true;
    CutResult result = CutPdfPagesApart(service_.options().cutProgram, service_.DataPath(relative), password,
                                        first, last, cut, limits, &needsPassword);
    // A refusal of what the document is holds for the same bytes under any name (and any password, where the
    // document opens without one).
    const std::string refusedKey =
        Lasting(result) ? ContentKey(relative, needsPassword ? &password : nullptr, first, last)
                        : std::string();
    std::lock_guard<std::mutex> lock(mutex_);
    entry->running = false;
    entry->last = result;
    entry->refused = Lasting(result);
    if (!refusedKey.empty()) refusedContent_[refusedKey] = result;
    ++entry->finished;
    entry->done.notify_all();
    // Only refusals are remembered: a cut in place is its own record.
    auto it = entries_.find(name);
    if (!entry->refused && it != entries_.end() && it->second == entry) entries_.erase(it);
    return result;
}

void TrialCuts::Forget(const std::string& relative) {
    std::lock_guard<std::mutex> lock(mutex_);
    digests_.erase(relative);
    auto it = entries_.find(TrialCutOf(relative));
    // A cut on its way keeps its entry for those who wait for it; it is dropped when it ends.
    if (it != entries_.end() && !it->second->running) entries_.erase(it);
}

std::int64_t TrialCuts::Started() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return started_;
}

}  // namespace vemra::webservice
