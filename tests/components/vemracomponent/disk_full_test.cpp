// Writes the disk refuses part way: every writer reports what the write said and leaves nothing
// behind. A disk that fills up (ENOSPC) gives kDiskFull; it is a small tmpfs, where the test may
// mount one (else those tests skip; atomic_output_test drives the same codes through a seam). A
// file size limit on this process (writes beyond it fail with EFBIG once SIGXFSZ is ignored) and a
// read-only folder give kWriteFailed.
#include <signal.h>
#include <sys/resource.h>

#include <functional>

#include "components/contract/protect_records.h"
#include "components/contract/vemra_vector.h"
#include "components/vemracomponent/component_codes.h"
#include "tests/components/vemracomponent/component_fixture.h"
#include "tests/support/full_disk.h"
#include "tests/support/noise_image.h"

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

class DiskFullTest : public ComponentTest {
protected:
    void SetUp() override {
        ComponentTest::SetUp();
        Write("doc.pdf", MakePdf({.pages = 200}));
        pdf_ = NewPdf();
        ASSERT_EQ(pdf_->Open(WPath("doc.pdf").c_str(), L""), kOk);
        record_.bAES = true;
        record_.nPermisson = -1028;
        ASSERT_TRUE(WriteImage(Path("big.bmp"), "bmp", 300, 300, 0x123456));
        images_.assign(40, WPath("big.bmp"));
    }

    // Every writer into the folder gives `code` and leaves the folder as it was.
    void ExpectEveryWriterFails(const std::string& folder, std::int32_t code) {
        const std::vector<std::string> before = FolderEntries(Path(folder));
        const std::wstring text(20000, L'字');
        CVemraVector<std::wstring> imageList(&images_);
        auto out = [&](const char* name) { return WPath(folder + "/" + name); };
        struct Case {
            const char* name;
            std::function<std::int32_t()> run;
        } cases[] = {
            {"save as", [&] { return pdf_->SaveAs(out("a.pdf").c_str(), 0); }},
            {"protect", [&] { return pdf_->Protect(&record_, out("b.pdf").c_str(), nullptr, nullptr); }},
            {"text to pdf",
             [&] { return convert()->TextToPdf(text.c_str(), out("c.pdf").c_str(), nullptr, nullptr); }},
            {"images to pdf",
             [&] { return convert()->ImagesToPdf(&imageList, out("d.pdf").c_str(), nullptr, nullptr); }},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(c.run(), code);
            EXPECT_EQ(FolderEntries(Path(folder)), before);
        }
    }

    IPDFComponent* pdf_ = nullptr;
    ProtectSettingEx record_;
    std::vector<std::wstring> images_;
};

TEST_F(DiskFullTest, WritesBeyondTheFileSizeLimitFailCleanly) {
    std::filesystem::create_directories(Path("out"));
    FileSizeLimit limit(2048);
    ExpectEveryWriterFails("out", kWriteFailed);
}

// A full disk read as a refused folder when the output was bigger than the source and the disk
// still had more room than the source: the program guessed from the free space.
TEST_F(DiskFullTest, AFullDiskIsReportedAsSuchAndNothingIsLeft) {
    testing_support::FullDisk disk(Path("full"), "size=4m");
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    // A small document with a picture no compression shrinks: its output is about 3 MB.
    Write("small.pdf", MakePdf({.pages = 2}));
    Write("noise.bmp", testing_support::NoiseBmp(1000, 1000));
    IPDFComponent* small = NewPdf();
    ASSERT_EQ(small->Open(WPath("small.pdf").c_str(), L""), kOk);
    ProtectSettingEx r = record_;
    r.bWaterMark = true;
    r.waterMarkSetting.bImageOn = true;
    r.waterMark.wsImgPath = WPath("noise.bmp");
    r.waterMark.fImgScale = -0.5f;
    r.waterMark.fImgOpcity = 0.5f;
    r.waterMark.nImgStartPage = 0;
    r.waterMark.nImgEndPage = -1;
    // Room for the source many times over, not for the output.
    disk.Fill(1536 << 10);
    ASSERT_GT(disk.FreeBytes(), std::filesystem::file_size(Path("small.pdf")) + (1 << 20));
    EXPECT_EQ(small->Protect(&r, WPath("full/protected.pdf").c_str(), nullptr, nullptr), kDiskFull);
    EXPECT_EQ(FolderEntries(Path("full")), std::vector<std::string>{"filler"});
    // The same output where there is room: it is as big as the test means it to be.
    std::filesystem::create_directories(Path("roomy"));
    ASSERT_EQ(small->Protect(&r, WPath("roomy/protected.pdf").c_str(), nullptr, nullptr), kOk);
    EXPECT_GT(std::filesystem::file_size(Path("roomy/protected.pdf")), disk.FreeBytes());

    disk.Fill();
    ExpectEveryWriterFails("full", kDiskFull);
}

TEST_F(DiskFullTest, AReadOnlyFolderIsARefusedWrite) {
    testing_support::ReadOnlyFolder folder(Path("read-only"));
    if (!folder.refuses()) GTEST_SKIP() << "no read-only folder can be made here";
    ExpectEveryWriterFails("read-only", kWriteFailed);
}

}  // namespace
}  // namespace component_test
