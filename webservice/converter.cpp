#include "converter.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "pdf_maker.h"
#include "service_internal.h"

extern char** environ;

namespace vemra::webservice {

namespace {

bool IsExecutable(const std::string& path) { return !path.empty() && ::access(path.c_str(), X_OK) == 0; }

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

bool ReadAll(const fs::path& path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    *out = s.str();
    return static_cast<bool>(in) || in.eof();
}

bool WriteAll(const fs::path& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out);
}

bool IsOneOf(const std::string& ext, std::initializer_list<const char*> list) {
    for (const char* e : list)
        if (ext == e) return true;
    return false;
}

}  // namespace

bool Converter::TypeFits(int type, const std::string& ext) {
    switch (type) {
        case 16: return IsOneOf(ext, {"png", "jpg", "jpeg", "jpe", "bmp", "gif", "tif", "tiff"});
        case 12: return IsOneOf(ext, {"doc", "docx", "txt", "log"});
        case 13: return IsOneOf(ext, {"xls", "xlsx"});
        case 14: return IsOneOf(ext, {"ppt", "pptx"});
        default: return false;
    }
}

Converter::Converter(Service& service) : service_(service) {
    const std::string& configured = service_.options().soffice;
    office_ = configured.empty() ? FindOnPath("soffice") : (IsExecutable(configured) ? configured : std::string());
    // Jobs interrupted by a restart run again.
    {
        auto lock = service_.db().Lock();
        auto st = service_.db().Query("SELECT id FROM convert_jobs WHERE state<>'FINISH' ORDER BY created");
        while (st.Step()) queue_.push_back(st.Text(0));
    }
    worker_ = std::thread([this] { Run(); });
}

Converter::~Converter() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    cv_.notify_all();
    if (int pid = childPid_.load()) ::kill(-pid, SIGKILL);
    if (worker_.joinable()) worker_.join();
}

void Converter::Submit(const std::string& jobId) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(jobId);
    }
    cv_.notify_one();
}

void Converter::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.clear();
}

void Converter::Run() {
    for (;;) {
        std::string job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (stop_) return;
            job = queue_.front();
            queue_.pop_front();
        }
        Convert(job);
    }
}

void Converter::Convert(const std::string& jobId) {
    Db& db = service_.db();
    std::string docFile, ext;
    int type = 0;
    {
        auto lock = db.Lock();
        auto st = db.Query("SELECT d.file, d.ext, j.type FROM convert_jobs j JOIN convert_docs d ON d.id=j.doc_id "
                           "WHERE j.id=?1 AND j.state<>'FINISH'",
                           jobId);
        if (!st.Step()) return;
        docFile = st.Text(0);
        ext = st.Text(1);
        type = static_cast<int>(st.Int(2));
        db.Run("UPDATE convert_jobs SET state='CONVERTING' WHERE id=?1", jobId);
    }
    fs::path data(service_.options().dataDir);
    std::string result = "convert/" + jobId + ".pdf";
    int value = kJobFailed;
    bool direct = type == 16 ? IsOneOf(ext, {"png", "jpg", "jpeg", "jpe", "bmp"}) : IsOneOf(ext, {"txt", "log"});
    if (direct) {
        std::string bytes;
        if (ReadAll(data / docFile, &bytes)) {
            auto pdf = type == 16 ? ImageToPdf(bytes) : TextToPdf(bytes);
            if (pdf && WriteAll(data / result, *pdf)) value = kJobSucceeded;
        }
    } else if (office_.empty()) {
        value = kJobNoConverter;
    } else {
        value = ConvertWithOffice(jobId, (data / docFile).string(), ext, (data / result).string());
    }
    auto lock = db.Lock();
    db.Run("UPDATE convert_jobs SET state='FINISH', value=?2, result=?3, finished=?4 WHERE id=?1", jobId, value,
           value == kJobSucceeded ? result : std::string(), NowSeconds());
}

int Converter::ConvertWithOffice(const std::string& jobId, const std::string& source, const std::string& ext,
                                 const std::string& target) {
    fs::path work = service_.Dir("tmp") / ("job-" + jobId);
    std::error_code ec;
    fs::remove_all(work, ec);
    fs::create_directories(work / "profile", ec);
    fs::create_directories(work / "out", ec);
    fs::path input = work / ("document." + ext);
    fs::copy_file(source, input, fs::copy_options::overwrite_existing, ec);
    if (ec) return kJobFailed;

    std::vector<std::string> args = {office_,
                                     "-env:UserInstallation=file://" + (work / "profile").string(),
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
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText = {"HOME=" + work.string(), "TMPDIR=" + work.string(),
                                        "PATH=/usr/local/bin:/usr/bin:/bin", "LANG=C.UTF-8"};
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, office_.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        fs::remove_all(work, ec);
        return kJobNoConverter;
    }
    childPid_ = pid;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(service_.options().convertTimeoutSeconds);
    int status = 0;
    bool timedOut = false;
    for (;;) {
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        bool stopping;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping = stop_;
        }
        if (stopping || std::chrono::steady_clock::now() > deadline) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    childPid_ = 0;
    int value = kJobFailed;
    fs::path produced = work / "out" / "document.pdf";
    if (timedOut) {
        value = kJobTimedOut;
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && fs::exists(produced)) {
        fs::rename(produced, target, ec);
        if (ec) {
            fs::copy_file(produced, target, fs::copy_options::overwrite_existing, ec);
        }
        value = ec ? kJobFailed : kJobSucceeded;
    }
    fs::remove_all(work, ec);
    return value;
}

}  // namespace vemra::webservice
