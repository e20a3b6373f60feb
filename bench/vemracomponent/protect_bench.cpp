// Timing tool for the protection of a large document: generates a PDF of about 100 MB with 1,000
// pages (a photo-like JPEG on each page), then times, side by side on the same file,
//   qpdf --encrypt (AES-128 with permissions), the reference;
//   the component's protection with AES-128 and permissions only;
//   the component's protection with a text watermark on every page as well;
// and reports wall time, the ratio to qpdf, and peak memory (of a child process per run) against
// the file size. Goals: encryption within 1.3x of qpdf, with watermark within 2x, peak memory
// under 2x the file size.
//
// Usage: vemracomponent_protect_bench [work folder] [pages] [kilobytes per page] [keep]
// ("keep" leaves the generated and written files in the work folder).
#include <dlfcn.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/vemra_component_api.h"
#include "platform/text.h"

extern char** environ;

namespace {

struct Measure {
    double seconds = 0;
    long peakKb = 0;
    int status = -1;
};

// A noisy JPEG of roughly the asked size, so each page carries data qpdf cannot shrink.
std::string MakeJpeg(int kilobytes) {
    int side = 64;
    std::mt19937 random(42);
    std::string best;
    for (;;) {
        GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, side, side);
        guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
        int stride = gdk_pixbuf_get_rowstride(pixbuf);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side * 3; ++x) pixels[y * stride + x] = static_cast<guchar>(random());
        gchar* buffer = nullptr;
        gsize size = 0;
        gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "jpeg", nullptr, "quality", "90", nullptr);
        g_object_unref(pixbuf);
        best.assign(buffer, size);
        g_free(buffer);
        if (static_cast<int>(size) >= kilobytes * 1024 || side > 4000) return best;
        side = side * 21 / 20 + 1;
    }
}

int JpegSide(const std::string& jpeg) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(jpeg.data()), jpeg.size(), nullptr);
    gdk_pixbuf_loader_close(loader, nullptr);
    int side = gdk_pixbuf_get_width(gdk_pixbuf_loader_get_pixbuf(loader));
    g_object_unref(loader);
    return side;
}

void WriteBigPdf(const std::string& path, int pages, int kilobytesPerPage) {
    std::string jpeg = MakeJpeg(kilobytesPerPage);
    int side = JpegSide(jpeg);
    std::ofstream out(path, std::ios::binary);
    std::vector<size_t> offsets;
    size_t written = 0;
    auto put = [&](const std::string& text) {
        out.write(text.data(), text.size());
        written += text.size();
    };
    auto object = [&](int number, const std::string& body) {
        if (offsets.size() < static_cast<size_t>(number)) offsets.resize(number);
        offsets[number - 1] = written;
        put(std::to_string(number) + " 0 obj\n" + body + "\nendobj\n");
    };
    put("%PDF-1.5\n%\xE2\xE3\xCF\xD3\n");
    std::string kids;
    for (int i = 0; i < pages; ++i) kids += std::to_string(4 + 3 * i) + " 0 R ";
    object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    object(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (int i = 0; i < pages; ++i) {
        int page = 4 + 3 * i, content = page + 1, image = page + 2;
        object(page,
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> "
               "/XObject << /Im1 " +
                   std::to_string(image) + " 0 R >> >> /Contents " + std::to_string(content) + " 0 R >>");
        std::string text = "q 495 0 0 495 50 200 cm /Im1 Do Q BT /F1 18 Tf 50 760 Td (Page " +
                           std::to_string(i + 1) + ") Tj ET";
        object(content, "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream");
        object(image, "<< /Type /XObject /Subtype /Image /Width " + std::to_string(side) + " /Height " +
                          std::to_string(side) +
                          " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode "
                          "/Length " +
                          std::to_string(jpeg.size()) + " >>\nstream\n" + jpeg + "\nendstream");
    }
    size_t xref = written;
    put("xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n");
    for (size_t offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        put(line);
    }
    put("trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
        std::to_string(xref) + "\n%%EOF\n");
}

Measure Finish(pid_t pid, std::chrono::steady_clock::time_point start) {
    Measure m;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.peakKb = usage.ru_maxrss;
    m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return m;
}

Measure RunQpdf(const std::string& in, const std::string& out) {
    std::vector<std::string> args = {"qpdf",        "--encrypt",    "reader", "owner", "128",
                                     "--use-aes=y", "--assemble=n", "--",     in,      out};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "qpdf", nullptr, nullptr, argv.data(), environ) != 0) return {};
    return Finish(pid, start);
}

// Runs one protection in a child process, so its peak memory is its own.
Measure RunProtect(VemraPDFComponentCreateFn factory, const std::string& in, const std::string& out,
                   bool watermark) {
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        IPDFComponent* pdf = factory();
        int code = pdf->Open(platform::Utf8ToWide(in).c_str(), L"");
        if (code == 0) {
            ProtectSettingEx r;
            r.bAES = true;
            r.keyBytes = 16;
            r.nPermisson = -1028;
            r.wsUserPassword = L"reader";
            r.wsOwnerPassword = L"owner";
            if (watermark) {
                r.bWaterMark = true;
                r.waterMarkSetting.bTextOn = true;
                r.waterMark.content = L"机密 CONFIDENTIAL";
                r.waterMark.fFontSize = 40;
                r.waterMark.fRotation = 45;
                r.waterMark.fOpcity = 0.3f;
                r.waterMark.nHorizAlign = r.waterMark.nVertAlign = 1;
                r.waterMark.startPage = 0;
                r.waterMark.endPage = -1;
                r.waterMark.bOnTop = true;
            }
            code = pdf->Protect(&r, platform::Utf8ToWide(out).c_str(), nullptr, nullptr);
        }
        pdf->Release();
        _exit(code == 0 ? 0 : 1);
    }
    return Finish(pid, start);
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path folder =
        argc > 1 ? argv[1] : std::filesystem::temp_directory_path() / "vemra-protect-bench";
    int pages = argc > 2 ? std::atoi(argv[2]) : 1000;
    int kilobytes = argc > 3 ? std::atoi(argv[3]) : 100;
    std::filesystem::create_directories(folder);
    void* library = dlopen(VEMRA_BIN_DIR "/VemraComponent.so", RTLD_NOW);
    if (library == nullptr) {
        std::fprintf(stderr, "cannot load the component: %s\n", dlerror());
        return 1;
    }
    auto factory = reinterpret_cast<VemraPDFComponentCreateFn>(dlsym(library, VEMRA_PDF_COMPONENT_CREATE));
    std::string in = (folder / "big.pdf").string();
    WriteBigPdf(in, pages, kilobytes);
    double sizeMb = std::filesystem::file_size(in) / 1048576.0;
    std::printf("input: %d pages, %.1f MB\n", pages, sizeMb);

    Measure qpdf = RunQpdf(in, (folder / "qpdf.pdf").string());
    Measure enc = RunProtect(factory, in, (folder / "enc.pdf").string(), false);
    Measure wm = RunProtect(factory, in, (folder / "wm.pdf").string(), true);
    std::printf("%-28s %9s %9s %11s %9s %s\n", "run", "seconds", "x qpdf", "peak MB", "x size", "status");
    auto row = [&](const char* name, const Measure& m) {
        std::printf("%-28s %9.2f %9.2f %11.1f %9.2f %d\n", name, m.seconds, m.seconds / qpdf.seconds,
                    m.peakKb / 1024.0, m.peakKb / 1024.0 / sizeMb, m.status);
    };
    row("qpdf --encrypt AES-128", qpdf);
    row("protect AES-128", enc);
    row("protect AES-128 + watermark", wm);
    bool keep = argc > 4 && std::string(argv[4]) == "keep";
    if (!keep)
        for (const char* name : {"big.pdf", "qpdf.pdf", "enc.pdf", "wm.pdf"})
            std::filesystem::remove(folder / name);
    return qpdf.status == 0 && enc.status == 0 && wm.status == 0 ? 0 : 1;
}
