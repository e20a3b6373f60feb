/*
 * Tests how the document and safe folders are read from and written to path.ini inside a temporary
 * tree. The readers take Path and SafePath from the [Setting] section, add a trailing separator
 * when one is missing, and fall back to dataDir() plus "document/" or "safe/" when a key is empty,
 * absent or in another section. Each test writes the file, through WriteIni or WriteFolders, and
 * then reads it back through both readers.
 */
#include "settings/pathini/path_ini.h"

#include <gtest/gtest.h>

#include "tests/support/temp_env.h"

namespace {

class PathIniTest : public testing_support::TempEnvTest {
protected:
    // Both folders end in "/" because the readers join "path.ini" and the default names straight
    // onto them.
    std::wstring settingDir() const { return env_.Path("Setting") + L"/"; }
    std::wstring dataDir() const { return env_.Path("data") + L"/"; }
    void WriteIni(const std::string& body) const { env_.WriteFile("Setting/path.ini", body); }
};

TEST_F(PathIniTest, NoFileReadsTheDefaultsAndCreatesNothing) {
    EXPECT_EQ(path_ini::ReadDocumentFolder(settingDir(), dataDir()), dataDir() + L"document/");
    EXPECT_EQ(path_ini::ReadSafeFolder(settingDir(), dataDir()), dataDir() + L"safe/");
    // Reading with no file present must not create one.
    EXPECT_FALSE(std::filesystem::exists(env_.root() / "Setting/path.ini"));
}

TEST_F(PathIniTest, StoredValuesAsReadersSeeThem) {
    struct Case {
        const char* name;
        std::string body;
        // The '+' marker lets the table give defaults relative to dataDir(), which is known only
        // at run time.
        std::wstring document;  // relative to dataDir() when it starts with '+'
        std::wstring safe;
    } cases[] = {
        {"with separators", "[Setting]\nPath=/srv/out/\nSafePath=/srv/safe/\n", L"/srv/out/", L"/srv/safe/"},
        // The setup library stores the document folder without its separator.
        {"separator added", "[Setting]\nPath=/srv/document\nSafePath=/srv/safe\n", L"/srv/document/",
         L"/srv/safe/"},
        {"empty values read as defaults", "[Setting]\nPath=\nSafePath=\n", L"+document/", L"+safe/"},
        {"one key only", "[Setting]\nSafePath=/srv/s/\n", L"+document/", L"/srv/s/"},
        {"other section", "[Other]\nPath=/srv/x/\n", L"+document/", L"+safe/"},
        {"long value whole", "[Setting]\nPath=/" + std::string(1500, 'a') + "\n",
         L"/" + std::wstring(1500, L'a') + L"/", L"+safe/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the whole file, so no case sees keys left by the one before it.
        WriteIni(c.body);
        // For example, "+safe/" becomes dataDir() + "safe/", while absolute values pass through
        // unchanged.
        auto expand = [&](const std::wstring& v) { return v[0] == L'+' ? dataDir() + v.substr(1) : v; };
        // The 1500-character case shows that a long value is returned whole, with only the
        // separator added.
        EXPECT_EQ(path_ini::ReadDocumentFolder(settingDir(), dataDir()), expand(c.document));
        EXPECT_EQ(path_ini::ReadSafeFolder(settingDir(), dataDir()), expand(c.safe));
    }
}

TEST_F(PathIniTest, WriteStoresTheBoxesAsTheyAreAndReadsBack) {
    std::filesystem::create_directories(env_.root() / "Setting");
    // The document folder is stored exactly as given, without a separator, and the reader adds one
    // when it is read back.
    ASSERT_TRUE(path_ini::WriteFolders(settingDir(), L"/home/u/文档", L"/home/u/safe/"));
    EXPECT_NE(env_.ReadFile("Setting/path.ini").find("Path=/home/u/文档\n"), std::string::npos);
    EXPECT_EQ(path_ini::ReadDocumentFolder(settingDir(), dataDir()), L"/home/u/文档/");
    EXPECT_EQ(path_ini::ReadSafeFolder(settingDir(), dataDir()), L"/home/u/safe/");

    // The setting folder without its separator names the same file.
    EXPECT_EQ(path_ini::FileName(env_.Path("Setting")), settingDir() + L"path.ini");
}

TEST_F(PathIniTest, WriteIntoAMissingFolderFails) {
    // Writing fails when the setting folder does not exist, because the folder is not created.
    EXPECT_FALSE(path_ini::WriteFolders(env_.Path("nowhere/"), L"/a/", L"/b/"));
}

}  // namespace
