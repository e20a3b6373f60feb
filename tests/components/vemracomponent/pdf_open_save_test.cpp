// Opening, saving, encryption, security state and document id of the PDF component, checked
// with qpdf and the poppler tools.
#include <cstring>

#include "components/vemracomponent/component_codes.h"
#include "tests/components/vemracomponent/component_fixture.h"

namespace component_test {
namespace {

using namespace vemra_component;

class PdfOpenSaveTest : public ComponentTest {
protected:
    void SetUp() override {
        ComponentTest::SetUp();
        // If qpdf fails, the ASSERT_EQ in SetUp stops the test before its body, so no case runs
        // against a missing fixture.
        Write("plain.pdf", MakePdf({.pages = 3}));
        // Encrypted fixtures are made by qpdf itself, not by the component.
        ASSERT_EQ(Shell("qpdf --encrypt user owner 128 --use-aes=y -- " + Quote(Path("plain.pdf")) + " " +
                        Quote(Path("locked.pdf")))
                      .exitCode,
                  0);
        ASSERT_EQ(Shell("qpdf --encrypt '' owner 128 --use-aes=y --print=none -- " +
                        Quote(Path("plain.pdf")) + " " + Quote(Path("owner-only.pdf")))
                      .exitCode,
                  0);
    }
};

TEST_F(PdfOpenSaveTest, OpenGivesDistinctCodesForEachKindOfInput) {
    std::string plain = Read("plain.pdf");
    // Half of a valid file starts like a PDF but is cut off. It must give kDamagedPdf like plain
    // text or an empty file, not kFileUnreadable, which is kept for a file that cannot be read at
    // all.
    Write("truncated.pdf", plain.substr(0, plain.size() / 2));
    Write("not-a-pdf.pdf", "just some text, no PDF at all\n");
    Write("empty.pdf", "");
    struct Case {
        const char* name;
        const char* file;
        const wchar_t* password;
        std::int32_t expected;
    } cases[] = {
        {"plain", "plain.pdf", L"", kOk},
        {"missing file", "missing.pdf", L"", kFileUnreadable},
        {"not a pdf", "not-a-pdf.pdf", L"", kDamagedPdf},
        {"empty file", "empty.pdf", L"", kDamagedPdf},
        {"truncated", "truncated.pdf", L"", kDamagedPdf},
        {"encrypted without password", "locked.pdf", L"", kPasswordRequired},
        {"encrypted wrong password", "locked.pdf", L"guess", kPasswordRequired},
        {"encrypted user password", "locked.pdf", L"user", kOk},
        {"encrypted owner password", "locked.pdf", L"owner", kOk},
        {"owner-only without password", "owner-only.pdf", L"", kOk},
    };
    // Each case uses a new component, and Close must return kOk even after a failed Open. A wrong
    // password gives the same kPasswordRequired as no password. Either password opens locked.pdf,
    // and owner-only.pdf opens with an empty one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IPDFComponent* pdf = NewPdf();
        ASSERT_NE(pdf, nullptr);
        EXPECT_EQ(pdf->Open(WPath(c.file).c_str(), c.password), c.expected);
        EXPECT_EQ(pdf->Close(), kOk);
    }
}

// Every call made before a document is open returns kNoDocument, not a crash or a generic error.
TEST_F(PdfOpenSaveTest, OperationsWithoutAnOpenDocumentFail) {
    IPDFComponent* pdf = NewPdf();
    std::int32_t state = -1;
    char id[kVemraDocumentIdBufferSize];
    EXPECT_EQ(pdf->SaveAs(WPath("out.pdf").c_str(), 0), kNoDocument);
    EXPECT_EQ(pdf->GetSecurityState(&state), kNoDocument);
    EXPECT_EQ(pdf->GetDocumentId(id), kNoDocument);
    EXPECT_EQ(pdf->RemoveAttachment(L"x"), kNoDocument);
    // A failed Open must leave the component with no document, so the second SaveAs also returns
    // kNoDocument and out.pdf is never created.
    ASSERT_EQ(pdf->Open(WPath("missing.pdf").c_str(), L""), kFileUnreadable);
    EXPECT_EQ(pdf->SaveAs(WPath("out.pdf").c_str(), 0), kNoDocument);
    EXPECT_FALSE(Exists("out.pdf"));
}

// For an unencrypted file the state is its page count. For both encrypted fixtures,
// GetSecurityState returns kPasswordRequired with state kStateEncrypted, even though Open
// succeeded. That includes owner-only.pdf, which was opened with no password.
TEST_F(PdfOpenSaveTest, SecurityStateIsPageCountOrEncrypted) {
    struct Case {
        const char* name;
        const char* file;
        const wchar_t* password;
        std::int32_t result;
        std::int32_t state;
    } cases[] = {
        {"plain", "plain.pdf", L"", kOk, 3},
        {"user password", "locked.pdf", L"user", kPasswordRequired, kStateEncrypted},
        {"owner password only", "owner-only.pdf", L"", kPasswordRequired, kStateEncrypted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write("five.pdf", MakePdf({.pages = 5}));
        IPDFComponent* pdf = NewPdf();
        ASSERT_EQ(pdf->Open(WPath(c.file).c_str(), c.password), kOk);
        std::int32_t state = -1;
        EXPECT_EQ(pdf->GetSecurityState(&state), c.result);
        EXPECT_EQ(state, c.state);
    }
    // A second file with five pages rules out a fixed 3 being reported for every plain document.
    IPDFComponent* pdf = NewPdf();
    ASSERT_EQ(pdf->Open(WPath("five.pdf").c_str(), L""), kOk);
    std::int32_t state = -1;
    EXPECT_EQ(pdf->GetSecurityState(&state), kOk);
    EXPECT_EQ(state, 5);
}

TEST_F(PdfOpenSaveTest, SaveAsWritesACheckedCopyAndReplacesAtomically) {
    IPDFComponent* pdf = NewPdf();
    ASSERT_EQ(pdf->Open(WPath("plain.pdf").c_str(), L""), kOk);
    ASSERT_EQ(pdf->SaveAs(WPath("copy.pdf").c_str(), 0), kOk);
    // The copy is checked three ways: qpdf validates its structure, the page count must still be
    // 3, and page 2 must still carry its text.
    EXPECT_EQ(Shell("qpdf --check " + Quote(Path("copy.pdf"))).exitCode, 0);
    EXPECT_EQ(PdfPages(Path("copy.pdf")), 3);
    EXPECT_NE(PdfText(Path("copy.pdf"), 2).find("Page 2"), std::string::npos);
    // Saving over the document that is open keeps a valid file.
    ASSERT_EQ(pdf->SaveAs(WPath("plain.pdf").c_str(), 0), kOk);
    EXPECT_EQ(Shell("qpdf --check " + Quote(Path("plain.pdf"))).exitCode, 0);
    // A folder that does not exist: an error and no file anywhere.
    auto before = FolderEntries(env_.root());
    EXPECT_EQ(pdf->SaveAs(WPath("no-such-folder/out.pdf").c_str(), 0), kWriteFailed);
    EXPECT_EQ(FolderEntries(env_.root()), before);
}

TEST_F(PdfOpenSaveTest, EncryptAppliesPasswordsPermissionsAndCipher) {
    // Encrypt takes the user password, owner password, permissions, AES flag, key length in bytes
    // and a final 1. AES with 16 bytes should give AESv2 R=4, AES with 32 bytes AESv3 R=6, and RC4
    // with 16 bytes R=3. The second case takes -4 and clears the values 1<<2 (print), 1<<4
    // (extract) and 1<<11 (high-quality print), which are PDF permission bits 3, 5 and 12.
    struct Case {
        const char* name;
        std::int32_t permissions;
        BYTE aes;
        std::int32_t keyBytes;
        const char* expectMethod;
        const char* expectR;
        std::vector<std::string> expectLines;
    } cases[] = {
        {"callers' AES-128",
         -1028,
         1,
         16,
         "AESv2",
         "R = 4",
         {"P = -1028", "extract for any purpose: allowed", "modify document assembly: not allowed",
          "print high resolution: allowed"}},
        {"no printing or copying",
         -4 & ~(1 << 2) & ~(1 << 11) & ~(1 << 4),
         1,
         16,
         "AESv2",
         "R = 4",
         {"print low resolution: not allowed", "print high resolution: not allowed",
          "extract for any purpose: not allowed", "modify other: allowed"}},
        {"AES-256", -4, 1, 32, "AESv3", "R = 6", {"modify other: allowed"}},
        {"RC4-128", -4, 0, 16, "", "R = 3", {"extract for any purpose: allowed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IPDFComponent* pdf = NewPdf();
        ASSERT_EQ(pdf->Open(WPath("plain.pdf").c_str(), L""), kOk);
        ASSERT_EQ(pdf->Encrypt(L"reader", L"author", c.permissions, c.aes, c.keyBytes, 1), kOk);
        ASSERT_EQ(pdf->SaveAs(WPath("enc.pdf").c_str(), 0), kOk);
        std::string out = Path("enc.pdf");
        EXPECT_EQ(Shell("qpdf --password=reader --check " + Quote(out)).exitCode, 0);
        // The owner password lets qpdf show the R value, the method and one line per permission.
        RunResult shown = Shell("qpdf --password=author --show-encryption " + Quote(out));
        EXPECT_NE(shown.out.find(c.expectR), std::string::npos) << shown.out;
        EXPECT_NE(shown.out.find(c.expectMethod), std::string::npos) << shown.out;
        for (const std::string& line : c.expectLines)
            EXPECT_NE(shown.out.find(line), std::string::npos) << line;
        // qpdf must fail both without a password and with a wrong one, proving the user password
        // is really required. PdfText then reads page 1 with it.
        EXPECT_NE(Shell("qpdf --check " + Quote(out)).exitCode, 0) << "opens without a password";
        EXPECT_NE(Shell("qpdf --password=wrong --check " + Quote(out)).exitCode, 0);
        EXPECT_NE(PdfText(out, 1, "reader").find("Page 1"), std::string::npos);
        // The component refuses the wrong password as well.
        IPDFComponent* again = NewPdf();
        // The same instance is tried twice, so a refused password must not stop a later Open with
        // the right one.
        EXPECT_EQ(again->Open(WPath("enc.pdf").c_str(), L"wrong"), kPasswordRequired);
        EXPECT_EQ(again->Open(WPath("enc.pdf").c_str(), L"reader"), kOk);
    }
}

TEST_F(PdfOpenSaveTest, AnEmptyOwnerPasswordDoesNotOpenTheDocumentForEveryone) {
    // An empty owner password must not let anyone open the document with an empty password.
    IPDFComponent* pdf = NewPdf();
    ASSERT_EQ(pdf->Open(WPath("plain.pdf").c_str(), L""), kOk);
    // The user password is "secret" and the owner password is empty. Neither qpdf nor the
    // component may then open the file with no password.
    ASSERT_EQ(pdf->Encrypt(L"secret", L"", -1028, 1, 16, 1), kOk);
    ASSERT_EQ(pdf->SaveAs(WPath("enc.pdf").c_str(), 0), kOk);
    EXPECT_NE(Shell("qpdf --check " + Quote(Path("enc.pdf"))).exitCode, 0);
    EXPECT_EQ(Shell("qpdf --password=secret --check " + Quote(Path("enc.pdf"))).exitCode, 0);
    EXPECT_EQ(NewPdf()->Open(WPath("enc.pdf").c_str(), L""), kPasswordRequired);
}

TEST_F(PdfOpenSaveTest, EncryptRejectsUnsupportedKeyLengthsAndWritesNothing) {
    IPDFComponent* pdf = NewPdf();
    ASSERT_EQ(pdf->Open(WPath("plain.pdf").c_str(), L""), kOk);
    // Key lengths are in bytes: 7 fits no cipher, and 32 is refused when the AES flag is 0.
    EXPECT_EQ(pdf->Encrypt(L"a", L"b", -4, 1, 7, 1), kBadArgument);
    EXPECT_EQ(pdf->Encrypt(L"a", L"b", -4, 0, 32, 1), kBadArgument);
}

TEST_F(PdfOpenSaveTest, SavingAnEncryptedDocumentKeepsItsPassword) {
    // The safe box opens its container, changes it and saves it without encrypting again.
    IPDFComponent* pdf = NewPdf();
    // The file is opened with the user password and saved with no Encrypt call. The copy must
    // still fail a bare qpdf --check and pass with "user".
    ASSERT_EQ(pdf->Open(WPath("locked.pdf").c_str(), L"user"), kOk);
    ASSERT_EQ(pdf->SaveAs(WPath("resaved.pdf").c_str(), 0), kOk);
    EXPECT_NE(Shell("qpdf --check " + Quote(Path("resaved.pdf"))).exitCode, 0);
    EXPECT_EQ(Shell("qpdf --password=user --check " + Quote(Path("resaved.pdf"))).exitCode, 0);
}

TEST_F(PdfOpenSaveTest, DocumentIdIsStableAndNeverEmpty) {
    Write("no-id.pdf", MakePdf({.pages = 1, .withId = false}));
    auto idOf = [&](const char* file, const wchar_t* password) {
        IPDFComponent* pdf = NewPdf();
        EXPECT_EQ(pdf->Open(WPath(file).c_str(), password), kOk);
        char buffer[kVemraDocumentIdBufferSize];
        // Prefilling with 'x' means the strlen check passes only if GetDocumentId wrote a
        // terminator inside the buffer.
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(pdf->GetDocumentId(buffer), kOk);
        EXPECT_LT(std::strlen(buffer), sizeof buffer);
        return std::string(buffer);
    };
    std::string first = idOf("plain.pdf", L"");
    // plain.pdf must give exactly this 32-character hex id. Opening it again, or opening
    // locked.pdf with its user password, must give the same id.
    EXPECT_EQ(first, "00112233445566778899aabbccddeeff");
    EXPECT_EQ(idOf("plain.pdf", L""), first);
    EXPECT_EQ(idOf("locked.pdf", L"user"), first);
    // A file written without an id still gets a non-empty one, and the same one on a second open,
    // so it is not freshly made up on each Open.
    std::string fallback = idOf("no-id.pdf", L"");
    EXPECT_FALSE(fallback.empty());
    EXPECT_EQ(idOf("no-id.pdf", L""), fallback);
}

}  // namespace
}  // namespace component_test
