// VemraPreviewRenderer: one preview job in a process of its own (preview_wire.h). Reads the job
// from its standard input and the document from descriptor 3, loads the preview module
// (VemraComponentPreview.so) from its own folder, runs the job and writes the reports to its
// standard output. Exits 0 once the result is written, 2 when the job cannot be read, 1 when the
// reports cannot be written.
#include <dlfcn.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "components/vemracomponent/graphics_module.h"
#include "components/vemracomponent/preview_wire.h"

namespace {

using namespace vemra_component;

bool WriteAll(const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(1, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool ReportProgress(int done, int total, void*) {
    (void)WriteAll(ProgressLine(total > 0 ? done * 100 / total : 100));
    return true;  // stopping is the caller's: it ends this process
}

std::string OwnFolder() {
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    std::string path(self, static_cast<size_t>(n));
    return path.substr(0, path.rfind('/') + 1);
}

Status Run(const PreviewJob& job) {
    std::string library = OwnFolder() + "VemraComponentPreview.so";
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto make = handle == nullptr
                    ? nullptr
                    : reinterpret_cast<VemraPreviewModuleFn>(::dlsym(handle, VEMRA_PREVIEW_MODULE));
    IPreviewModule* module = make != nullptr ? make() : nullptr;
    if (module == nullptr) {
        const char* why = ::dlerror();
        return Status::Error(kInternal,
                             "cannot load " + library + ": " + (why != nullptr ? why : "no module"));
    }
    const std::string document = "/proc/self/fd/" + std::to_string(kPreviewDocumentFd);
    Progress progress(ReportProgress, nullptr);
    if (job.kind == PreviewJob::Kind::kWatermark)
        return module->RenderWatermarkPreview(document, job.password, job.page, job.watermark, job.firstPath,
                                              job.width, job.height, progress);
    return module->RenderHeaderFooterPreview(document, job.password, job.page, job.headerFooter, job.text,
                                             job.firstPath, job.secondPath, job.width, job.height, progress);
}

}  // namespace

int main() {
    // Ends with the thread that started it, should that end first.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::string bytes;
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return 2;
        if (n == 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    PreviewJob job;
    if (!DecodePreviewJob(bytes, &job)) return 2;
    return WriteAll(ResultLine(Run(job))) ? 0 : 1;
}
