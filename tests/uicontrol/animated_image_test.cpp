// Animated images: the "gif" skin decoded from a resource, scaled copies, and the player that
// steps on its host's timeline (driven by the fake clock).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "toolkit/ui/res_provider.h"
#include "toolkit/ui/testkit/gif_writer.h"
#include "uicontrol/animated_image.h"
#include "uicontrol_fixture.h"

using namespace SOUI;
using SOUI::testkit::MakeGif;
using SOUI::testkit::SolidFrame;

namespace uicontrol_test {
namespace {

// The pixels PixelAt is expected to read for the first, second and third frame of ThreeFrames, in
// that order.
constexpr COLORREF kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF;

// Writes GIFs under "<temp>/gif/" and serves that folder as resources of type GIF.
void AddGifResources(ProgramUi& ui, const std::string& folder,
                     const std::vector<std::pair<std::string, std::string>>& files) {
    // create_directories also succeeds when the folder exists, so a later SetUp in the same
    // process reuses it and the ofstream calls overwrite the files.
    std::filesystem::create_directories(folder + "/gif");
    for (const auto& [name, bytes] : files) std::ofstream(folder + "/gif/" + name, std::ios::binary) << bytes;
    SAutoRefPtr<IObjRef> obj;
    CreateResProvider(RES_FILE, &obj);
    auto* provider = static_cast<IResProvider*>(obj.operator->());
    const SStringW wide = S_CA2W(folder.c_str(), CP_UTF8);
    provider->Init(reinterpret_cast<WPARAM>(wide.c_str()), 0);
    ui.App().AddResProvider(provider, nullptr);
}

// The skins go into the process-wide pool singleton, not into the fixture, so they are not removed
// when a test ends.
void AddSkins(const char* xml) {
    pugi::xml_document doc;
    doc.load_string(xml);
    SSkinPoolMgr::Instance().LoadSkins(doc.child("skin"));
}

// Three frames, red, green and blue, shown 10, 0 (90 ms) and 20 hundredths of a second.
std::string ThreeFrames(int size = 8) {
    return MakeGif(
        size, size,
        {SolidFrame(size, size, 1, 10), SolidFrame(size, size, 2, 0), SolidFrame(size, size, 3, 20)});
}

class AnimatedImages : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name carries the process id, so test processes running side by side do not
        // write over each other's files.
        AddGifResources(
            ui, std::filesystem::temp_directory_path().string() + "/vemra_gif_" + std::to_string(getpid()),
            {{"THREE", ThreeFrames()},
             {"ONE", MakeGif(8, 8, {SolidFrame(8, 8, 1, 50)})},
             {"BIG", ThreeFrames(32)}});
        // t_one names its resource without the type prefix; t_missing names a resource that was
        // never written; t_big is declared at scale 200, which the resampling test relies on.
        AddSkins(R"(<skin>
            <gif name="t_three" src="GIF:THREE"/>
            <gif name="t_one" src="ONE"/>
            <gif name="t_missing" src="GIF:NO_SUCH"/>
            <gif name="t_big" src="GIF:BIG" scale="200"/>
        </skin>)");
    }
    // Build creates the host, so each test calls it at most once.
    void Build(const char* body) {
        const std::string xml =
            std::string(R"(<SOUI width="200" height="60"><root>)") + body + "</root></SOUI>";
        pugi::xml_document doc;
        doc.load_string(xml.c_str());
        host.InitFromXml(doc.child("SOUI"));
        ASSERT_TRUE(host.Create(nullptr));
        host.ShowWindow(SW_SHOW);
        // The layout pass gives the players their rectangles before sizes or pixels are read.
        host.UpdateLayout();
    }
    SGifPlayer* Player(LPCWSTR name) { return host.FindChildByName2<SGifPlayer>(name); }
    COLORREF PixelAt(SGifPlayer* p) {
        SAutoRefPtr<IRenderTarget> rt;
        rt.Attach(host.RenderClient());
        // Reads the pixel at the centre of the player's window rectangle from the host's render
        // target.
        const CPoint c = p->GetWindowRect().CenterPoint();
        return rt->GetPixel(c.x, c.y);
    }

    // Members are built in declaration order: the app exists before the fake clock and the host,
    // and the host is destroyed first.
    ProgramUi ui;
    testkit::FakeClock clock;
    SHostWnd host;
};

TEST_F(AnimatedImages, TheSkinHoldsTheFramesAndDelays) {
    auto* skin = static_cast<SSkinAni*>(GETSKIN(L"t_three", 100));
    ASSERT_NE(skin, nullptr);
    ASSERT_EQ(skin->GetStates(), 3);
    EXPECT_EQ(skin->GetSkinSize().cx, 8);
    struct Case {
        int index, delay;
    } cases[] = {{0, 10}, {1, 0}, {2, 20}, {3, -1}, {-2, -1}};
    for (const Case& c : cases) EXPECT_EQ(skin->GetFrameDelay(c.index), c.delay) << c.index;
    skin->SelectFrame(2);
    EXPECT_EQ(skin->GetFrameDelay(), 20);
    skin->SelectFrame(3);  // out of range: nothing
    EXPECT_EQ(skin->GetActiveFrame(), 2);

    auto* one = static_cast<SSkinAni*>(GETSKIN(L"t_one", 100));
    EXPECT_EQ(one->GetStates(), 1);
    EXPECT_EQ(one->GetFrameDelay(0), -1);  // a still image has no delays

    // The base loads nothing itself.
    SSkinAni* base = one;
    // The qualified call skips virtual dispatch and runs SSkinAni's own LoadFromMemory, which
    // gives 0 frames even for a GIF header.
    EXPECT_EQ(base->SSkinAni::LoadFromMemory("GIF89a", 6), 0);
    EXPECT_EQ(static_cast<SSkinGif*>(one)->LoadFromMemory("not an image", 12), 0);
    EXPECT_EQ(one->GetStates(), 1);  // a failed load keeps the frames
    const std::string path = std::filesystem::temp_directory_path().string() + "/three.gif";
    std::ofstream(path, std::ios::binary) << ThreeFrames();
    // The load replaces the single frame with three and returns that count. The skin reports frame
    // 1's stored delay as 0; the 90 ms shows only in the player's timing.
    EXPECT_EQ(static_cast<SSkinGif*>(one)->LoadFromFile(S_CA2W(path.c_str(), CP_UTF8)), 3);
    EXPECT_EQ(one->GetFrameDelay(1), 0);
}

TEST_F(AnimatedImages, PlayerStepsByEachFramesOwnDelay) {
    Build(R"(<gifplayer name="p1" skin="t_three" pos="0,0,@20,@20"/>
             <gifplayer name="p2" skin="t_three" pos="30,0,@20,@20" show="0"/>)");
    SGifPlayer* p1 = Player(L"p1");
    SGifPlayer* p2 = Player(L"p2");
    ASSERT_TRUE(p1 && p2);
    EXPECT_EQ(PixelAt(p1), kRed);
    EXPECT_FALSE(p2->IsOnTimeline());  // hidden: not stepping
    // p1 alone, then p2 shown 50 ms in: each shows red 100 ms, green 90 ms, blue 200 ms from its start.
    struct Step {
        // advance is the milliseconds added to the fake clock, and t sums them. Example: at t=100,
        // p1 has shown red for 100 ms and turns green, while p2, started at 50, is still red. At
        // t=390, p1 has finished 100+90+200 ms and wraps to red, while p2 is 340 ms in and shows
        // blue.
        int advance;
        int frame1, frame2;
    } steps[] = {{50, 0, 0}, {40, 0, 0}, {10, 1, 0},  {50, 1, 1},
                 {40, 2, 1}, {50, 2, 2}, {140, 2, 2}, {10, 0, 2}};
    int t = 0;
    for (const Step& s : steps) {
        clock.Advance(s.advance);
        t += s.advance;
        // p2 is shown right after the clock reaches 50, so its own timeline starts at 50 ms.
        if (t == 50) p2->SetVisible(TRUE);
        SCOPED_TRACE(t);
        EXPECT_EQ(p1->GetCurrentFrame(), s.frame1);
        EXPECT_EQ(p2->GetCurrentFrame(), s.frame2);
    }
    EXPECT_EQ(PixelAt(p1), kRed);
    EXPECT_EQ(PixelAt(p2), kBlue);
    // Hidden again, it stops where it was.
    p2->SetVisible(FALSE);
    clock.Advance(500);
    // Hidden for 500 ms, p2 keeps frame 2 instead of moving on.
    EXPECT_EQ(p2->GetCurrentFrame(), 2);
}

TEST_F(AnimatedImages, StillMissingAndForeignSkins) {
    Build(R"(<gifplayer name="one" skin="t_one" pos="0,0,@20,@20"/>
             <gifplayer name="missing" skin="t_missing" pos="30,0"/>
             <gifplayer name="p" skin="t_three" pos="60,0,@20,@20"/>)");
    SGifPlayer* one = Player(L"one");
    // A single-frame skin is never put on the timeline, so 1000 ms later it still shows its only
    // (red) frame.
    EXPECT_FALSE(one->IsOnTimeline());
    clock.Advance(1000);
    EXPECT_EQ(PixelAt(one), kRed);

    SGifPlayer* missing = Player(L"missing");
    // A missing resource leaves a skin with no frames; the desired size is then 0 by 0, and a pos
    // with only an origin gives a zero-width player.
    EXPECT_EQ(missing->GetSkin()->GetStates(), 0);
    const SIZE none = missing->GetDesiredSize(-1, -1);
    EXPECT_EQ(none.cx, 0);
    EXPECT_EQ(none.cy, 0);
    EXPECT_EQ(missing->GetWindowRect().Width(), 0);

    SGifPlayer* p = Player(L"p");
    SSkinAni* before = p->GetSkin();
    EXPECT_EQ(p->SetAttribute(L"skin", L"skin_edit_border", FALSE), S_FALSE);  // an image frame: ignored
    EXPECT_EQ(p->GetSkin(), before);
    // An unknown skin name returns E_FAIL instead of the S_FALSE of a non-animated skin; in both
    // cases the player keeps its skin.
    EXPECT_EQ(p->SetAttribute(L"skin", L"no_such_skin", FALSE), E_FAIL);
    EXPECT_EQ(p->GetSkin(), before);
}

TEST_F(AnimatedImages, SkinDrawnAt2xIsResampledForEachScale) {
    struct Case {
        int scale, size;
    } cases[] = {{200, 32}, {100, 16}, {150, 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        auto* skin = static_cast<SSkinAni*>(GETSKIN(L"t_big", c.scale));
        ASSERT_NE(skin, nullptr);
        EXPECT_EQ(skin->GetSkinSize().cx, c.size);
        EXPECT_EQ(skin->GetStates(), 3);
        EXPECT_EQ(skin->GetFrameDelay(2), 20);
    }
    Build(R"(<gifplayer name="big" skin="t_big" pos="0,0"/>)");
    SGifPlayer* big = Player(L"big");
    // The player takes its width from the skin at the host's scale, which is 16 px here.
    EXPECT_EQ(big->GetWindowRect().Width(), 16);
    clock.Advance(100);
    // 100 ms in, the player is on frame 1, the second frame, so this checks a frame other than the
    // first after resampling.
    EXPECT_EQ(PixelAt(big), kGreen);  // every frame was scaled, not only the first
}

}  // namespace

// The gallery's animated image: the program's spinner, a few frames on.
GALLERY_STATES(pickers_gif) {
    auto* player = host.FindChildByName2<SGifPlayer>(L"gal_gif");
    ASSERT_NE(player, nullptr);
    ASSERT_GT(player->GetSkin()->GetStates(), 1);
    // Each OnNextFrame call steps one frame directly, without the fake clock.
    for (int i = 0; i < 30; ++i) player->OnNextFrame();
}

}  // namespace uicontrol_test
