// A disk that fills up while writing: every writer reports kWriteFailed and leaves nothing behind.
// The full disk is simulated with a file size limit on this process (writes beyond it fail with
// EFBIG once SIGXFSZ is ignored).
#include <signal.h>
#include <sys/resource.h>

#include <functional>

#include "components/contract/protect_records.h"
#include "components/contract/vemra_vector.h"
#include "components/vemracomponent/component_codes.h"
#include "tests/components/vemracomponent/component_fixture.h"

namespace component_test {
namespace {

using namespace vemra_component;

// Limits the size of files this process writes for its lifetime.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    sighandler_t previous_ = SIG_DFL;
};

class DiskFullTest : public ComponentTest {};

TEST_F(DiskFullTest, WritersFailCleanly) {
    Write("doc.pdf", MakePdf({.pages = 200}));
    std::filesystem::create_directories(Path("out"));
    IPDFComponent* pdf = NewPdf();
    ASSERT_EQ(pdf->Open(WPath("doc.pdf").c_str(), L""), kOk);
    ProtectSettingEx record;
    record.bAES = true;
    record.nPermisson = -1028;
    std::wstring text(20000, L'字');
    std::vector<std::wstring> images;
    CVemraVector<std::wstring> imageList(&images);
    ASSERT_TRUE(WriteImage(Path("big.bmp"), "bmp", 300, 300, 0x123456));
    images.assign(40, WPath("big.bmp"));

    FileSizeLimit limit(2048);
    struct Case {
        const char* name;
        std::function<std::int32_t()> run;
    } cases[] = {
        {"save as", [&] { return pdf->SaveAs(WPath("out/a.pdf").c_str(), 0); }},
        {"protect", [&] { return pdf->Protect(&record, WPath("out/b.pdf").c_str(), nullptr, nullptr); }},
        {"text to pdf",
         [&] { return convert()->TextToPdf(text.c_str(), WPath("out/c.pdf").c_str(), nullptr, nullptr); }},
        {"images to pdf",
         [&] { return convert()->ImagesToPdf(&imageList, WPath("out/d.pdf").c_str(), nullptr, nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.run(), kWriteFailed);
        EXPECT_TRUE(FolderEntries(Path("out")).empty());
    }
}

}  // namespace
}  // namespace component_test
