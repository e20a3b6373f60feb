// The picture from a web address against the service stand-in's account pictures: cache misses,
// hits, failures, damaged cache files, and a control destroyed while its download runs.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/text.h"
#include "service/http_client.h"
#include "tests/support/standin.h"
#include "uicontrol/url_img.h"
#include "uicontrol_fixture.h"

namespace uicontrol_test {
namespace {

using namespace SOUI;
namespace fs = std::filesystem;

std::string ReadAll(const std::wstring& path) {
    std::ifstream in(platform::WideToUtf8(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A small picture file (a blue disc on grey) as PNG.
void WritePicture(const std::wstring& path, int size) {
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(QColor(0xE8, 0xEC, 0xF2));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x40, 0x7F, 0xFC));
    p.setPen(Qt::NoPen);
    p.drawEllipse(size / 6, size / 6, size * 2 / 3, size * 2 / 3);
    p.end();
    img.save(QString::fromStdString(platform::WideToUtf8(path)), "PNG");
}

// Handles the loop until every picture download has ended and its result is in.
void WaitForDownloads() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (SUrlImg::RunningDownloads() > 0 && std::chrono::steady_clock::now() < deadline) {
        testkit::Pump(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    testkit::Pump();
}

SStringW SkinName(SUrlImg* img) {
    return img->GetSkin() ? SStringW(img->GetSkin()->GetSkinName()) : SStringW(L"<none>");
}

class UrlImgTest : public ::testing::Test {
protected:
    void SetUp() override {
        CHttpClient::GlobalInit();
        ASSERT_TRUE(standIn_.Started()) << standIn_.Error();
        userId_ = standIn_.AddUser("photo_owner");
        ASSERT_FALSE(userId_.empty());
        host_ = std::make_unique<SHostWnd>(L"LAYOUT:XML_UICONTROL_CUSTOM");
        ASSERT_TRUE(host_->Create(nullptr));
        img_ = host_->FindChildByName2<SUrlImg>(L"photo");
        ASSERT_NE(img_, nullptr);
    }
    void TearDown() override {
        SUrlImg::CancelAndJoinDownloads();  // before the loop and the stand-in go
        host_.reset();
    }
    SStringW Url(const std::string& path) const { return S_CA2W((standIn_.Base() + path).c_str(), CP_UTF8); }
    std::string AvatarPath() const { return "/files/avatar/" + userId_ + ".png"; }
    void SetUrl(const SStringW& url) { img_->SetAttribute(SStringW(L"Url"), url, FALSE); }
    bool ShowsPicture() const {
        auto* list = dynamic_cast<SSkinImgList*>(img_->GetSkin());
        return list && SStringW(list->GetSkinName()).IsEmpty() && list->GetImage();
    }

    ProgramUi ui_;
    testing_support::StandIn standIn_{ui_Temp("ws")};
    std::string userId_;
    std::unique_ptr<SHostWnd> host_;
    SUrlImg* img_ = nullptr;

    static std::string ui_Temp(const char* name) {
        const char* tmp = std::getenv("TMPDIR");
        const fs::path dir = fs::path(tmp ? tmp : "/tmp") / name;
        fs::create_directories(dir);
        return dir.string();
    }
};

TEST_F(UrlImgTest, AMissShowsTheDefaultIconThenThePicture) {
    const SStringW url = Url(AvatarPath());
    SetUrl(url);
    EXPECT_EQ(SkinName(img_), L"skin_photo");
    WaitForDownloads();
    EXPECT_TRUE(ShowsPicture());
    EXPECT_EQ(ReadAll(SUrlImg::CacheFileOf(url)).substr(1, 3), "PNG");
}

TEST_F(UrlImgTest, AHitShowsAtOnceWithoutARequest) {
    // An address nothing answers: a request would fail and leave the default icon.
    const SStringW url = L"http://127.0.0.1:0/files/avatar/1.png";
    WritePicture(SUrlImg::CacheFileOf(url), 32);
    SetUrl(url);
    EXPECT_TRUE(ShowsPicture());
    EXPECT_EQ(SUrlImg::RunningDownloads(), 0u);
}

TEST_F(UrlImgTest, AFailureKeepsTheDefaultIconAndCachesNothing) {
    const SStringW url = Url("/files/avatar/99999.png");  // 404
    SetUrl(url);
    WaitForDownloads();
    EXPECT_EQ(SkinName(img_), L"skin_photo");
    EXPECT_FALSE(fs::exists(platform::WideToUtf8(SUrlImg::CacheFileOf(url))));
}

TEST_F(UrlImgTest, AGarbageCacheFileIsReplaced) {
    const SStringW url = Url(AvatarPath());
    const std::wstring cache = SUrlImg::CacheFileOf(url);
    std::ofstream(platform::WideToUtf8(cache), std::ios::binary) << "<html>not a picture</html>";
    SetUrl(url);
    EXPECT_EQ(SkinName(img_), L"skin_photo");
    WaitForDownloads();
    EXPECT_TRUE(ShowsPicture());
    EXPECT_EQ(ReadAll(cache).substr(1, 3), "PNG");
}

TEST_F(UrlImgTest, AControlDestroyedDuringItsDownloadIsNotTouched) {
    ASSERT_TRUE(standIn_.Fault(AvatarPath(), "delay", 1, 300));
    SetUrl(Url(AvatarPath()));
    EXPECT_EQ(SUrlImg::RunningDownloads(), 1u);
    host_.reset();  // the window and the control go while the download waits
    WaitForDownloads();
    EXPECT_EQ(SUrlImg::RunningDownloads(), 0u);
}

}  // namespace

// The default icon and a downloaded picture (from the cache: the gallery makes no requests).
GALLERY_STATES(url_picture) {
    auto* img = host.FindChildByName2<SUrlImg>(L"gal_photo");
    const SStringW url = L"http://127.0.0.1:0/gallery/photo.png";
    WritePicture(SUrlImg::CacheFileOf(url), 96);
    img->SetAttribute(SStringW(L"Url"), url, FALSE);
}

}  // namespace uicontrol_test
