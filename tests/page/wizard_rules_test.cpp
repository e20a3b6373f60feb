// The wizard's plain rules: the permission word of the permission page's choices, the generated
// password, the paid document's price, and the per-user settings files' names and values.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>

#include "account/usersystem/user_system_dll.h"
#include "app/app_context.h"
#include "components/contract/usersystem/tessaryn_api.h"
#include "page/auto_password.h"
#include "page/pay_price.h"
#include "page/permission_setting.h"
#include "page/user_settings_file.h"
#include "platform/text.h"
#include "tests/support/temp_env.h"

namespace {

// The cases pass PermissionSetting as {copy, print level, edit level}. The out-of-range row shows
// that print 7 and edit -1 give the same word as nothing allowed.
TEST(PermissionWordTest, CopyPrintAndEditLevelsGiveTheirBits) {
    const struct {
        const char* name;
        PermissionSetting setting;
        unsigned expected;
    } cases[] = {
        {"nothing allowed", {false, 0, 0}, 0xFFFFF0C0u},
        {"everything allowed", {true, 2, 4}, 0xFFFFFBFCu},
        {"copy only", {true, 0, 0}, 0xFFFFF2D0u},
        {"low-resolution printing", {false, 1, 0}, 0xFFFFF0C4u},
        {"high-resolution printing", {false, 2, 0}, 0xFFFFF8C4u},
        {"edit 1: assemble", {false, 0, 1}, 0xFFFFF4C0u},
        {"edit 2: forms", {false, 0, 2}, 0xFFFFF1C0u},
        {"edit 3: forms and notes", {false, 0, 3}, 0xFFFFF1E0u},
        {"edit 4: contents too", {false, 0, 4}, 0xFFFFF1E8u},
        {"all but copying", {false, 2, 4}, 0xFFFFF9ECu},
        {"all but high resolution", {true, 1, 4}, 0xFFFFF3FCu},
        {"levels out of range add nothing", {false, 7, -1}, 0xFFFFF0C0u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cast to unsigned lets the hex literals be compared bit for bit with the returned
        // word.
        EXPECT_EQ(static_cast<unsigned>(PermissionWord(c.setting)), c.expected);
    }
    // This ties kPermissionAllAllowed to the {true, 2, 4} row, so the constant must equal
    // 0xFFFFFBFC, which is -1028 when read as a signed int.
    EXPECT_EQ(PermissionWord({true, 2, 4}), kPermissionAllAllowed);
}

// Only the full choice gives the word the options page shows as "未限制".
TEST(PermissionWordTest, OnlyEverythingAllowedGivesMinus1028) {
    // The loops cover all 2 × 3 × 5 = 30 in-range settings, and exactly one of them may produce
    // the all-allowed word.
    int hits = 0;
    for (bool copy : {false, true})
        for (int print = 0; print <= 2; ++print)
            for (int edit = 0; edit <= 4; ++edit)
                if (PermissionWord({copy, print, edit}) == kPermissionAllAllowed) ++hits;
    EXPECT_EQ(hits, 1);
}

// The alphabet constant must hold exactly 62 characters, and each of 50 generated passwords is
// checked for length, characters and distinctness.
TEST(AutoPasswordTest, EighteenCharactersOfDigitsAndLetters) {
    const std::wstring alphabet = kAutoPasswordAlphabet;
    EXPECT_EQ(alphabet.size(), 62u);
    // Passwords are collected in a set, so a duplicate would leave it with fewer than 50 entries.
    std::set<std::wstring> seen;
    for (int i = 0; i < 50; ++i) {
        const std::wstring p = MakeAutoPassword();
        ASSERT_EQ(p.size(), 18u);
        // find_first_not_of returns npos only when every character of p is in the alphabet. The
        // password is converted to UTF-8 so gtest can print it on failure.
        EXPECT_EQ(p.find_first_not_of(alphabet), std::wstring::npos) << platform::WideToUtf8(p);
        seen.insert(p);
    }
    // The time-seeded draw repeated itself within a second; these never collide.
    EXPECT_EQ(seen.size(), 50u);
}

// The price edit dropped every character but digits, so "9.9" was published as 99 朗豆.
TEST(PayPriceTest, ThePriceIsTakenAsTypedOrRefused) {
    using P = PayPrice::Problem;
    // Each row gives the typed text, the expected problem and the expected price. The price is 0
    // whenever the text is refused. "999999999" parses to kMaxPayPrice and "1000000000" is too
    // large, so the maximum is 999999999. A long digit run with a trailing "x" is kNotWhole rather
    // than kTooLarge, so a non-digit is reported before size.
    const struct {
        const wchar_t* text;
        P problem;
        int langdou;
    } cases[] = {
        {L"10", P::kNone, 10},
        {L"990", P::kNone, 990},
        {L" 100 ", P::kNone, 100},
        {L"007", P::kNone, 7},
        {L"999999999", P::kNone, kMaxPayPrice},
        {L"１００", P::kNone, 100},  // full-width digits, as an input method gives them
        {L"", P::kEmpty, 0},
        {L"   ", P::kEmpty, 0},
        {L"9.9", P::kNotWhole, 0},
        {L"9.90", P::kNotWhole, 0},
        {L"0.01", P::kNotWhole, 0},
        {L"1.234", P::kNotWhole, 0},
        {L".5", P::kNotWhole, 0},
        {L"9..9", P::kNotWhole, 0},
        {L"10.", P::kNotWhole, 0},
        {L"9,9", P::kNotWhole, 0},
        {L"1,000", P::kNotWhole, 0},
        {L"９.９", P::kNotWhole, 0},
        {L"９．９", P::kNotWhole, 0},
        {L"abc", P::kNotWhole, 0},
        {L"12a", P::kNotWhole, 0},
        {L"-5", P::kNotWhole, 0},
        {L"+5", P::kNotWhole, 0},
        {L"1 000", P::kNotWhole, 0},
        {L"1e3", P::kNotWhole, 0},
        {L"0", P::kNotAboveZero, 0},
        {L"000", P::kNotAboveZero, 0},
        {L"1000000000", P::kTooLarge, 0},
        {L"99999999999999999999999", P::kTooLarge, 0},
        {L"99999999999999999999999x", P::kNotWhole, 0},
    };
    // Full-width digits are accepted, but a full-width or ASCII point or comma is refused, and so
    // is any sign, inner space or exponent.
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::WideToUtf8(c.text));
        const PayPrice price = ParsePayPrice(c.text);
        EXPECT_EQ(price.problem, c.problem);
        EXPECT_EQ(price.langdou, c.langdou);
        // ok() must agree with the problem field in every case.
        EXPECT_EQ(price.ok(), c.problem == P::kNone);
        // A note exactly when something typed cannot be taken.
        EXPECT_EQ(PayPriceNote(c.problem).empty(), c.problem == P::kNone || c.problem == P::kEmpty);
    }
}

// The name is the folder, then the id, then the suffix; "/c/" + "10086" + kWaterMarkFileSuffix
// gives "/c/10086WM.ini". Path separators, dot segments, spaces, an empty id and a 33-digit id all
// give an empty name.
TEST(UserSettingsFileNameTest, OnlyServiceIdsNameAFile) {
    const struct {
        const wchar_t* id;
        const wchar_t* expected;
    } cases[] = {
        {L"10086", L"/c/10086WM.ini"},
        {L"../x", L""},
        {L"a/b", L""},
        {L"", L""},
        {L"12 3", L""},
        {L"123456789012345678901234567890123", L""},  // 33 digits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::WideToUtf8(c.id));
        EXPECT_EQ(UserSettingsFileName(L"/c/", c.id, kWaterMarkFileSuffix), c.expected);
    }
}

class UserSettingsFileTest : public testing::Test {
protected:
    // This removes the id source that LogIn installed, so it cannot affect later tests.
    void TearDown() override { SetUserIdSourceForTest(nullptr); }
    // The lambda captures id by value, and std::nullopt stands for being logged out.
    void LogIn(std::optional<std::wstring> id) {
        SetUserIdSourceForTest([id] { return id; });
    }
    // This counts the entries in the cache folder; a test expects 0 when nothing may have been
    // written.
    static size_t FilesInCache() {
        const std::string dir = platform::WideToUtf8(CAppContext::Instance().GetCacheDir());
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
    }

    testing_support::TempEnv env_;
};

// Logged out or an id that would leave the cache folder: nothing is read or written.
TEST_F(UserSettingsFileTest, NoLoginOrAnUnusableIdReadsAndWritesNothing) {
    // "../x" and "a/b" would reach outside the cache folder, and "" names no account.
    const std::optional<std::wstring> ids[] = {std::nullopt, L"../x", L"a/b", L""};
    for (const auto& id : ids) {
        SCOPED_TRACE(id ? platform::WideToUtf8(*id) : "logged out");
        LogIn(id);
        const UserSettingsFile file = UserSettingsFile::ForCurrentUser(kGeneralFileSuffix);
        EXPECT_FALSE(file.HasName());
        EXPECT_FALSE(file.WriteInt(L"check_copy", 0));
        EXPECT_FALSE(file.WriteText(L"water_edit", L"x"));
        EXPECT_EQ(file.ReadInt(L"check_copy", 1), 1);
        EXPECT_EQ(file.ReadText(L"water_edit", L"def"), L"def");
        // This is checked for every id, not only after the loop, so any one id writing a file
        // fails here.
        EXPECT_EQ(FilesInCache(), 0u);
    }
    // "../x" would have named a file beside the cache folder.
    EXPECT_FALSE(
        std::filesystem::exists(platform::WideToUtf8(CAppContext::Instance().GetDataDir() + L"x.ini")));
}

// Signed integers and long texts come back as written, in the account's own file.
TEST_F(UserSettingsFileTest, ValuesRoundTripInTheAccountsFile) {
    LogIn(L"10086");
    const UserSettingsFile file = UserSettingsFile::ForCurrentUser(kWaterMarkFileSuffix);
    ASSERT_TRUE(file.HasName());
    // The path is the cache folder plus the id and the watermark suffix.
    EXPECT_EQ(file.Path(), CAppContext::Instance().GetCacheDir() + L"10086WM.ini");
    // The file exists only after the first write, not when the object is created.
    EXPECT_FALSE(file.Exists());
    const std::wstring longText(2000, L'水');
    // -7895161 is the signed int value of 0xFF878787, so negative values must survive the round
    // trip.
    ASSERT_TRUE(file.WriteInt(L"btn_color", -7895161));  // the grey 0xFF878787
    ASSERT_TRUE(file.WriteText(L"water_edit", longText));
    EXPECT_TRUE(file.Exists());

    LogIn(L"20000");  // another account has its own file
    // Account 20000 gets its own empty file, so the default 0 comes back.
    EXPECT_EQ(UserSettingsFile::ForCurrentUser(kWaterMarkFileSuffix).ReadInt(L"btn_color", 0), 0);
    LogIn(L"10086");
    const UserSettingsFile again = UserSettingsFile::ForCurrentUser(kWaterMarkFileSuffix);
    EXPECT_EQ(again.ReadInt(L"btn_color", 0), -7895161);
    EXPECT_EQ(again.ReadText(L"water_edit", L""), longText);
    // A key that was never written returns the given default.
    EXPECT_EQ(again.ReadInt(L"missing", 45), 45);
}

// The thin layer over the user system: the account it reports logged in names the file.
class SignedInAccount : public ITessaryn {
public:
    bool OnInit(SdkInitInfo) override { return true; }
    int TranslateKeyMessage(const MSG*) override { return 0; }
    void SetLoginCallback(TessarynLoginCallback, void*) override {}
    void SetLogoutCallback(TessarynLogoutCallback, void*) override {}
    void Reserved4() override {}
    void ShowLogin() override {}
    void Reserved6() override {}
    void Logout() override {}
    void OpenUrl(const wchar_t*) override {}
    void Refresh() override {}
    void Reserved10() override {}
    // IsLogin clears info and copies userId with snprintf, which truncates to the buffer and
    // null-terminates. It returns loggedIn whether or not info is null.
    bool IsLogin(LoginInfo* info) override {
        if (info != nullptr) {
            *info = LoginInfo();
            std::snprintf(info->userId, sizeof(info->userId), "%s", userId.c_str());
        }
        return loggedIn;
    }
    HWND GetWindow() override { return nullptr; }
    void Reserved13() override {}
    void Reserved14() override {}
    // GetServiceTicket writes an empty string when there is room and reports 0.
    int GetServiceTicket(char* buffer, int capacity, const char*) override {
        if (capacity > 0) buffer[0] = '\0';
        return 0;
    }
    // These are public so the test can change the login state between cases without restarting the
    // user system.
    bool loggedIn = false;
    std::string userId;
};

TEST_F(UserSettingsFileTest, TheUserSystemsAccountNamesTheFile) {
    CUserSystemDLL& users = CUserSystemDLL::Instance();
    // The singleton is reset before start and again at the end, so it does not keep a pointer to
    // this stack object once the test returns.
    users.ResetForTest();
    SignedInAccount account;
    ASSERT_TRUE(users.StartInstance(&account));
    const struct {
        bool loggedIn;
        const char* id;
        const wchar_t* file;  // empty: no file
    } cases[] = {
        {true, "10086", L"10086.ini"}, {false, "10086", L""}, {true, "../x", L""}, {true, "a/b", L""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        account.loggedIn = c.loggedIn;
        account.userId = c.id;
        const UserSettingsFile file = UserSettingsFile::ForCurrentUser(kGeneralFileSuffix);
        // *c.file is false for an empty name, and then the expected path is empty too.
        const std::wstring expected = *c.file ? CAppContext::Instance().GetCacheDir() + c.file : L"";
        EXPECT_EQ(file.Path(), expected);
    }
    users.ResetForTest();
}

}  // namespace
