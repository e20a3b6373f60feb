// Loading the drawing modules beside this library, running the preview renderer, and the
// conversion and utility components, which forward to the graphics module.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "components/vemracomponent/graphics_module.h"
#include "components/vemracomponent/text_wire.h"
#include "platform/debug.h"

extern char** environ;

namespace vemra_component {

namespace {

constexpr const char* kFontconfig = "libfontconfig.so.1";

// Held while a module library loads and while the text module runs: a text job finds out whether
// fontconfig is in use only if no module brings it in meanwhile.
std::mutex& ModuleLock() {
    static std::mutex lock;
    return lock;
}

std::string SiblingPath(const char* file) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&GraphicsModule), &info) == 0 || info.dli_fname == nullptr)
        return file;
    std::string self = info.dli_fname;
    size_t slash = self.rfind('/');
    return (slash == std::string::npos ? std::string() : self.substr(0, slash + 1)) + file;
}

// Loads a module library beside this one and calls its export; never closed (the GLib-based
// libraries it brings register types that must stay). A failure is not remembered: the next
// call tries again.
template <typename Module>
Module* LoadModule(const char* file, const char* symbol, std::string* error) {
    std::string path = SiblingPath(file);
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto make = handle == nullptr ? nullptr : reinterpret_cast<Module* (*)()>(dlsym(handle, symbol));
    Module* module = make != nullptr ? make() : nullptr;
    if (module == nullptr && error != nullptr) {
        const char* why = dlerror();
        *error = "cannot load " + path + ": " + (why != nullptr ? why : "no module");
    }
    return module;
}

// The interfaces are handed out before the module is needed: creating them loads nothing.
class ConvertForwarder final : public IConvertComponent {
public:
    std::int32_t ImagesToPdf(IVemraVector<std::wstring>* imagePaths, const wchar_t* outPdf,
                             VemraProgressCallback callback, void* user) override {
        IGraphicsModule* module = GraphicsModule(nullptr);
        return module == nullptr ? kInternal
                                 : module->Convert()->ImagesToPdf(imagePaths, outPdf, callback, user);
    }
    std::int32_t TextToPdf(const wchar_t* text, const wchar_t* outPdf, VemraProgressCallback callback,
                           void* user) override {
        IGraphicsModule* module = GraphicsModule(nullptr);
        return module == nullptr ? kInternal : module->Convert()->TextToPdf(text, outPdf, callback, user);
    }
};

class UtilForwarder final : public IUtilComponent {
public:
    std::int32_t GetFontList(IVemraVector<std::wstring>* fonts) override {
        IGraphicsModule* module = GraphicsModule(nullptr);
        return module == nullptr ? 0 : module->Util()->GetFontList(fonts);
    }
};

}  // namespace

IGraphicsModule* GraphicsModule(std::string* error) {
    static std::atomic<IGraphicsModule*> module{nullptr};
    if (IGraphicsModule* loaded = module.load(std::memory_order_acquire)) return loaded;
    std::lock_guard<std::mutex> guard(ModuleLock());
    if (module.load() == nullptr)
        module.store(LoadModule<IGraphicsModule>("VemraComponentGraphics.so", VEMRA_GRAPHICS_MODULE, error));
    return module.load();
}

namespace {

// A descriptor of ours moved above the standard ones and 3, so that the renderer's descriptors can
// be set from it whatever number it had (a host may have closed its standard input); -1 when
// `fd` was -1 or could not be moved.
int AboveStandard(int fd) {
    if (fd < 0) return -1;
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    return moved;
}

// The job's bytes in an unnamed file for the renderer's standard input: written whole before it
// starts, so a renderer that dies early can never leave a write of ours waiting or broken.
int JobInput(const std::string& bytes) {
    int fd = AboveStandard(::memfd_create("vemra-preview-job", MFD_CLOEXEC));
    if (fd < 0) return -1;
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Waits for the renderer's end, killing it first when `kill` or once past `deadline`; false when
// it did not exit normally. A host that reaps its children itself leaves no status: true then.
bool EndRenderer(pid_t pid, bool kill, std::chrono::steady_clock::time_point deadline) {
    int status = 0;
    pid_t waited = 0;
    while (!kill) {
        waited = ::waitpid(pid, &status, WNOHANG);
        if (waited < 0 && errno == EINTR) continue;
        if (waited != 0) return waited != pid || (WIFEXITED(status) && WEXITSTATUS(status) == 0);
        kill = std::chrono::steady_clock::now() >= deadline;
        if (!kill) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::kill(pid, SIGKILL);
    do {
        waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    return false;
}

}  // namespace

namespace {

// A picture the renderer is to write, as the path was before it started.
struct PictureBefore {
    std::string path;
    bool existed = false;
    dev_t device = 0;
    ino_t inode = 0;
};

PictureBefore Before(const std::string& path) {
    PictureBefore before{path};
    struct stat info {};
    if (!path.empty() && ::stat(path.c_str(), &info) == 0) {
        before.existed = true;
        before.device = info.st_dev;
        before.inode = info.st_ino;
    }
    return before;
}

// A job that did not succeed leaves no picture: what the renderer wrote before it was stopped or
// failed goes (the header strip, written before the footer's drawing ran past the limit). A file
// that was there before and was not replaced stays.
void RemoveWritten(const std::vector<PictureBefore>& pictures) {
    for (const PictureBefore& before : pictures) {
        struct stat info {};
        if (before.path.empty() || ::stat(before.path.c_str(), &info) != 0) continue;
        if (!before.existed || info.st_dev != before.device || info.st_ino != before.inode)
            ::unlink(before.path.c_str());
    }
}

// The renderer is a process of its own because a page cannot be stopped from outside while poppler
// draws it: its drawing loop takes an abort check, but the glib interface passes none, and cairo
// has none. A thread left behind at the limit would go on drawing with its memory held; a process
// is killed at the limit, the system takes back everything it held, and nothing of it is left
// running. The program's own process then never loads poppler either. Starting the renderer costs
// some tens of milliseconds per preview.
Status RenderPreviewInRenderer(int documentFd, const PreviewJob& job,
                               std::chrono::steady_clock::time_point deadline, Progress& progress) {
    using Clock = std::chrono::steady_clock;
    const std::string path = SiblingPath(kPreviewRendererFile);
    if (::access(path.c_str(), X_OK) != 0) return Status::Error(kInternal, "no " + path);
    int input = JobInput(EncodePreviewJob(job));
    int document = AboveStandard(::fcntl(documentFd, F_DUPFD_CLOEXEC, 0));
    int reports[2] = {-1, -1};
    if (::pipe2(reports, O_CLOEXEC) == 0) reports[1] = AboveStandard(reports[1]);
    auto closeAll = [&] {
        for (int fd : {input, document, reports[0], reports[1]})
            if (fd >= 0) ::close(fd);
    };
    if (input < 0 || document < 0 || reports[0] < 0 || reports[1] < 0) {
        closeAll();
        return Status::Error(kInternal,
                             std::string("cannot start the preview renderer: ") + std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, 0);
    posix_spawn_file_actions_adddup2(&actions, reports[1], 1);
    posix_spawn_file_actions_adddup2(&actions, document, kPreviewDocumentFd);
    std::string file = path;
    char* argv[] = {file.data(), nullptr};
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input);
    ::close(document);
    ::close(reports[1]);
    if (spawned != 0) {
        ::close(reports[0]);
        return Status::Error(kInternal, "cannot start " + path + ": " + std::strerror(spawned));
    }

    // Its reports until it closes its output. Meanwhile the caller is asked now and then whether
    // the preview is still wanted, so that a cancelled preview stops at once.
    constexpr int kAskEveryMs = 100;
    PreviewReports got;
    Status stopped;
    char buffer[4096];
    for (;;) {
        long long left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            stopped = Status::Error(kTimedOut, "the preview took longer than its time limit");
            break;
        }
        pollfd p{reports[0], POLLIN, 0};
        int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, kAskEveryMs)));
        if (ready < 0 && errno != EINTR) {
            stopped =
                Status::Error(kInternal, std::string("waiting for the renderer: ") + std::strerror(errno));
            break;
        }
        if (ready > 0) {
            ssize_t n = ::read(reports[0], buffer, sizeof buffer);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) break;
            bool wanted = true;
            got.Add(buffer, static_cast<size_t>(n), [&](int percent) {
                wanted = wanted && progress.Report(std::clamp(percent, 0, 100), 100);
            });
            if (!wanted) {
                stopped = Status::Error(kCancelled, "cancelled");
                break;
            }
        } else if (!progress.StillWanted()) {
            stopped = Status::Error(kCancelled, "cancelled");
            break;
        }
    }
    ::close(reports[0]);
    if (!stopped.ok()) {
        EndRenderer(pid, true, deadline);
        return stopped;
    }
    // The output closes as the renderer exits, which then follows at once.
    bool exited = EndRenderer(pid, false, deadline);
    if (got.HasResult()) return got.result();
    return Status::Error(kRenderFailed, exited ? "the preview renderer gave no result"
                                               : "the preview renderer ended without a result");
}

}  // namespace

Status RenderPreview(int documentFd, const PreviewJob& job, std::chrono::steady_clock::time_point deadline,
                     Progress& progress) {
    std::vector<PictureBefore> pictures{Before(job.firstPath), Before(job.secondPath)};
    Status s = RenderPreviewInRenderer(documentFd, job, deadline, progress);
    if (!s.ok()) RemoveWritten(pictures);
    return s;
}

namespace {

// Shaping an overlay's texts takes milliseconds, and a first run that builds fontconfig's caches
// seconds: a shaper that has not answered by then hangs, and is ended.
constexpr std::chrono::seconds kShaperLimit{30};

// Shapes the texts in the text shaper, a process of its own: what HarfBuzz brings into a
// process (GLib, which stays loaded once loaded) and fontconfig's caches never enter this one.
// Its answer is taken only when it is whole and fits what was asked: a shaper gone wrong would
// otherwise have the document written with wrong or missing glyphs and the job succeed. False
// with the reason in *why when there is no such answer (missing, killed, hung, flooding its
// output, a wrong answer, a text it cannot take as an argument), with the shaper ended; the
// caller then shapes here.
bool ShapeInHelper(const std::vector<TextRequest>& requests, Status* status, ShapedTexts* out, bool* drawable,
                   std::string* why) {
    const char* standIn = std::getenv(kTextShaperVariable);
    std::string path = standIn != nullptr && *standIn != 0 ? standIn : SiblingPath(kTextShaperFile);
    if (::access(path.c_str(), X_OK) != 0) {
        *why = "is not there";
        return false;
    }
    std::vector<std::string> args{path};
    for (const TextRequest& r : requests) {
        // An argument ends at its first zero byte: such a text is shaped here.
        if (r.family.find('\0') != std::string::npos || r.text.find('\0') != std::string::npos) {
            *why = "cannot take a text with a zero character";
            return false;
        }
        args.push_back(r.family);
        args.push_back(r.text);
    }
    std::string bytes;
    if (!RunForOutput(args, kShaperLimit, ShapedAnswerLimit(requests), &bytes, why)) return false;
    Status answer;
    ShapedTexts shaped;
    bool shapedDrawable = false;
    if (!DecodeShaped(bytes, &answer, &shaped, &shapedDrawable)) {
        *why = "gave an answer that cannot be read";
        return false;
    }
    std::string wrong;
    if (!CheckShaped(requests, answer, shaped, shapedDrawable, &wrong)) {
        *why = "gave a wrong answer (" + wrong + ")";
        return false;
    }
    *status = std::move(answer);
    *out = std::move(shaped);
    *drawable = shapedDrawable;
    return true;
}

}  // namespace

Status ShapeWithTextModule(const std::vector<TextRequest>& requests, ShapedTexts* out, bool* drawable) {
    Status answer;
    std::string why;
    if (ShapeInHelper(requests, &answer, out, drawable, &why)) return answer;
    platform::OutputDebugStringA(std::string("VemraComponent: warning: ") + kTextShaperFile + " " + why +
                                 "; shaping in this process\n");
    std::lock_guard<std::mutex> guard(ModuleLock());
    // Whether something else in the process uses fontconfig (the other modules, a toolkit); if
    // not, its state goes with the text module.
    void* resident = dlopen(kFontconfig, RTLD_LAZY | RTLD_NOLOAD);
    if (resident != nullptr) dlclose(resident);
    std::string path = SiblingPath("VemraComponentText.so");
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto make =
        handle == nullptr ? nullptr : reinterpret_cast<VemraTextModuleFn>(dlsym(handle, VEMRA_TEXT_MODULE));
    ITextModule* module = make != nullptr ? make() : nullptr;
    if (module == nullptr) {
        const char* why = dlerror();
        if (handle != nullptr) dlclose(handle);
        return Status::Error(kInternal, "cannot load " + path + ": " + (why != nullptr ? why : "no module"));
    }
    Status s = module->ShapeTexts(requests, out, drawable);
    if (resident == nullptr) module->ReleaseFontConfiguration();
    dlclose(handle);
    return s;
}

}  // namespace vemra_component

// The forwarders hold nothing of their own, so every call hands out the library's one instance:
// the interfaces have no release, and nothing is allocated that a caller would have to give back.
VEMRA_COMPONENT_EXPORT IConvertComponent* VemraConvertComponentCreate() {
    static vemra_component::ConvertForwarder instance;
    return &instance;
}

VEMRA_COMPONENT_EXPORT IUtilComponent* VemraUtilComponentCreate() {
    static vemra_component::UtilForwarder instance;
    return &instance;
}
