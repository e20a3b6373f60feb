// When trial cuts are made: one cut of a stored file at a time, whoever asks for it.
//
// The first reader to ask for a file's cut starts it; readers who ask meanwhile wait for that cut's result
// rather than start one of their own. A cut refused for what the document is (unreadable by the cutter, or
// its trial pages out of its range) is remembered for that file and this version of the cutter and answered
// at once from then on, and for the file's content too (its digest, with the trial pages, and the password
// where the document needs one to open): the same bytes published again under another name or another link
// password are answered at once, without a cut. One that could not be
// written (a full disk) is not remembered, and the next reader tries again.
//
// Thread model: any thread; CutBlocking waits for the cut (up to its time limit, plus the one running when
// it came). A slot of the cut lane of the HTTP front is held by a cut, not by a reader: the reader who starts
// a cut takes one (takeSlot, called while no other reader can start or join that cut) and holds it while the
// cut runs; a reader who joins a cut on its way gives up the slot it came with and waits in the cut's waiting
// room (wait), within its client's share of it, or is answered at once: a crowd of one client holds neither
// other cuts nor any other reader's download back.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "pdf_cut.h"

namespace vemra::webservice {

class Service;

class TrialCuts {
public:
    explicit TrialCuts(Service& service) : service_(service) {}
    TrialCuts(const TrialCuts&) = delete;
    TrialCuts& operator=(const TrialCuts&) = delete;

    // A refusal remembered for the stored file, or for its content cut with that password and those pages,
    // if any: answered without a cut.
    std::optional<CutResult> Refused(const std::string& relative, const std::string& password, int first,
                                     int last);
    // The cut of pages first..last (0-based) of the stored file, made now or by the reader before, at
    // TrialCutOf(relative): kOk once it is in place. Blocking. When this reader has to start the cut, it
    // calls takeSlot first, and wait before it waits for another reader's cut; nullopt when either finds no
    // room (nothing was started or awaited).
    std::optional<CutResult> CutBlocking(const std::string& relative, const std::string& password, int first,
                                         int last, const std::function<bool()>& takeSlot,
                                         const std::function<bool()>& wait = {});
    // Forgets what is remembered of a stored file that goes.
    void Forget(const std::string& relative);
    // Cuts started since the server started (one per file at a time, however many readers asked).
    std::int64_t Started() const;

private:
    struct Entry {
        bool running = false;
        std::uint64_t finished = 0;  // cuts of the file finished so far
        CutResult last = CutResult::kOk;
        bool refused = false;
        std::condition_variable done;
    };

    // The content key of a cut: the file's digest (read once a file), the cutter's version, the pages and the
    // password's digest (null: a cut whose result holds whatever the password); empty when the file cannot be
    // read.
    std::string ContentKey(const std::string& relative, const std::string* password, int first, int last);

    Service& service_;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> digests_;             // stored file -> its content's digest
    std::map<std::string, CutResult> refusedContent_;        // content key -> the refusal
    std::map<std::string, std::shared_ptr<Entry>> entries_;  // by the cut's name (file and cutter version)
    std::int64_t started_ = 0;
};

}  // namespace vemra::webservice
