// Attachments as embedded files: added, listed, saved back byte for byte and removed, checked
// with qpdf as well.
#include <cstddef>  // app/vemra_vector.h uses size_t without including it
#include <vector>

#include "components/contract/vemra_vector.h"
#include "components/vemracomponent/component_codes.h"
#include "tests/components/vemracomponent/component_fixture.h"

namespace component_test {
namespace {

using namespace vemra_component;

// Fills size bytes with (i * 131 + 7) % 256, so i = 0, 1, 2 give 7, 138 and 13. Because 131 is
// odd, every run of 256 indices holds each byte value once, zero included. A copy cut short at a
// NUL byte or altered as text therefore fails the byte-for-byte checks.
std::string BinaryBytes(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + 7) % 256);
    return bytes;
}

// Refuses on its first call, so an operation given this callback must stop and report kCancelled.
bool StopAtOnce(int, int, void*) { return false; }

// Keeps every (done, total) pair in call order. Record returns true so the operation goes on.
struct ProgressLog {
    std::vector<std::pair<int, int>> calls;
    static bool Record(int done, int total, void* user) {
        static_cast<ProgressLog*>(user)->calls.push_back({done, total});
        return true;
    }
};

class AttachmentsTest : public ComponentTest {
protected:
    // Every test gets a one-page box.pdf and an AES-256 copy from qpdf (user password boxpw, owner
    // boxowner). The qpdf step is asserted, so no test runs against a missing locked file.
    void SetUp() override {
        ComponentTest::SetUp();
        Write("box.pdf", MakePdf({.pages = 1}));
        ASSERT_EQ(Shell("qpdf --encrypt boxpw boxowner 256 -- " + Quote(Path("box.pdf")) + " " +
                        Quote(Path("box-locked.pdf")))
                      .exitCode,
                  0);
        Write("photo.bin", BinaryBytes(300000));
        // A UTF-8 Chinese first line, so attachment content that is not ASCII is compared too.
        Write("notes.txt", "合同第一稿\nline two\n");
    }

    // Opens a fresh instance, released by TearDown, and collects its attachments through the
    // CVemraVector wrapper. The checks are EXPECT, so on failure the list comes back short or
    // empty and the caller's size assertion reports it.
    std::vector<_tag_attach_file> List(const char* file, const wchar_t* password) {
        std::vector<_tag_attach_file> items;
        IPDFComponent* pdf = NewPdf();
        EXPECT_EQ(pdf->Open(WPath(file).c_str(), password), kOk);
        CVemraVector<_tag_attach_file> vector(&items);
        EXPECT_EQ(pdf->GetAttachments(&vector), kOk);
        return items;
    }
};

// Both attachments are added to the encrypted file, saved over the path that was opened, and then
// read back both through qpdf and through new instances.
TEST_F(AttachmentsTest, RoundTripInAPasswordProtectedContainer) {
    IPDFComponent* pdf = NewPdf();
    ASSERT_EQ(pdf->Open(WPath("box-locked.pdf").c_str(), L"boxpw"), kOk);
    ProgressLog log;
    ASSERT_EQ(pdf->AddAttachment(WPath("photo.bin").c_str(), L"photo.bin", &ProgressLog::Record, &log), kOk);
    ASSERT_EQ(pdf->AddAttachment(WPath("notes.txt").c_str(), L"笔记.txt", nullptr, nullptr), kOk);
    ASSERT_EQ(pdf->SaveAs(WPath("box-locked.pdf").c_str(), 0), kOk);
    ASSERT_EQ(pdf->Close(), kOk);
    ASSERT_FALSE(log.calls.empty());
    // The last report must be 100 of 100, so progress runs to completion.
    EXPECT_EQ(log.calls.back(), std::make_pair(100, 100));

    // Independent view: the container is still encrypted and qpdf sees both embedded files.
    EXPECT_NE(Shell("qpdf --check " + Quote(Path("box-locked.pdf"))).exitCode, 0);
    RunResult listed = Shell("qpdf --password=boxpw --list-attachments " + Quote(Path("box-locked.pdf")));
    EXPECT_NE(listed.out.find("photo.bin"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("笔记.txt"), std::string::npos) << listed.out;
    RunResult shown =
        Shell("qpdf --password=boxpw --show-attachment=photo.bin " + Quote(Path("box-locked.pdf")));
    // Compared with == inside EXPECT_TRUE, so a mismatch does not print 300000 bytes.
    EXPECT_TRUE(shown.out == Read("photo.bin"));

    // The listing follows the order of addition, and each size is the source file's byte count.
    std::vector<_tag_attach_file> items = List("box-locked.pdf", L"boxpw");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].name, L"photo.bin");
    EXPECT_EQ(items[0].size, 300000u);
    // Only checks that a plausible modification time was stored.
    EXPECT_GE(items[0].time.wYear, 2024);
    EXPECT_EQ(items[1].name, L"笔记.txt");
    EXPECT_EQ(items[1].size, Read("notes.txt").size());

    IPDFComponent* reader = NewPdf();
    ASSERT_EQ(reader->Open(WPath("box-locked.pdf").c_str(), L"boxpw"), kOk);
    // The out folder does not exist yet, so saving must fail with kWriteFailed and not create it.
    // The same call succeeds once the folder is made.
    ASSERT_EQ(reader->SaveAttachment(L"photo.bin", WPath("out/photo.bin").c_str()), kWriteFailed);
    std::filesystem::create_directories(Path("out"));
    ASSERT_EQ(reader->SaveAttachment(L"photo.bin", WPath("out/photo.bin").c_str()), kOk);
    ASSERT_EQ(reader->SaveAttachment(L"笔记.txt", WPath("out/笔记.txt").c_str()), kOk);
    EXPECT_TRUE(Read("out/photo.bin") == Read("photo.bin"));
    EXPECT_EQ(Read("out/笔记.txt"), Read("notes.txt"));
}

TEST_F(AttachmentsTest, RemoveTakesOnlyTheNamedFile) {
    IPDFComponent* pdf = NewPdf();
    ASSERT_EQ(pdf->Open(WPath("box.pdf").c_str(), L""), kOk);
    ASSERT_EQ(pdf->AddAttachment(WPath("photo.bin").c_str(), L"a.bin", nullptr, nullptr), kOk);
    ASSERT_EQ(pdf->AddAttachment(WPath("notes.txt").c_str(), L"b.txt", nullptr, nullptr), kOk);
    ASSERT_EQ(pdf->SaveAs(WPath("two.pdf").c_str(), 0), kOk);

    IPDFComponent* editor = NewPdf();
    ASSERT_EQ(editor->Open(WPath("two.pdf").c_str(), L""), kOk);
    // An unknown name gives kAttachmentNotFound, and the later checks show it removed nothing.
    EXPECT_EQ(editor->RemoveAttachment(L"missing.bin"), kAttachmentNotFound);
    ASSERT_EQ(editor->RemoveAttachment(L"a.bin"), kOk);
    ASSERT_EQ(editor->SaveAs(WPath("one.pdf").c_str(), 0), kOk);
    // qpdf must find the structure sound after the removal.
    EXPECT_EQ(Shell("qpdf --check " + Quote(Path("one.pdf"))).exitCode, 0);
    std::vector<_tag_attach_file> items = List("one.pdf", L"");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].name, L"b.txt");
    // The removed file's bytes are gone from the file, not only from the list.
    EXPECT_EQ(Shell("qpdf --list-attachments " + Quote(Path("one.pdf"))).out.find("a.bin"),
              std::string::npos);
}

// Each failing AddAttachment must leave no partial entry: the list stays empty afterwards, and
// saving "x" finds nothing and writes no file.
TEST_F(AttachmentsTest, FailuresLeaveTheDocumentAsItWas) {
    IPDFComponent* pdf = NewPdf();
    ASSERT_EQ(pdf->Open(WPath("box.pdf").c_str(), L""), kOk);
    struct Case {
        const char* name;
        std::wstring file;
        const wchar_t* attachmentName;
        VemraProgressCallback callback;
        std::int32_t expected;
    } cases[] = {
        {"missing file", WPath("nothing-here.bin"), L"x", nullptr, kFileUnreadable},
        {"empty name", WPath("photo.bin"), L"", nullptr, kBadArgument},
        {"cancelled", WPath("photo.bin"), L"x", &StopAtOnce, kCancelled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The user pointer is nullptr here; StopAtOnce ignores it.
        EXPECT_EQ(pdf->AddAttachment(c.file.c_str(), c.attachmentName, c.callback, nullptr), c.expected);
    }
    std::vector<_tag_attach_file> items;
    CVemraVector<_tag_attach_file> vector(&items);
    EXPECT_EQ(pdf->GetAttachments(&vector), kOk);
    EXPECT_TRUE(items.empty());
    EXPECT_EQ(pdf->SaveAttachment(L"x", WPath("x.bin").c_str()), kAttachmentNotFound);
    EXPECT_FALSE(Exists("x.bin"));
}

}  // namespace
}  // namespace component_test
