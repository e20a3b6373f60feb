// Output files appear only when complete: an unnamed file linked into place, or where a file
// system refuses unnamed files, a hidden temporary renamed into place, with temporaries that a
// killed write left behind (no live writer holds them) removed before the next write.
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "components/contract/protect_records.h"
#include "components/vemracomponent/component_codes.h"
#include "components/vemracomponent/component_util.h"
#include "tests/components/vemracomponent/component_fixture.h"

namespace component_test {
namespace {

using namespace vemra_component;

class AtomicOutputTest : public ComponentTest {
protected:
    void SetUp() override {
        ComponentTest::SetUp();
        std::filesystem::create_directories(Path("out"));
    }
    void Age(const std::string& rel, long seconds) {
        timeval times[2];
        gettimeofday(&times[0], nullptr);
        times[0].tv_sec -= seconds;
        times[1] = times[0];
        ASSERT_EQ(utimes(Path(rel).c_str(), times), 0);
    }
};

TEST_F(AtomicOutputTest, NothingShowsUntilCommitAndNothingStaysWithout) {
    for (AtomicOutput::Kind kind : {AtomicOutput::Kind::kUnnamedIfPossible, AtomicOutput::Kind::kNamed}) {
        SCOPED_TRACE(kind == AtomicOutput::Kind::kNamed ? "named" : "unnamed");
        Write("out/doc.pdf", "old");
        {
            AtomicOutput out;
            ASSERT_TRUE(out.Begin(Path("out/doc.pdf"), kind).ok());
            out.Write("new", 3);
            // A named temporary is hidden beside the target; the target is untouched.
            std::vector<std::string> during = FolderEntries(Path("out"));
            EXPECT_EQ(during.size(), kind == AtomicOutput::Kind::kNamed ? 2u : 1u);
            EXPECT_EQ(Read("out/doc.pdf"), "old");
        }
        EXPECT_EQ(FolderEntries(Path("out")), std::vector<std::string>{"doc.pdf"});
        EXPECT_EQ(Read("out/doc.pdf"), "old");

        AtomicOutput out;
        ASSERT_TRUE(out.Begin(Path("out/doc.pdf"), kind).ok());
        out.Write("new", 3);
        ASSERT_TRUE(out.Commit().ok());
        EXPECT_EQ(FolderEntries(Path("out")), std::vector<std::string>{"doc.pdf"});
        EXPECT_EQ(Read("out/doc.pdf"), "new");
        std::filesystem::remove(Path("out/doc.pdf"));
    }
}

// Temporaries of a killed write used to stay for a day; now only one a live writer holds stays.
TEST_F(AtomicOutputTest, TemporariesNoWriterHoldsAreRemovedBeforeWriting) {
    struct Case {
        const char* name;
        long age;
        bool removed;
    } cases[] = {
        {".report.pdf.vemra-Ab12Cd", 2 * 86400, true},
        {".other.pdf.vemra-000000", 5, true},           // left a moment ago
        {"report.pdf.vemra-Ab12Cd", 2 * 86400, false},  // not hidden: not ours
        {".report.pdf.vemra-Ab12", 2 * 86400, false},
        {".notes.txt", 2 * 86400, false},
    };
    for (const Case& c : cases) {
        Write(std::string("out/") + c.name, "left behind");
        Age(std::string("out/") + c.name, c.age);
    }
    // An empty file of this instant may be a writer's that has not taken its lock yet.
    Write("out/.fresh.pdf.vemra-Qr56St", "");
    // A write under way in this folder, under its hidden name.
    AtomicOutput live;
    ASSERT_TRUE(live.Begin(Path("out/live.pdf"), AtomicOutput::Kind::kNamed).ok());
    live.Write("half", 4);
    std::vector<std::string> before = FolderEntries(Path("out"));

    IPDFComponent* pdf = NewPdf();
    Write("doc.pdf", MakePdf({.pages = 1}));
    ASSERT_EQ(pdf->Open(WPath("doc.pdf").c_str(), L""), kOk);
    ASSERT_EQ(pdf->SaveAs(WPath("out/copy.pdf").c_str(), 0), kOk);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Exists(std::string("out/") + c.name), !c.removed);
    }
    EXPECT_TRUE(Exists("out/.fresh.pdf.vemra-Qr56St"));
    EXPECT_TRUE(Exists("out/copy.pdf"));
    // The live write's temporary is still there, and the write completes.
    for (const std::string& name : before) {
        if (name.rfind(".live.pdf.vemra-", 0) != 0) continue;
        EXPECT_TRUE(Exists("out/" + name)) << name;
    }
    ASSERT_TRUE(live.Commit().ok());
    EXPECT_EQ(Read("out/live.pdf"), "half");
}

// The disk of the writes below: it takes gRoom more bytes, then refuses with gError.
size_t gRoom = 0;
int gError = 0;
ssize_t WriteWithin(int fd, const void* data, size_t size) {
    if (gRoom == 0) {
        errno = gError;
        return -1;
    }
    const ssize_t n = ::write(fd, data, std::min(size, gRoom));
    if (n > 0) gRoom -= static_cast<size_t>(n);
    return n;
}

// A full disk and a refused write were both kWriteFailed, so the program guessed which from the
// free space, and named the rights when the output was bigger than the source.
TEST_F(AtomicOutputTest, AFailedWriteSaysWhetherTheDiskWasFullAndLeavesNothing) {
    struct Case {
        const char* name;
        int error;
        std::int32_t code;
    } cases[] = {
        {"no space", ENOSPC, kDiskFull},
        {"quota used up", EDQUOT, kDiskFull},
        {"input/output error", EIO, kWriteFailed},
        {"file too large", EFBIG, kWriteFailed},
    };
    const std::string bytes(300 << 10, 'x');  // several buffers' worth
    AtomicOutput::SetWriteForTest(WriteWithin);
    struct Restore {
        ~Restore() { AtomicOutput::SetWriteForTest(nullptr); }
    } restore;
    for (const Case& c : cases) {
        for (AtomicOutput::Kind kind : {AtomicOutput::Kind::kUnnamedIfPossible, AtomicOutput::Kind::kNamed}) {
            for (bool replacing : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << c.name << (kind == AtomicOutput::Kind::kNamed ? ", named" : "")
                             << (replacing ? ", replacing" : ""));
                if (replacing) Write("out/doc.pdf", "old");
                gRoom = 100 << 10;
                gError = c.error;
                {
                    AtomicOutput out;
                    ASSERT_TRUE(out.Begin(Path("out/doc.pdf"), kind).ok());
                    out.Write(bytes.data(), bytes.size());
                    const Status s = out.Commit();
                    EXPECT_EQ(s.code, c.code) << s.message;
                    EXPECT_NE(s.message.find(std::strerror(c.error)), std::string::npos) << s.message;
                }
                // Not even a named temporary stays; a document it was to replace is untouched.
                EXPECT_EQ(FolderEntries(Path("out")),
                          replacing ? std::vector<std::string>{"doc.pdf"} : std::vector<std::string>{});
                if (replacing) {
                    EXPECT_EQ(Read("out/doc.pdf"), "old");
                }
                std::filesystem::remove(Path("out/doc.pdf"));
            }
        }
    }
}

bool KillAtTwoThirds(int done, int total, void*) {
    if (done * 3 >= total * 2) raise(SIGKILL);
    return true;
}

// A protection killed while it writes (the process gone at once, as by a crash or the task
// manager) used to leave its half-written temporary in the output folder.
TEST_F(AtomicOutputTest, AKilledWriterLeavesNothing) {
    // Forked where it stands, so the child writes into this test's folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    Write("big.pdf", MakePdf({.pages = 40, .padding = 200 * 1024}));  // about 8 MB
    EXPECT_EXIT(
        {
            IPDFComponent* pdf = NewPdf();
            if (pdf->Open(WPath("big.pdf").c_str(), L"") != kOk) std::_Exit(1);
            ProtectSettingEx record;
            record.bAES = true;
            record.nPermisson = -1028;
            pdf->Protect(&record, WPath("out/protected.pdf").c_str(), KillAtTwoThirds, nullptr);
            std::_Exit(2);
        },
        testing::KilledBySignal(SIGKILL), "");
    EXPECT_TRUE(FolderEntries(Path("out")).empty());
}

}  // namespace
}  // namespace component_test

namespace component_test {
namespace {

// Killed after the finished output got its hidden name beside the target it replaces and before
// the rename: the complete temporary stays only until the next write into the folder.
TEST_F(AtomicOutputTest, AKillBetweenNamingAndRenamingLeavesNothingAfterTheNextWrite) {
    GTEST_FLAG_SET(death_test_style, "fast");
    Write("out/doc.pdf", "old");
    EXPECT_EXIT(
        {
            AtomicOutput::SetBeforeRenameHookForTest([] { raise(SIGKILL); });
            AtomicOutput out;
            if (!out.Begin(Path("out/doc.pdf")).ok()) std::_Exit(1);
            out.Write("new", 3);
            (void)out.Commit();
            std::_Exit(2);
        },
        testing::KilledBySignal(SIGKILL), "");
    std::vector<std::string> left = FolderEntries(Path("out"));
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(Read("out/doc.pdf"), "old");
    EXPECT_EQ(Read("out/" + left[0]), "new");  // the hidden name sorts first

    IPDFComponent* pdf = NewPdf();
    Write("src.pdf", MakePdf({.pages = 1}));
    ASSERT_EQ(pdf->Open(WPath("src.pdf").c_str(), L""), kOk);
    ASSERT_EQ(pdf->SaveAs(WPath("out/next.pdf").c_str(), 0), kOk);
    EXPECT_EQ(FolderEntries(Path("out")), (std::vector<std::string>{"doc.pdf", "next.pdf"}));
}

}  // namespace
}  // namespace component_test
