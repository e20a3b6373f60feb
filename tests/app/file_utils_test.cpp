/*
 * Tests the app's file helpers against a scratch folder that the TempEnvTest fixture provides,
 * along with the utility library's encoders, path helpers and key-value store helpers. Each
 * fixture test writes its inputs through env_, passes paths built with env_.Path, and checks
 * results through the return values or through env_.ReadFile. The resource tests first install a
 * lookup with SetResourceLookup so the extract helpers have bytes to write. They reset it to
 * nullptr before they end.
 */
#include "app/file_utils.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/resource_store.h"
#include "components/vemrautility/vemra_utility.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "tests/support/temp_env.h"

namespace {

using testing_support::TempEnvTest;

class FileUtilsTest : public TempEnvTest {};

TEST_F(FileUtilsTest, UniquePathsSplitTheFileNameOnly) {
    env_.WriteFile("docs/a.pdf", "x");
    env_.WriteFile("docs/a(1).pdf", "x");
    env_.WriteFile("v1.2/report", "x");
    // Both a.pdf and a(1).pdf exist, so the first free counter is 2. It goes in front of the last
    // dot of the file name.
    EXPECT_EQ(MakeUniqueFilePath(env_.Path("docs/a.pdf")), env_.Path("docs/a(2).pdf"));
    EXPECT_EQ(MakeUniqueFilePath(env_.Path("docs/new.pdf")), env_.Path("docs/new.pdf"));
    // Here the dot is in the folder name, not the file name, so the counter is appended to the
    // end: report(1).
    EXPECT_EQ(MakeUniqueFilePath(env_.Path("v1.2/report")), env_.Path("v1.2/report(1)"));
    env_.WriteFile("full/b.txt", "x");
    // Counters 1 through 1000 are all taken, and the call then returns an empty optional instead
    // of a higher counter.
    for (int n = 1; n <= 1000; ++n) env_.WriteFile("full/b(" + std::to_string(n) + ").txt", "");
    EXPECT_FALSE(MakeUniqueFilePath(env_.Path("full/b.txt")).has_value());
}

TEST_F(FileUtilsTest, ReadsTextInEveryEncodingWithoutTheMark) {
    // Each row pairs the raw bytes written with the wide text expected. In the mark rows the
    // leading mark must not appear in the result.
    struct Case {
        const char* name;
        std::string bytes;
        std::wstring text;
    } cases[] = {
        {"utf8 with mark", "\xEF\xBB\xBF中文", L"中文"},
        {"utf8 plain", "中文 text", L"中文 text"},
        {"utf16le", std::string("\xFF\xFE\x2D\x4E\x41\x00", 6), L"中A"},
        {"utf16be", std::string("\xFE\xFF\x4E\x2D\x00\x41", 6), L"中A"},
        {"cp936", "\xD6\xD0\xCE\xC4", L"中文"},
        {"empty", "", L""},
    };
    // The same file is rewritten for every row, so each read sees only that row's bytes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        env_.WriteFile("t.txt", c.bytes);
        EXPECT_EQ(ReadTextFileAuto(env_.Path("t.txt")), c.text);
    }
    // A file that does not exist reads as empty text, the same as the empty row.
    EXPECT_EQ(ReadTextFileAuto(env_.Path("missing.txt")), L"");
}

// The lookup ignores case (a.PNG), and an unknown extension or no extension falls back to
// text/plain.
TEST(MimeTypeTest, MapsTheAcceptedDocumentTypes) {
    struct Case {
        std::string path, type;
    } cases[] = {
        {"a.PNG", "image/png"},
        {"a.jpe", "image/jpeg"},
        {"a.tiff", "image/tiff"},
        {"a.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"a.pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {"a.xls", "application/vnd.ms-excel"},
        {"a.pdf", "application/pdf"},
        {"a.txt", "text/plain"},
        {"a.log", "text/plain"},
        {"noext", "text/plain"},
        {"a.aac", "text/plain"},  // the map spells it ".AAC", which a lower-cased lookup never finds
        {"dir.v2/file", "text/plain"},
        {"a.dll.config", "application/xml"},  // the text after the last "." decides
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(GetMimeType(c.path), c.type);
    }
}

// These rows pin the current split rules. A name with no dot gives an empty title and returns the
// whole path as its extension. A path with no separator gives an empty name, yet its title and
// extension are still found. Both slash and backslash separate folders.
TEST(PathPiecesTest, NamesTitlesAndExtensions) {
    struct Case {
        std::wstring path, name, title, ext;
    } cases[] = {
        {L"/a/b/doc.v1.pdf", L"doc.v1.pdf", L"doc.v1", L"pdf"},
        {L"C:\\dir\\x.txt", L"x.txt", L"x", L"txt"},
        {L"/a/README", L"README", L"", L"/a/README"},
        {L"plain.pdf", L"", L"plain", L"pdf"},
        {L"", L"", L"", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::WideToUtf8(c.path));
        EXPECT_EQ(GetFileName(c.path), c.name);
        EXPECT_EQ(GetFileTitle(c.path), c.title);
        EXPECT_EQ(GetFileExtension(c.path), c.ext);
    }
}

TEST_F(FileUtilsTest, FoldersRenamesAndIni) {
    EXPECT_TRUE(CreateDirectories(env_.Path("x/y/z")));
    // Creating a tree that already exists still returns true.
    EXPECT_TRUE(CreateDirectories(env_.Path("x/y/z")));
    EXPECT_FALSE(CreateDirectories(L""));
    env_.WriteFile("file", "x");
    // A regular file in the way of a folder makes the call fail.
    EXPECT_FALSE(CreateDirectories(env_.Path("file/sub")));

    env_.WriteFile("old.pdf", "new content");
    env_.WriteFile("target.pdf", "old content");
    int code = -1;
    // The target exists, and RenameFile replaces it with the source's content.
    EXPECT_TRUE(RenameFile(env_.Path("old.pdf"), env_.Path("target.pdf"), &code));
    EXPECT_EQ(env_.ReadFile("target.pdf"), "new content");
    // old.pdf was moved by the first rename, so this source is missing and code is set to 2.
    EXPECT_FALSE(RenameFile(env_.Path("old.pdf"), env_.Path("t2.pdf"), &code));
    EXPECT_EQ(code, 2);
    // A missing target folder sets code to 3, a different value from a missing source.
    EXPECT_FALSE(RenameFile(env_.Path("target.pdf"), env_.Path("no/dir/t.pdf"), &code));
    EXPECT_EQ(code, 3);
    EXPECT_EQ(env_.ReadFile("target.pdf"), "new content");  // a failed rename loses nothing

    // A negative value has to survive the write and the read back through the profile reader.
    ASSERT_TRUE(WriteIniInt(L"Setting", L"LockTime", -15, env_.Path("w.ini")));
    EXPECT_EQ(platform::GetPrivateProfileIntW(L"Setting", L"LockTime", 0, env_.Path("w.ini")), -15);

    auto times = GetFileTimes(env_.Path("target.pdf"));
    ASSERT_TRUE(times.has_value());
    // target.pdf holds "new content", which is 11 bytes.
    EXPECT_EQ(times->size, 11u);
    EXPECT_GT(times->modified, 1600000000);
    EXPECT_FALSE(GetFileTimes(env_.Path("missing")).has_value());
}

TEST_F(FileUtilsTest, NoReplaceRenamesKeepATakenTarget) {
    // code is 0 after a rename, 183 when the target is taken, 2 for a missing source and 3 for a
    // missing target folder.
    struct Case {
        const char* name;
        std::string from, to;
        bool renamed;
        int code;
    } cases[] = {
        {"free", "a.ini", "a.vemra", true, 0},
        {"taken", "b.ini", "taken.vemra", false, 183},
        {"source missing", "none.ini", "c.vemra", false, 2},
        {"folder missing", "d.ini", "no/dir/d.vemra", false, 3},
    };
    // Written once before the loop so that the "taken" row finds its target occupied.
    env_.WriteFile("taken.vemra", "kept");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The "source missing" row writes no source file.
        if (c.from != "none.ini") env_.WriteFile(c.from, "moved");
        int code = -1;
        EXPECT_EQ(RenameFileNoReplace(env_.Path(c.from), env_.Path(c.to), &code), c.renamed);
        EXPECT_EQ(code, c.code);
        if (c.renamed) {
            EXPECT_EQ(env_.ReadFile(c.to), "moved");
        }
        // For a taken target neither file changes: the target keeps "kept" and the source is still
        // in place.
        if (c.code == 183) {
            EXPECT_EQ(env_.ReadFile(c.to), "kept");
            EXPECT_EQ(env_.ReadFile(c.from), "moved");
        }
    }
}

// Sets both times to a fixed past second, then changes the mode and renames. Both steps update the
// inode change time, so created must not come from it. modified must stay at the value that was
// set.
TEST_F(FileUtilsTest, CreationTimeSurvivesChmodAndRename) {
    env_.WriteFile("made.pdf", "x");
    const std::string native = platform::NativePath(env_.Path("made.pdf"));
    struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, native.c_str(), old, 0), 0);
    const auto before = GetFileTimes(env_.Path("made.pdf"));
    ASSERT_TRUE(before.has_value());
    ASSERT_EQ(chmod(native.c_str(), 0600), 0);
    ASSERT_TRUE(RenameFile(env_.Path("made.pdf"), env_.Path("moved.pdf")));
    const auto after = GetFileTimes(env_.Path("moved.pdf"));
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->created, before->created);
    EXPECT_EQ(after->modified, 1000000000);
}

TEST_F(FileUtilsTest, ExtractsProgramResourcesAndCleansUpOnMiss) {
    // PDF 120 yields bytes, XML 118 yields an empty string, and any other lookup yields no
    // resource.
    SetResourceLookup([](const std::wstring& type, int id) -> std::optional<std::string> {
        if (type == L"PDF" && id == 120) return std::string("%PDF-1.4 template");
        if (type == L"XML" && id == 118) return std::string();
        return std::nullopt;
    });
    EXPECT_TRUE(ExtractResourceToFile(env_.Path("Example.pdf"), 120, L"PDF"));
    EXPECT_EQ(env_.ReadFile("Example.pdf"), "%PDF-1.4 template");
    // An empty resource counts as a failure.
    EXPECT_FALSE(ExtractResourceToFile(env_.Path("lang.xml"), 118, L"XML"));
    // A resource that is not found leaves no file at the target path.
    EXPECT_FALSE(ExtractResourceToFile(env_.Path("Example.png"), 121, L"PNG"));
    EXPECT_FALSE(std::filesystem::exists(env_.root() / "Example.png"));
    // A target folder that does not exist fails even when the resource is found.
    EXPECT_FALSE(ExtractResourceToFile(env_.Path("no/dir/x.pdf"), 120, L"PDF"));
    // The file was opened for writing before the resource was looked up: a missing resource
    // emptied a file that was there.
    env_.WriteFile("kept.png", "mine");
    EXPECT_FALSE(ExtractResourceToFile(env_.Path("kept.png"), 121, L"PNG"));
    EXPECT_EQ(env_.ReadFile("kept.png"), "mine");
    SetResourceLookup(nullptr);
}

TEST_F(FileUtilsTest, EnsureResourceFileKeepsOnlyAnEqualFile) {
    SetResourceLookup([](const std::wstring& type, int id) -> std::optional<std::string> {
        if (type == L"PNG" && id == 121) return std::string("\x89PNG sample", 11);
        return std::nullopt;
    });
    const std::wstring path = env_.Path("Example.png");
    // Counts the root's entries other than Example.png, so any temporary file the helper leaves
    // behind changes the count.
    const auto entries = [&] {
        size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(env_.root()))
            n += e.path().filename() != "Example.png";
        return n;
    };
    const size_t before = entries();
    struct Case {
        const char* what;
        std::optional<std::string> existing;
    } cases[] = {{"missing", std::nullopt},
                 {"truncated", std::string("\x89PN", 3)},
                 {"planted", std::string("other bytes!")},
                 {"equal", std::string("\x89PNG sample", 11)}};
    // Each row removes the file and then writes that row's content. The helper therefore sees a
    // missing, short, different or equal file, and every row must end holding exactly the resource
    // bytes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(env_.root() / "Example.png");
        if (c.existing) env_.WriteFile("Example.png", *c.existing);
        EXPECT_TRUE(EnsureResourceFile(L"PNG", 121, path));
        EXPECT_EQ(env_.ReadFile("Example.png"), std::string("\x89PNG sample", 11));
        EXPECT_EQ(entries(), before);  // no temporary left behind
    }
    // A missing resource leaves whatever is there; an unwritable place is refused.
    env_.WriteFile("keep.png", "mine");
    // 999 has no resource in this lookup, so the call fails and keep.png is left untouched.
    EXPECT_FALSE(EnsureResourceFile(L"PNG", 999, env_.Path("keep.png")));
    EXPECT_EQ(env_.ReadFile("keep.png"), "mine");
    EXPECT_FALSE(EnsureResourceFile(L"PNG", 121, env_.Path("no/dir/x.png")));
    SetResourceLookup(nullptr);
}

TEST_F(FileUtilsTest, ProgramsVersionsAndProcesses) {
    // The expected text is the build macro VEMRA_EXPECTED_VERSION, joined onto the wide literal
    // prefix. An unreadable file gives empty text.
    EXPECT_EQ(GetFileVersionText(platform::GetProgramPath()), L"" VEMRA_EXPECTED_VERSION);
    EXPECT_EQ(GetFileVersionText(env_.Path("missing.exe")), L"");
    const std::wstring self = platform::GetProgramPath();
    // The process name is the text after the last slash of the program path. The query accepts it
    // both with and without ".exe".
    const std::wstring name = self.substr(self.find_last_of(L'/') + 1);
    EXPECT_TRUE(IsProcessRunning(name));
    EXPECT_TRUE(IsProcessRunning(name + L".exe"));
    EXPECT_FALSE(IsProcessRunning(L"no-such-program-xyz"));
    EXPECT_FALSE(IsWindows10());
    EXPECT_FALSE(IsWow64());

    // The -c script is passed as one double-quoted argument. The test reads the file the shell
    // wrote to confirm the call returned only after the script ran.
    EXPECT_TRUE(RunAndWait(L"/bin/sh", L"-c \"echo started > '" + env_.Path("ran") + L"'\"", 5000));
    EXPECT_EQ(env_.ReadFile("ran"), "started\n");
    // A program that does not exist fails, even with a zero wait.
    EXPECT_FALSE(RunAndWait(env_.Path("missing-setup"), L"/verysilent", 0));
}

TEST_F(FileUtilsTest, UtilityLibraryNeverOverrunsItsBuffers) {
    wchar_t md5[48] = {};
    EXPECT_EQ(VX_ENCODE::encode_md5(L"abc", md5, 48, nullptr), 0);
    EXPECT_STREQ(md5, L"900150983cd24fb0d6963f7d28e17f72");
    wchar_t small[8] = {};
    // An 8-wide buffer cannot hold the 32-digit digest shown above, so the call returns nonzero
    // and leaves the buffer empty.
    EXPECT_NE(VX_ENCODE::encode_md5(L"abc", small, 8, nullptr), 0);
    EXPECT_EQ(small[0], L'\0');

    // The Base64 of a long Chinese program path does not fit 128 bytes: the string form holds it.
    const std::string path = platform::WideToUtf8(std::wstring(60, L'中'));
    char b64[128] = {};
    EXPECT_NE(VX_ENCODE::encode_base64(path.c_str(), b64, 128, nullptr), 0);
    EXPECT_EQ(VX_ENCODE::decode_base64(VX_ENCODE::encode_base64(path)), path);
    char decoded[260] = {};
    int len = 0;
    // A zero return means success, and len receives the decoded byte count: four Base64 characters
    // decode to 3 bytes.
    EXPECT_EQ(VX_ENCODE::decode_base64("Zm9v", decoded, 260, &len), 0);
    EXPECT_STREQ(decoded, "foo");
    EXPECT_EQ(len, 3);

    EXPECT_TRUE(VX_CHECKPATH::VX_CreateDirectory(env_.Path("root/a/b").c_str()));
    EXPECT_TRUE(VX_CHECKPATH::VX_DirectoryExist(env_.Path("root/a/b").c_str()));
    // A folder is not reported as a file.
    EXPECT_FALSE(VX_CHECKPATH::VX_FileExist(env_.Path("root/a").c_str()));
    env_.WriteFile("root/f.bin", "12345");
    std::uint64_t size = 0;
    // A zero return means success, and the size comes back through the pointer.
    EXPECT_EQ(VX_CHECKPATH::VX_GetFileSize(env_.Path("root/f.bin").c_str(), &size), 0);
    EXPECT_EQ(size, 5u);
    wchar_t fileMd5[48] = {};
    VX_ENCODE::encode_file_md5(env_.Path("root/f.bin").c_str(), fileMd5, 48, nullptr);
    EXPECT_STREQ(fileMd5, L"827ccb0eea8a706c4c34a16891f84e7b");
    EXPECT_TRUE(VX_CHECKPATH::VX_DeleteFile(env_.Path("root/f.bin").c_str()));
    EXPECT_FALSE(VX_CHECKPATH::VX_FileExist(env_.Path("root/f.bin").c_str()));

    wchar_t value[260] = {};
    // A nonzero return means the value is not there yet. After RegSetStringW, the same read
    // returns 0 and fills value.
    EXPECT_NE(VX_REGISTER::RegGetStringW(HKEY_CURRENT_USER, L"SOFTWARE\\X", L"showmsg", value, 260), 0);
    EXPECT_TRUE(VX_REGISTER::RegSetStringW(HKEY_CURRENT_USER, L"SOFTWARE\\X", L"showmsg", L"0"));
    EXPECT_EQ(VX_REGISTER::RegGetStringW(HKEY_CURRENT_USER, L"SOFTWARE\\X", L"showmsg", value, 260), 0);
    EXPECT_STREQ(value, L"0");
}

}  // namespace
