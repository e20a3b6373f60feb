/*
 * Turns stored conversion jobs into PDF files on two fixed pools of worker threads. The built-in
 * lane renders images and text in-process, and the office lane runs the office suite as a killable
 * child. Submit and the constructor fill a lane's queue, and Run picks each next job through Next
 * under mutex_. Convert then moves the job's row from waiting to CONVERTING to FINISH. Cancel and
 * the destructor reach a running job only through cancelled_, stop_ and children_, which the
 * worker polls under the same mutex.
 */
#include "converter.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "offline_spawn.h"
#include "pdf_render.h"
#include "service_internal.h"

namespace vemra::webservice {

namespace {

// The office suite's own second fence: linked content of documents is never loaded and macros never run, in
// case a document finds a way around the missing network.
constexpr const char* kOfficeSettings = R"XML(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="BlockUntrustedRefererLinks" oor:op="fuse"><value>true</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="DisableMacrosExecution" oor:op="fuse"><value>true</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="MacroSecurityLevel" oor:op="fuse"><value>3</value></prop></item>
</oor:items>
)XML";

// access checks the permissions of the process's real user and group; an empty path counts as not
// executable rather than being handed to access.
bool IsExecutable(const std::string& path) { return !path.empty() && ::access(path.c_str(), X_OK) == 0; }

// Returns the first executable `name` in PATH order, or "" when PATH is unset or no directory has
// one; empty entries are skipped, not taken as the current folder.
std::string FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return {};
    std::stringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty()) continue;
        std::string candidate = dir + "/" + name;
        if (IsExecutable(candidate)) return candidate;
    }
    return {};
}

bool IsOneOf(const std::string& ext, std::initializer_list<const char*> list) {
    for (const char* e : list)
        if (ext == e) return true;
    return false;
}

// Jobs a lane keeps waiting for all clients together: as many as this many clients' queues.
constexpr int kQueuedClients = 16;
// How long conversion time counts against its client: halved every this long.
constexpr double kUsageHalfLifeSeconds = 600;

// Exactly five bytes must read back as "%PDF-"; a shorter or unreadable file fails the read and
// counts as no PDF.
bool StartsWithPdf(const fs::path& path) {
    char head[5] = {};
    std::ifstream in(path, std::ios::binary);
    return in.read(head, 5) && std::string(head, 5) == "%PDF-";
}

}  // namespace

// Only types 12, 13, 14 and 16 accept any extension; every other type fits nothing, so no job of
// it can be converted.
bool Converter::TypeFits(int type, const std::string& ext) {
    switch (type) {
        case 16:
            return IsOneOf(ext, {"png", "jpg", "jpeg", "jpe", "bmp", "gif", "tif", "tiff"});
        case 12:
            return IsOneOf(ext, {"doc", "docx", "txt", "log"});
        case 13:
            return IsOneOf(ext, {"xls", "xlsx"});
        case 14:
            return IsOneOf(ext, {"ppt", "pptx"});
        default:
            return false;
    }
}

// Type 16 is built-in only for png, jpg, jpeg, jpe and bmp, so gif and tif go to the office lane.
// Any other type is built-in for txt and log alone, so a type 12 "txt" job runs in-process while
// "docx" goes to the office suite.
bool Converter::IsBuiltIn(int type, const std::string& ext) {
    return type == 16 ? IsOneOf(ext, {"png", "jpg", "jpeg", "jpe", "bmp"}) : IsOneOf(ext, {"txt", "log"});
}

// The environment entry that marks the office converters of the server of one data folder.
static std::string ConverterMarker(const fs::path& dataDir) {
    std::error_code ec;
    // Resolving the folder gives differently spelled paths to one data folder the same marker;
    // when resolution yields nothing, the path as given is used.
    fs::path folder = fs::weakly_canonical(fs::absolute(dataDir, ec), ec);
    return "VEMRA_CONVERTER_OF=" + (folder.empty() ? dataDir : folder).string();
}

Converter::Converter(Service& service) : service_(service) {
    const Options& o = service_.options();
    marker_ = ConverterMarker(o.dataDir);
    // A run that was killed (its converters end with it, as a rule) may still have left some behind.
    if (int left = EndMarkedProcesses(marker_))
        std::fprintf(stderr, "vemra-webservice: ended %d office converter process(es) of an earlier run\n",
                     left);
    // A configured converter that is not executable disables office conversions; it does not fall
    // back to searching PATH.
    office_ =
        o.soffice.empty() ? FindOnPath("soffice") : (IsExecutable(o.soffice) ? o.soffice : std::string());
    std::string why;
    if (!office_.empty() && !CanSpawnOffline(&why)) {
        std::fprintf(stderr, "vemra-webservice: office conversions are off: %s\n", why.c_str());
        office_.clear();
    }
    // Jobs interrupted by a restart run again.
    {
        // Unfinished rows include jobs left CONVERTING by a stop, and they are queued oldest first
        // without Submit's limits. No lock is needed because no worker thread exists yet.
        auto db = service_.db().Read();
        auto st = db.Query(
            "SELECT j.id, j.type, d.ext, d.owner FROM convert_jobs j JOIN convert_docs d ON d.id=j.doc_id "
            "WHERE j.state<>'FINISH' ORDER BY j.created");
        while (st.Step())
            (IsBuiltIn(static_cast<int>(st.Int(1)), st.Text(2)) ? builtIn_ : officeLane_)
                .queue.push_back(Queued{st.Text(0), st.Text(3)});
    }
    // One worker more than asked for: the one kept for a client with nothing running.
    builtIn_.size = std::max(1, o.builtinWorkers) + 1;
    officeLane_.size = std::max(1, o.officeWorkers) + 1;
    // Workers start only after both lane sizes and queues are set, since Run and Next read them
    // unlocked at first.
    for (Lane* lane : {&builtIn_, &officeLane_})
        for (int i = 0; i < lane->size; ++i) lane->workers.emplace_back([this, lane] { Run(*lane); });
}

// stop_ is set and every process group killed under the lock, so an office worker's poll sees the
// stop and its child ends. notify_all then wakes workers waiting for jobs before the joins.
Converter::~Converter() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        for (pid_t pid : children_) ::kill(-pid, SIGKILL);
    }
    cv_.notify_all();
    for (Lane* lane : {&builtIn_, &officeLane_})
        for (auto& t : lane->workers)
            if (t.joinable()) t.join();
}

bool Converter::Submit(const std::string& jobId, bool builtIn, const std::string& owner) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Lane& lane = builtIn ? builtIn_ : officeLane_;
        // Example: with convertQueue 4, one client may have 4 jobs waiting in a lane, and the lane
        // takes at most 64 waiting jobs in all.
        const int perClient = std::max(1, service_.options().convertQueue);
        auto mine = std::count_if(lane.queue.begin(), lane.queue.end(),
                                  [&](const Queued& q) { return q.owner == owner; });
        if (mine >= perClient || lane.queue.size() >= static_cast<std::size_t>(perClient) * kQueuedClients)
            return false;
        lane.queue.push_back(Queued{jobId, owner});
    }
    cv_.notify_all();
    return true;
}

double Converter::UsageOf(const std::string& owner, std::chrono::steady_clock::time_point now) const {
    auto it = usage_.find(owner);
    if (it == usage_.end()) return 0;
    // Usage decays by half every half-life: 60 seconds used 600 seconds ago count as 30, and 1200
    // seconds ago as 15.
    double age = std::chrono::duration<double>(now - it->second.at).count();
    return it->second.seconds * std::exp2(-age / kUsageHalfLifeSeconds);
}

std::deque<Converter::Queued>::iterator Converter::Next(Lane& lane) {
    // Example: a lane asked for 2 workers has size 3, so with 2 busy, free is 1 and only an owner
    // with nothing running in this lane may take a job.
    const int free = lane.size - lane.busy;
    auto now = std::chrono::steady_clock::now();
    auto best = lane.queue.end();
    double bestUsage = 0;
    std::set<std::string> seen;
    for (auto it = lane.queue.begin(); it != lane.queue.end(); ++it) {
        // Only each owner's oldest waiting job is a candidate, which keeps a client's jobs in
        // submission order.
        if (!seen.insert(it->owner).second) continue;  // a client's jobs go in the order they came
        auto running = lane.runningBy.find(it->owner);
        bool idle = running == lane.runningBy.end() || running->second == 0;
        // The last free worker only for a client with nothing running here.
        if (!idle && free <= 1) continue;
        double used = UsageOf(it->owner, now);
        // The strict comparison lets the job nearest the queue's front win ties, so owners with
        // equal usage, including new ones at 0, are served first come.
        if (best == lane.queue.end() || used < bestUsage) {
            best = it;
            bestUsage = used;
        }
    }
    return best;
}

void Converter::Cancel(const std::string& jobId) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Both queues are searched because the lane of a job is not recorded; an id that is neither
    // queued nor running is ignored.
    for (Lane* lane : {&builtIn_, &officeLane_})
        std::erase_if(lane->queue, [&](const Queued& q) { return q.id == jobId; });
    // Only jobs a worker holds are flagged; the flag is cleared when that worker finishes the job.
    if (running_.count(jobId)) cancelled_.insert(jobId);
}

bool Converter::Cancelled(const std::string& jobId) {
    std::lock_guard<std::mutex> lock(mutex_);
    return cancelled_.count(jobId) != 0;
}

void Converter::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Running jobs go on, and rows of the cleared jobs stay unfinished, so the next start queues
    // them again.
    builtIn_.queue.clear();
    officeLane_.queue.clear();
}

void Converter::Run(Lane& lane) {
    for (;;) {
        Queued job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            cv_.wait(lock, [&] { return stop_ || Next(lane) != lane.queue.end(); });
            if (stop_) return;
            // Next is called again under the same held lock, so it returns the job the wait
            // predicate found.
            auto it = Next(lane);
            job = *it;
            lane.queue.erase(it);
            // running_ is what lets Cancel tell a running job from an unknown one, and runningBy
            // feeds Next's idle test.
            running_.insert(job.id);
            ++lane.busy;
            ++lane.runningBy[job.owner];
        }
        auto started = std::chrono::steady_clock::now();
        // An exception, such as a rethrown database error, is only logged; its row is left
        // unfinished, and it runs again at the next start.
        try {
            Convert(job.id);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "vemra-webservice: conversion %s failed: %s\n", job.id.c_str(), e.what());
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            running_.erase(job.id);
            cancelled_.erase(job.id);
            --lane.busy;
            if (--lane.runningBy[job.owner] <= 0) lane.runningBy.erase(job.owner);
            auto now = std::chrono::steady_clock::now();
            Usage& used = usage_[job.owner];
            // Past usage is decayed to now before this job's wall time is added, so `at` and
            // `seconds` always describe one moment.
            used.seconds = UsageOf(job.owner, now) + std::chrono::duration<double>(now - started).count();
            used.at = now;
            // Forgotten once it no longer counts.
            std::erase_if(usage_, [&](const auto& entry) { return UsageOf(entry.first, now) < 0.001; });
        }
        // A worker that could not take a job while this one ran may take it now.
        cv_.notify_all();
    }
}

void Converter::Convert(const std::string& jobId) {
    std::string docFile, ext;
    int type = 0;
    {
        // The read and the CONVERTING mark share one write transaction; a job already finished or
        // deleted is skipped silently.
        auto tx = service_.db().Write();
        auto st = tx.Query(
            "SELECT d.file, d.ext, j.type FROM convert_jobs j JOIN convert_docs d ON d.id=j.doc_id "
            "WHERE j.id=?1 AND j.state<>'FINISH'",
            jobId);
        if (!st.Step()) return;
        docFile = st.Text(0);
        ext = st.Text(1);
        type = static_cast<int>(st.Int(2));
        tx.Run("UPDATE convert_jobs SET state='CONVERTING' WHERE id=?1", jobId);
        tx.Commit();
    }
    // The result path is relative to the data folder and is what the row records.
    std::string result = "convert/" + jobId + ".pdf";
    std::string source = service_.DataPath(docFile).string(), target = service_.DataPath(result).string();
    int value;
    if (IsBuiltIn(type, ext)) {
        value = ConvertBuiltIn(source, type, target);
    } else if (office_.empty()) {
        value = kJobNoConverter;
    } else {
        value = ConvertWithOffice(jobId, source, ext, target);
    }
    // A built-in conversion is never interrupted, so a cancellation arriving during it throws away
    // a finished PDF here.
    if (Cancelled(jobId)) {
        std::error_code ec;
        if (value == kJobSucceeded) fs::remove(target, ec);
        value = kJobCancelled;
    }
    try {
        auto tx = service_.db().Write();
        tx.Run("UPDATE convert_jobs SET state='FINISH', value=?2, result=?3, finished=?4 WHERE id=?1", jobId,
               value, value == kJobSucceeded ? result : std::string(), NowSeconds());
        // The upload has served its purpose: it leaves its client's quota, and its file goes.
        tx.Run("UPDATE convert_docs SET file='' WHERE id=(SELECT doc_id FROM convert_jobs WHERE id=?1)",
               jobId);
        tx.Commit();
    } catch (const DbError&) {
        // No row will name the new PDF, so it is deleted before the error goes on to Run.
        std::error_code ec;
        fs::remove(target, ec);
        throw;
    }
    std::error_code ec;
    // The source goes only after the commit has cleared its row's file.
    fs::remove(source, ec);
}

int Converter::ConvertBuiltIn(const std::string& source, int type, const std::string& target) {
    const Options& o = service_.options();
    FileWriter out;
    if (!out.Open(target)) return kJobFailed;
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(std::max(1, o.builtinTimeoutSeconds));
    RenderResult r = type == 16 ? ImageFileToPdf(source, out, o.maxImagePixels, deadline)
                                : TextFileToPdf(source, out, std::max(1, o.maxTextPages), deadline);
    // A time-out is checked before ok(), so it is reported as kJobTimedOut rather than as a
    // failure.
    if (r.code == RenderCode::kTimedOut) return kJobTimedOut;
    if (!r.ok() || !out.Finish() || !out.Publish(target)) return kJobFailed;
    return kJobSucceeded;
}

int Converter::ConvertWithOffice(const std::string& jobId, const std::string& source, const std::string& ext,
                                 const std::string& target) {
    const Options& o = service_.options();
    fs::path work = service_.Dir("tmp") / ("job-" + jobId);
    std::error_code ec;
    // Whatever an earlier attempt of this job left in its folder is removed first.
    fs::remove_all(work, ec);
    fs::create_directories(work / "profile" / "user", ec);
    fs::create_directories(work / "out", ec);
    // A fixed input name makes the suite's output name known in advance: document.pdf under out.
    fs::path input = work / ("document." + ext);
    fs::copy_file(source, input, fs::copy_options::overwrite_existing, ec);
    if (ec ||
        !WriteFileAtomically(work / "profile" / "user" / "registrymodifications.xcu", kOfficeSettings)) {
        fs::remove_all(work, ec);
        return kJobFailed;
    }
    OfflineChild child;
    child.program = office_;
    // The user installation points the suite at the private profile where the settings above were
    // just written.
    child.args = {"-env:UserInstallation=file://" + (work / "profile").string(),
                  "--headless",
                  "--invisible",
                  "--norestore",
                  "--nologo",
                  "--nolockcheck",
                  "--nodefault",
                  "--convert-to",
                  "pdf",
                  "--outdir",
                  (work / "out").string(),
                  input.string()};
    // The child gets only this environment; the marker lets a later run find converters that
    // outlived this one.
    child.env = {"HOME=" + work.string(), "TMPDIR=" + work.string(), "PATH=/usr/local/bin:/usr/bin:/bin",
                 "LANG=C.UTF-8", marker_};
    child.memoryBytes = o.officeMemoryBytes;
    std::string why;
    pid_t pid;
    {
        // Spawning under the lock after checking stop_ means every started child is in children_
        // before the destructor can kill, or none is started.
        std::lock_guard<std::mutex> lock(mutex_);
        if (stop_) return kJobFailed;
        pid = SpawnOffline(child, &why);
        if (pid > 0) children_.insert(pid);
    }
    if (pid < 0) {
        std::fprintf(stderr, "vemra-webservice: office converter not started: %s\n", why.c_str());
        fs::remove_all(work, ec);
        return kJobFailed;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(o.convertTimeoutSeconds);
    bool timedOut = false;
    for (;;) {
        // Seen, not reaped: the group id stays reserved until the stragglers below are gone.
        siginfo_t info{};
        // WNOWAIT leaves the exited child unreaped, so its pid, which is also its group id, cannot
        // be reused before the group kill below.
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid)
            break;
        bool stopping;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping = stop_ || cancelled_.count(jobId) != 0;
        }
        // Cancellation and stopping take the same path as a time-out. They are noticed within one
        // 100 ms poll, so a cancelled job still reports kJobCancelled through Convert.
        if (stopping || std::chrono::steady_clock::now() > deadline) {
            timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(-pid, SIGKILL);  // on time-out the converter, else whatever it left running in its group
    // The blocking waitpid reaps the child, whether it exited or was just killed.
    int status = 0;
    ::waitpid(pid, &status, 0);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        children_.erase(pid);
    }
    int value = kJobFailed;
    fs::path produced = work / "out" / "document.pdf";
    if (timedOut) {
        value = kJobTimedOut;
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && StartsWithPdf(produced) &&
               SyncFile(produced)) {
        // A result is accepted only after a zero exit, a "%PDF-" header and a sync of its content.
        // The folder sync then keeps the rename itself across a crash; otherwise the value stays
        // kJobFailed.
        fs::rename(produced, target, ec);
        if (!ec) SyncFolder(fs::path(target).parent_path());
        value = ec ? kJobFailed : kJobSucceeded;
    }
    fs::remove_all(work, ec);
    return value;
}

}  // namespace vemra::webservice
