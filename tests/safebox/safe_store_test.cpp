/*
 * These tests cover the per-user safe store. Init checks the id and makes a private hidden folder
 * ".<id>" under the root, plus an index "<id>.vemra" holding Path and LockTime. ReadIndex is the
 * unlock: it reads the index and deletes it. WriteIndex is the lock: it writes the index back only
 * when it is missing. The tests also check how containers are listed as rows, the create-time
 * text, whole-or-nothing container replacement through a temporary, the registry of open dialogs,
 * and the cleanup of leftover share folders in the cache.
 */
#include "safebox/store/safe_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>

#include "platform/profile.h"
#include "safebox/store/container_files.h"
#include "safebox/store/open_dialogs.h"
#include "tests/support/temp_env.h"

namespace {

using testing_support::TempEnvTest;
namespace fs = std::filesystem;

class SafeStoreTest : public TempEnvTest {
protected:
    // Root ends in a separator, which is the form store.root() gives back.
    std::wstring Root() const { return env_.Path("safe/"); }
    bool Exists(const std::string& rel) const { return fs::exists(env_.root() / rel); }
    // Only the permission bits are returned. If stat fails, st stays zeroed, so a missing path
    // reads as 0.
    unsigned Mode(const std::string& rel) const {
        struct stat st {};
        stat((env_.root() / rel).c_str(), &st);
        return st.st_mode & 0777;
    }
    std::wstring IndexValue(const wchar_t* key) const {
        return platform::GetPrivateProfileStringW(L"Database", key, L"<none>", env_.Path("safe/10001.vemra"));
    }
};

TEST_F(SafeStoreTest, FirstOpeningMakesTheHiddenFolderAndTheIndex) {
    // Both forms of the root must give the same root() with a trailing "/" and the same layout
    // beneath it.
    for (const std::wstring& root : {env_.Path("safe"), env_.Path("safe/")}) {
        SCOPED_TRACE(std::string(root.end()[-1] == L'/' ? "with" : "without") + " separator");
        fs::remove_all(env_.root() / "safe");
        safebox::SafeStore store;
        ASSERT_TRUE(store.Init(root, L"10001"));
        EXPECT_EQ(store.root(), Root());
        EXPECT_TRUE(fs::is_directory(env_.root() / "safe/.10001"));
        EXPECT_EQ(Mode("safe/.10001"), 0700u);
        // A fresh index points Path at the hidden folder, with a trailing separator, and sets
        // LockTime to 3600.
        EXPECT_EQ(IndexValue(L"Path"), env_.Path("safe/.10001/"));
        EXPECT_EQ(IndexValue(L"LockTime"), L"3600");
        EXPECT_FALSE(Exists("safe/10001.ini"));
    }
    // Every opening makes the folder private again and leaves an existing index alone.
    chmod((env_.root() / "safe/.10001").c_str(), 0755);
    platform::WritePrivateProfileStringW(L"Database", L"LockTime", L"60", env_.Path("safe/10001.vemra"));
    safebox::SafeStore store;
    ASSERT_TRUE(store.Init(Root(), L"10001"));
    EXPECT_EQ(Mode("safe/.10001"), 0700u);
    EXPECT_EQ(IndexValue(L"LockTime"), L"60");
}

TEST_F(SafeStoreTest, RefusedIdsAndLocksBeforeOpeningWriteNothing) {
    safebox::SafeStore store;
    EXPECT_FALSE(store.WriteIndex());
    EXPECT_FALSE(store.ReadIndex().has_value());
    // Each of these ids is refused: empty, non-numeric, and ones containing "..", or "/", which
    // would put the folder outside the root.
    for (const wchar_t* id : {L"", L"abc", L"../1", L"1/2"}) EXPECT_FALSE(store.Init(Root(), id));
    EXPECT_FALSE(store.WriteIndex());
    // A refused Init creates nothing, not even the root folder.
    EXPECT_FALSE(Exists("safe"));
}

TEST_F(SafeStoreTest, UnlockReadsAndDeletesTheIndexAndLockWritesItBack) {
    struct Case {
        const wchar_t* lockTime;
        int seconds;
    } cases[] = {{L"", 0}, {L"abc", 0}, {L"60", 60}, {L"90s", 90}};
    for (const auto& c : cases) {
        safebox::SafeStore store;
        ASSERT_TRUE(store.Init(Root(), L"10001"));
        platform::WritePrivateProfileStringW(L"Database", L"LockTime", c.lockTime,
                                             env_.Path("safe/10001.vemra"));
        auto unlocked = store.ReadIndex();
        ASSERT_TRUE(unlocked.has_value());
        EXPECT_EQ(unlocked->lockSeconds, c.seconds);
        EXPECT_EQ(store.storeDir(), env_.Path("safe/.10001/"));
        // The unlock deletes the index it just read.
        EXPECT_FALSE(Exists("safe/10001.vemra"));
        // The lock writes the time of the last unlock back, and only when the index is missing.
        EXPECT_TRUE(store.WriteIndex());
        // The lock writes back the text read at the unlock, not the parsed number: "90s" comes
        // back as "90s".
        EXPECT_EQ(IndexValue(L"LockTime"), c.lockTime);
        // A second lock finds the index present and writes nothing.
        EXPECT_FALSE(store.WriteIndex());
        EXPECT_FALSE(Exists("safe/10001.ini"));
        ASSERT_TRUE(store.ReadIndex().has_value());
    }
}

TEST_F(SafeStoreTest, IndexPathChoosesTheListedFolderAndAMissingIndexKeepsIt) {
    env_.WriteFile("elsewhere/a_保险箱.pdf", "%PDF");
    safebox::SafeStore store;
    ASSERT_TRUE(store.Init(Root(), L"10001"));
    // Path is stored without a trailing separator; ReadIndex adds one to form storeDir.
    platform::WritePrivateProfileStringW(L"Database", L"Path", env_.Path("elsewhere"),
                                         env_.Path("safe/10001.vemra"));
    ASSERT_TRUE(store.ReadIndex().has_value());
    EXPECT_EQ(store.storeDir(), env_.Path("elsewhere/"));
    ASSERT_EQ(store.ReadRows().size(), 1u);
    // The index was consumed by the first read, so this read fails, but storeDir keeps the folder
    // it last listed.
    EXPECT_FALSE(store.ReadIndex().has_value());
    EXPECT_EQ(store.storeDir(), env_.Path("elsewhere/"));

    // Another user starts from the computed folder, without index too.
    ASSERT_TRUE(store.Init(Root(), L"10002"));
    fs::remove(env_.root() / "safe/10002.vemra");
    EXPECT_FALSE(store.ReadIndex().has_value());
    EXPECT_EQ(store.storeDir(), env_.Path("safe/.10002/"));
    EXPECT_TRUE(store.lockTime().empty());
}

// Only regular files at the top level whose names end in .pdf in any case are listed. The hidden
// temporary, the subfolder's file, the folder named like a PDF and the symlink are all left out.
TEST_F(SafeStoreTest, ListsTopLevelPdfFilesOnly) {
    env_.WriteFile("store/b_保险箱.pdf", "12345");
    env_.WriteFile("store/UPPER.PDF", "1");
    env_.WriteFile("store/notes.txt", "x");
    env_.WriteFile("store/.~vemra-abc.pdf", "x");
    env_.WriteFile("store/sub/deep.pdf", "x");
    fs::create_directories(env_.root() / "store/folder.pdf");
    fs::create_symlink(env_.root() / "store/b_保险箱.pdf", env_.root() / "store/link.pdf");
    {  // a sparse container over 4 GiB shows the text of its low 32 bits
        std::string big = (env_.root() / "store/big.pdf").string();
        env_.WriteFile("store/big.pdf", "");
        ASSERT_EQ(truncate(big.c_str(), (1LL << 32) + 5), 0);
    }
    auto rows = safebox::ReadRows(env_.Path("store/"));
    // The sort is descending by name. "big.pdf" comes before "b_保险箱.pdf" because 'i' is above '_'.
    // "UPPER.PDF" is last because 'U' is below 'b'.
    safebox::SortRowsDescending(rows);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(std::wstring(rows[0].fileName.c_str()), L"big.pdf");
    EXPECT_EQ(rows[0].fileSize, (1ULL << 32) + 5);
    EXPECT_EQ(std::wstring(rows[0].sizeText.c_str()), L"5B");
    EXPECT_EQ(std::wstring(rows[1].fileName.c_str()), L"b_保险箱.pdf");
    EXPECT_EQ(std::wstring(rows[1].filePath.c_str()), env_.Path("store/b_保险箱.pdf"));
    EXPECT_EQ(std::wstring(rows[1].sizeText.c_str()), L"5B");
    EXPECT_EQ(std::wstring(rows[2].fileName.c_str()), L"UPPER.PDF");
    // Listed rows start with no password, and opened plus expanded is zero.
    EXPECT_TRUE(rows[2].password.IsEmpty());
    EXPECT_EQ(rows[2].opened + rows[2].expanded, 0);
    // A missing folder gives an empty list rather than an error.
    EXPECT_TRUE(safebox::ReadRows(env_.Path("missing/")).empty());
}

TEST_F(SafeStoreTest, TimesPadTheSecondsWithABlank) {
    struct tm local {};
    local.tm_year = 2024 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 4;
    local.tm_hour = 9;
    local.tm_min = 5;
    local.tm_sec = 7;
    // tm_isdst of -1 lets mktime work out daylight saving, so the formatted text gives back the
    // same local time.
    local.tm_isdst = -1;
    // Seconds below 10 are padded with a blank, so 7 shows as " 7". The other fields are
    // zero-padded.
    EXPECT_EQ(safebox::FormatCreateTime(mktime(&local)), L"2024-03-04 09:05: 7");
    local.tm_sec = 42;
    EXPECT_EQ(safebox::FormatCreateTime(mktime(&local)), L"2024-03-04 09:05:42");
}

TEST_F(SafeStoreTest, ContainerWritesReplaceWholeOrNotAtAll) {
    env_.WriteFile("store/c_保险箱.pdf", "old container");
    const std::wstring container = env_.Path("store/c_保险箱.pdf");
    // Counting the folder's entries shows whether a temporary was left behind.
    auto count = [&] { return std::distance(fs::directory_iterator(env_.root() / "store"), {}); };

    // When the writer returns 7, that code is passed back, and the old container stays, with no
    // temporary left.
    EXPECT_EQ(safebox::ReplaceContainer(container, L"w", [](const std::wstring&) { return 7; }), 7);
    EXPECT_EQ(env_.ReadFile("store/c_保险箱.pdf"), "old container");
    EXPECT_EQ(count(), 1);

    // A container in a folder that does not exist gives 3.
    EXPECT_EQ(safebox::ReplaceContainer(env_.Path("gone/c.pdf"), L"w", [](const std::wstring&) { return 0; }),
              3);

    EXPECT_EQ(safebox::ReplaceContainer(container, L"w",
                                        [&](const std::wstring& temp) {
                                            // The temporary is made beside the container, under
                                            // the hidden ".~vemra-" prefix.
                                            EXPECT_EQ(temp.rfind(env_.Path("store/.~vemra-"), 0), 0u);
                                            std::ofstream(fs::path(platform::NativePath(temp)))
                                                << "new container";
                                            return 0;
                                        }),
              0);
    EXPECT_EQ(env_.ReadFile("store/c_保险箱.pdf"), "new container");
    EXPECT_EQ(count(), 1);

    {  // a no-replace commit keeps a taken name and loses the temporary
        // CommitNoReplace refuses a name that is already taken, with code 183, and keeps the
        // existing file. It succeeds under a free name, which leaves two containers.
        safebox::ContainerTemp temp(env_.Path("store"), L"w");
        ASSERT_TRUE(temp.ok());
        int code = 0;
        EXPECT_FALSE(temp.CommitNoReplace(container, &code));
        EXPECT_EQ(code, 183);
        EXPECT_TRUE(temp.CommitNoReplace(env_.Path("store/d_保险箱.pdf"), &code));
    }
    EXPECT_EQ(env_.ReadFile("store/c_保险箱.pdf"), "new container");
    EXPECT_EQ(count(), 2);
}

// EndAll runs each scope's callback exactly once in total, even when one callback destroys another
// scope. A second EndAll finds the registry empty and does nothing.
TEST(OpenDialogsTest, LockEndsEveryOpenDialogOnce) {
    int ended = 0;
    {
        safebox::OpenDialogs::Scope first([&] { ++ended; });
        auto second = std::make_unique<safebox::OpenDialogs::Scope>([&] { ++ended; });
        safebox::OpenDialogs::Scope third([&] {
            ++ended;
            second.reset();  // ending one closes another before its turn
        });
        safebox::OpenDialogs::EndAll();
        EXPECT_TRUE(safebox::OpenDialogs::Empty());
        safebox::OpenDialogs::EndAll();
    }
    EXPECT_EQ(ended, 3);
    EXPECT_TRUE(safebox::OpenDialogs::Empty());
}

}  // namespace

namespace {

// A share from the safe box killed half-way left the pictures it had taken out of their container,
// plain, in a work folder of the cache for good.
TEST(ShareWorkFoldersTest, StartRemovesOnlyWhatASharePutThere) {
    // Only the real folder share-Ab12Cd is removed. A name of another shape, a plain file, an
    // unrelated folder and a symlink to a folder are all kept, and so is the symlink's target.
    testing_support::TempEnv env;
    env.WriteFile("cache/share-Ab12Cd/photo.jpg", "plain picture");
    env.WriteFile("cache/share-keepme-too/x.jpg", "not a work folder's name");
    env.WriteFile("cache/share-Zz99Yy", "a file, not a folder");
    env.WriteFile("cache/PDF/converted.pdf", "converted document");
    env.WriteFile("elsewhere/share-Qq11Ww/kept.jpg", "reached through a link only");
    fs::create_directory_symlink(env.root() / "elsewhere/share-Qq11Ww", env.root() / "cache/share-Ln00Kk");

    safebox::RemoveShareWorkFolders(env.Path("cache/"));

    EXPECT_FALSE(fs::exists(env.root() / "cache/share-Ab12Cd"));
    for (const char* kept : {"cache/share-keepme-too/x.jpg", "cache/share-Zz99Yy", "cache/PDF/converted.pdf",
                             "elsewhere/share-Qq11Ww/kept.jpg"})
        EXPECT_TRUE(fs::exists(env.root() / kept)) << kept;
}

}  // namespace
