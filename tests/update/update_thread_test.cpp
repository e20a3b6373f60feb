#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/main_window_messages.h"
#include "tests/update/update_fixture.h"
#include "update/update_thread.h"
#include "update/verify_update_installer.h"

namespace {

using namespace update_testing;

// Returns an upper-cased copy using towupper on each character; the tests use it to show that MD5
// text is compared without regard to case.
std::wstring Upper(std::wstring text) {
    for (auto& c : text) c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

class UpdateCheckTest : public UpdateWorld {
protected:
    // The manual and automatic flags are always set opposite to each other. TakeSent empties the
    // record, so a later Check sees only its own messages.
    std::vector<Sent> Check(bool manual) {
        CUpdateThread thread;
        thread.SetManual(manual);
        thread.SetAutoCheck(!manual);
        thread.Start();
        EXPECT_TRUE(thread.Wait(30000));
        return main_.TakeSent();
    }
};

// The JSON key is spelled "slient" but is read into the silent field, as the full case shows; a
// key left out keeps its empty or zero default.
TEST_F(UpdateCheckTest, ParseUpdateReadsTheOfferAndNeverThrows) {
    const UpdateInfo full = CUpdateThread::ParseUpdate(
        R"({"version":"1.0.10.0","md5":"AB12","information":"新功能","focus":true,"slient":true})");
    EXPECT_EQ(full.version, L"1.0.10.0");
    EXPECT_EQ(full.md5, L"AB12");
    EXPECT_EQ(full.information, L"新功能");
    EXPECT_EQ(full.focus, 1);
    EXPECT_EQ(full.silent, 1);
    const UpdateInfo partial = CUpdateThread::ParseUpdate(R"({"version":"1.0.10.0"})");
    EXPECT_EQ(partial.version, L"1.0.10.0");
    EXPECT_TRUE(partial.md5.empty());
    EXPECT_EQ(partial.focus, 0);
    // Empty, not JSON, not an object, or a value of the wrong type: an empty offer.
    for (const char* text :
         {"", "{not json", "[1,2]", R"({"version":"1.0.10.0","focus":"1"})", R"({"version":{"a":1}})"}) {
        SCOPED_TRACE(text);
        const UpdateInfo offer = CUpdateThread::ParseUpdate(text);
        EXPECT_TRUE(offer.version.empty());
        EXPECT_EQ(offer.focus, 0);
    }
}

TEST_F(UpdateCheckTest, CanUpdateComparesPartsAsNumbersAndHonoursIgnoreOnAutomaticChecks) {
    ASSERT_TRUE(platform::WritePrivateProfileStringW(L"Update", L"Ignore", L"1.0.11.0",
                                                     CAppContext::Instance().GetConfigIniPath()));
    struct Case {
        const wchar_t* version;
        bool automatic;
        bool offered;
    } cases[] = {
        {L"1.0.10.0", false, true},  // 10 is newer than 9
        {L"1.0.9.1", true, true},   {L"1.0.9.0", false, false},
        {L"1.0.8.9", false, false}, {L"1.0.10", false, false},   // another number of parts
        {L"", false, false},        {L"1.0.11.0", true, false},  // ignored on an automatic check ...
        {L"1.0.11.0", false, true},                              // ... but offered on a manual one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::WideToUtf8(c.version) + (c.automatic ? " automatic" : " manual"));
        CUpdateThread thread;
        thread.SetAutoCheck(c.automatic);
        // CanUpdate is called on a thread that was never started; only the auto-check flag and the
        // config file affect the result.
        EXPECT_EQ(thread.CanUpdate(c.version), c.offered);
    }
}

TEST_F(UpdateCheckTest, AnswersTheMainWindowAsTheCheckEnds) {
    // Newer: offered to both kinds of check, with the offer.
    Publish("1.0.10.0");
    // The offer's md5 must equal the installer file's MD5, even though the JSON that Publish
    // writes holds no md5 key.
    for (bool manual : {true, false}) {
        const auto sent = Check(manual);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].message, static_cast<UINT>(kMsgUpdateInfo));
        EXPECT_EQ(sent[0].wParam, 1u);
        ASSERT_TRUE(sent[0].hasOffer);
        EXPECT_EQ(sent[0].offer.version, L"1.0.10.0");
        EXPECT_EQ(sent[0].offer.md5, ReleaseMd5());
        EXPECT_EQ(sent[0].offer.information, L"修复若干问题");
    }
    // Ignored by an automatic check only.
    ASSERT_TRUE(platform::WritePrivateProfileStringW(L"Update", L"Ignore", L"1.0.10.0",
                                                     CAppContext::Instance().GetConfigIniPath()));
    EXPECT_TRUE(Check(false).empty());
    EXPECT_EQ(Check(true).at(0).wParam, 1u);

    // The same version: a manual check answers "up to date" with the offer, an automatic one nothing.
    Publish("1.0.9.0");
    auto sent = Check(true);
    ASSERT_EQ(sent.size(), 1u);
    // A manual check of the same version sends wParam 0 but still carries the offer; that is how
    // "up to date" differs from a failure.
    EXPECT_EQ(sent[0].wParam, 0u);
    EXPECT_TRUE(sent[0].hasOffer);
    EXPECT_TRUE(Check(false).empty());

    // A failed transfer: the manual check says so (no offer), the automatic one nothing.
    const std::string offerPath = "/update/cavendrel/update/newversion.htm";
    ASSERT_TRUE(standIn_.Fault(offerPath, "close", 2));
    sent = Check(true);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].wParam, 0u);
    // A failed transfer sends wParam 0 with lParam 0, meaning no offer is attached.
    EXPECT_EQ(sent[0].lParam, 0);
    EXPECT_TRUE(Check(false).empty());

    // An empty reply answers nothing, even a manual check.
    ASSERT_TRUE(standIn_.Fault(offerPath, "empty"));
    // An empty reply sends nothing at all, not even the failure answer a manual check would
    // otherwise get.
    EXPECT_TRUE(Check(true).empty());
}

class UpdateDownloadTest : public UpdateWorld {
protected:
    // Runs a download of the release's offer (md5 given, else the release's own).
    std::vector<Sent> Download(std::wstring md5 = L"", std::wstring version = L"1.0.10.0") {
        // By default it uses the release's own MD5 and version 1.0.10.0. Wait allows up to 60 s,
        // and the sent record is emptied on return.
        CUpdateThread thread;
        thread.SetMode(CUpdateThread::kModeDownload);
        UpdateInfo offer;
        offer.version = std::move(version);
        offer.md5 = md5.empty() ? ReleaseMd5() : md5;
        thread.SetUpdateInfo(offer);
        thread.Start();
        EXPECT_TRUE(thread.Wait(60000));
        return main_.TakeSent();
    }
    static void ExpectResult(const std::vector<Sent>& sent, int done, int reason) {
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].message, static_cast<UINT>(kMsgUpdateResult));
        EXPECT_EQ(sent[0].wParam, static_cast<WPARAM>(done));
        EXPECT_EQ(sent[0].lParam, reason);
    }
    bool Has(const char* name) const { return fs::exists(updateDir_ / name); }
    std::wstring Target() const { return platform::Utf8ToWide((updateDir_ / "setup.exe").string()); }
};

TEST_F(UpdateDownloadTest, KeepsOnlyAVerifiedSignedInstallerAndReusesIt) {
    // A 300000-byte installer gives the transfer enough size to post several progress steps.
    Publish("1.0.10.0", std::string(300000, 'x') + "MZ");
    // Upper-case MD5 text matches.
    ExpectResult(Download(Upper(ReleaseMd5())), 1, 0);
    // After success, setup.exe and setup.exe.sig are kept, and both temporary names are gone.
    ASSERT_TRUE(Has("setup.exe"));
    EXPECT_TRUE(Has("setup.exe.sig"));
    EXPECT_FALSE(Has("setup.exe.tmp"));
    EXPECT_FALSE(Has("setup.exe.tmp.sig"));
    struct stat st {};
    ASSERT_EQ(stat((updateDir_ / "setup.exe").c_str(), &st), 0);
    // The installer is left readable, writable and runnable by its owner only (0700).
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(VerifyUpdateInstaller(Target(), ReleaseMd5()));
    // Progress: posted only when the percent changes, ending at 100.
    const auto posted = main_.TakePosted();
    ASSERT_FALSE(posted.empty());
    // Two posts in a row never repeat a percent, so each post marks a change.
    for (size_t i = 0; i < posted.size(); ++i) {
        EXPECT_EQ(posted[i].message, static_cast<UINT>(kMsgUpdateProgress));
        if (i > 0) EXPECT_NE(posted[i].wParam, posted[i - 1].wParam);
    }
    EXPECT_EQ(posted.back().wParam, 100u);

    // A verified "setup.exe" is reused without a transfer (the host has nothing any more).
    const std::wstring md5 = ReleaseMd5();
    fs::remove(Release("VemraVaultrineSetup.exe"));
    ExpectResult(Download(md5), 1, 0);
    EXPECT_TRUE(main_.TakePosted().empty());
}

TEST_F(UpdateDownloadTest, RefusesAnInstallerThatFailsItsChecks) {
    Publish("1.0.10.0");
    const fs::path sig = Release("VemraVaultrineSetup.exe.sig");
    const fs::path elsewhere = env_.root() / "elsewhere.bin";
    env_.WriteFile("elsewhere.bin", "other bytes");
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool wrongMd5;
    } cases[] = {
        {"wrong MD5", [] {}, true},
        {"signature missing", [&] { fs::remove(sig); }, false},
        {"signed by an unknown key", [&] { Sign(Release("VemraVaultrineSetup.exe"), "other"); }, false},
        {"signature over other bytes", [&] { Sign(elsewhere, "good", sig); }, false},
    };
    // Each case first re-signs with "good", undoing the last case's change; then arrange breaks
    // exactly one check. Every case must answer 0 with reason 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sign(Release("VemraVaultrineSetup.exe"), "good");
        c.arrange();
        ExpectResult(Download(c.wrongMd5 ? L"00112233445566778899aabbccddeeff" : L""), 0, 1);
        EXPECT_FALSE(Has("setup.exe"));
        EXPECT_FALSE(Has("setup.exe.sig"));
        EXPECT_TRUE(Has("setup.exe.tmp"));  // stays until the next download
        EXPECT_FALSE(Has("setup.exe.tmp.sig"));
    }
    // An incomplete offer does not start.
    ExpectResult(Download(L"", L""), 0, 0);
}

TEST_F(UpdateDownloadTest, ThreeFailedTransfersAreANetworkFailure) {
    Publish("1.0.10.0");
    // Three closed connections are enough to fail every try, so the result is 0 with reason 0, the
    // transfer failure, and no installer is kept.
    ASSERT_TRUE(standIn_.Fault("/update/cavendrel/update/VemraVaultrineSetup.exe", "close", 3));
    ExpectResult(Download(), 0, 0);
    EXPECT_FALSE(Has("setup.exe"));
}

TEST_F(UpdateDownloadTest, ACancelledDownloadLeavesNothingAndAnswersNothing) {
    Publish("1.0.10.0");
    ASSERT_TRUE(standIn_.Fault("/update/cavendrel/update/VemraVaultrineSetup.exe", "delay", 1, 60000));
    CUpdateThread thread;
    thread.SetMode(CUpdateThread::kModeDownload);
    UpdateInfo offer;
    offer.version = L"1.0.10.0";
    offer.md5 = ReleaseMd5();
    thread.SetUpdateInfo(offer);
    thread.Start();
    // Waiting until the service has taken the delay fault makes sure the transfer is under way
    // before Cancel is called.
    ASSERT_TRUE(
        standIn_.WaitForFaultsTaken("/update/cavendrel/update/VemraVaultrineSetup.exe"));  // under way
    thread.Cancel();
    // The download is cancelled, so it must end within 20 s instead of waiting out the 60 s reply;
    // it sends nothing and leaves no temporary file.
    ASSERT_TRUE(thread.Wait(20000));  // long before the stalled reply
    EXPECT_TRUE(main_.TakeSent().empty());
    EXPECT_FALSE(Has("setup.exe.tmp"));
    EXPECT_FALSE(Has("setup.exe"));
    // Cancelling an ended thread reaches no transfer.
    thread.Cancel();
}

TEST_F(UpdateDownloadTest, VerifyUpdateInstallerNeedsTheMd5AndAnAcceptedSignature) {
    env_.WriteFile("v/setup.exe", "installer bytes");
    const fs::path file = env_.root() / "v/setup.exe";
    const std::wstring path = platform::Utf8ToWide(file.string());
    Sign(file, "good");
    const std::wstring md5 = Md5OfFile(path);
    EXPECT_TRUE(VerifyUpdateInstaller(path, md5));
    EXPECT_TRUE(VerifyUpdateInstaller(path, Upper(md5)));
    EXPECT_FALSE(VerifyUpdateInstaller(path, L"00112233445566778899aabbccddeeff"));
    EXPECT_FALSE(VerifyUpdateInstaller(path, L""));
    // One changed byte, checked against its own new MD5, still fails, because the .sig was made
    // over the old bytes.
    env_.WriteFile("v/setup.exe", "installer bytez");  // one changed byte, its own MD5
    EXPECT_FALSE(VerifyUpdateInstaller(path, Md5OfFile(path)));
    env_.WriteFile("v/setup.exe", "installer bytes");
    // Once the bytes are restored but the .sig is removed, the MD5 matches yet the check still
    // fails, so both the MD5 and the signature are required.
    fs::remove(file.string() + ".sig");
    EXPECT_FALSE(VerifyUpdateInstaller(path, md5));
}

}  // namespace
