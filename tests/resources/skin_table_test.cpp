// The program's skin table: every skin used is declared, its images exist and divide into their
// states, every declared skin loads into the pool, and a gallery of the control skins in all their
// states at 100 % and 150 % for a person to look at (test-output/skins_<scale>.png).
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <QImage>

#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "app/composition/program_classes.h"
#include "platform/text.h"
#include "tests/resources/skin_checks.h"
#include "toolkit/ui/res_provider.h"
#include "toolkit/ui/skin.h"
#include "toolkit/ui/swindow.h"
#include "toolkit/ui/testkit/testkit.h"

using namespace SOUI;

namespace {

namespace fs = std::filesystem;

// Joins the problems one per line, so an EXPECT_EQ against "" prints every problem in the failure
// message rather than only a count.
std::string Lines(const std::vector<std::string>& problems) {
    std::string out;
    for (const auto& p : problems) out += p + "\n";
    return out;
}

// A function-local static, built on the first call, so the returned reference stays valid for
// every test; these are the C++ folders searched for L"skin_..." literals.
const std::vector<std::string>& SourceDirs() {
    static const std::vector<std::string> dirs = {VEMRA_SOURCE_DIR "/app", VEMRA_SOURCE_DIR "/maindlg",
                                                  VEMRA_SOURCE_DIR "/components"};
    return dirs;
}

TEST(SkinTableTest, EveryUsedSkinIsDeclared) {
    // An empty result means no used skin is missing; otherwise each missing name shows as its own
    // line of the failure.
    EXPECT_EQ(Lines(resource_checks::MissingSkins(PROGRAM_RESOURCE_DIR, SourceDirs())), "");
    // The names the windows give are there, whatever their images.
    const auto declared = resource_checks::DeclaredSkinNames(PROGRAM_RESOURCE_DIR);
    // Each name is checked on its own and streamed into its own failure, so one missing skin does
    // not hide the others.
    for (const char* name : {"skin_shadow", "skin_toastbk", "skin_btn_ok", "skin_btn_yes", "skin_btn_cancel",
                             "skin_btn_sub_close", "skin_warning", "skin_combobox_bk", "skin_task_res_view",
                             "skin_loading", "skin_preview_loading", "skin_trans_loading", "skin_previewon",
                             "skin_previewoff", "skin_drop_down_scrollbar"})
        EXPECT_TRUE(declared.count(name)) << name;
}

TEST(SkinTableTest, ImagesExistAndDivideIntoStates) {
    // Passing PROGRAM_ART_IMG_DIR as an extra image folder lets generated images count as present
    // when a skin names them.
    EXPECT_EQ(Lines(resource_checks::ImageProblems(PROGRAM_RESOURCE_DIR, {PROGRAM_ART_IMG_DIR})), "");
    // Both expectations run even if the first fails, so image faults and art faults show in one
    // run.
    EXPECT_EQ(Lines(resource_checks::ArtProblems(PROGRAM_RESOURCE_DIR, PROGRAM_ART_DIR, PROGRAM_ART_IMG_DIR)),
              "");
}

// The checks themselves, on a small folder with one fault of each kind.
TEST(SkinTableTest, ChecksFindEachFault) {
    // The process id gives each process its own scratch folder, so parallel runs do not share or
    // delete each other's fixture; remove_all first clears one left behind by an earlier run with
    // the same id.
    const fs::path dir = fs::path(SCRATCH_DIR) / ("skin_checks_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "values");
    fs::create_directories(dir / "layout");
    fs::create_directories(dir / "img");
    // Binary mode keeps the PNG bytes, zero bytes included, exactly as written.
    auto write = [&](const fs::path& p, const std::string& text) {
        std::ofstream(dir / p, std::ios::binary) << text;
    };
    // skin_a has 3 states, skin_c has 2 states with scale 200, skin_spin is a gif, and skin_gone
    // names an image that is never written.
    write("values/skin.xml",
          "<skin><imglist name=\"skin_a\" src=\"IMG:ID_A\" states=\"3\"/>"
          "<imglist name=\"skin_c\" src=\"IMG:ID_C\" states=\"2\" scale=\"200\"/>"
          "<gif name=\"skin_spin\" src=\"IMG:ID_SPIN\"/><imglist name=\"skin_gone\" "
          "src=\"IMG:ID_GONE\"/></skin>");
    // skin_a is declared, skin_b (given through ncSkin) is not, and the _skin.sys name is absent
    // from the expected output, so skin_b is the only missing skin.
    write("layout/main.xml",
          "<SOUI><root><img skin=\"skin_a\"/><check ncSkin=\"skin_b\" icon=\"2\"/>"
          "<button skin=\"_skin.sys.btn.normal\"/></root></SOUI>");
    // An SVG in img/ is both an image no skin names and an SVG inside the compiled folder, so it
    // is expected in both ImageProblems and ArtProblems.
    write("img/icon.svg", "<svg/>");
    // A PNG header of 16 x 4: does not divide into 3 cells.
    std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x04", 24);
    // The length 24 is given explicitly because the literal holds zero bytes, and building from
    // the pointer alone would stop at the first one.
    write("img/ID_A.png", png);
    write("img/ID_C.png", std::string(png).replace(19, 1, "\x0c"));  // 12 x 4 in two cells of 6
    // Named by no skin, so it is expected as no skin's source.
    write("img/ID_STRAY.png", png);
    // An animation: its frames are a folder of the art, not an SVG of its name.
    write("img/ID_SPIN.gif", "GIF89a");
    // This frame folder is why ID_SPIN.gif gets no "has no source" line, while the PNGs and
    // icon.svg, which have no SVG in art, each get one.
    fs::create_directories(dir / "art" / "anim" / "ID_SPIN");
    // With no source folders, no C++ literals add names, so only the layout's skin_b can be
    // missing.
    EXPECT_EQ(Lines(resource_checks::MissingSkins(dir.string(), {})),
              "skin skin_b is used but not in values/skin.xml\n");
    // skin_spin gets no line although it has no states attribute, and skin_gone's missing image is
    // reported under the skin rather than as a stray.
    EXPECT_EQ(Lines(resource_checks::ImageProblems(dir.string(), {})),
              "skin skin_a: image ID_A (16 x 4) does not divide into its states\n"
              "skin skin_c: cells of 6 x 4 are not whole at 150 %\n"
              "skin skin_gone: image ID_GONE is missing\n"
              "image icon.svg is no skin's source\n"
              "image ID_STRAY.png is no skin's source\n");
    // The fixture's own img/ serves as the generated folder, so its rendered images are checked
    // against an art folder that holds only the anim frames.
    EXPECT_EQ(
        Lines(resource_checks::ArtProblems(dir.string(), (dir / "art").string(), (dir / "img").string())),
        "img/icon.svg is an SVG inside the compiled folder\n"
        "ID_A.png has no source in " +
            (dir / "art").string() +
            "\n"
            "ID_C.png has no source in " +
            (dir / "art").string() +
            "\n"
            "ID_STRAY.png has no source in " +
            (dir / "art").string() +
            "\n"
            "icon.svg has no source in " +
            (dir / "art").string() + "\n");
    // EXPECT failures do not return early, so the scratch folder is removed unless the test
    // crashes.
    fs::remove_all(dir);
}

// Loads the program's resources into a test application, as start-up does.
class ProgramResources {
public:
    // Program skin classes are registered, then a PE resource provider is added under
    // uidef:xml_init, then the windows are registered.
    explicit ProgramResources(testkit::TestApp& app) {
        RegisterProgramSkins(app.App());
        SAutoRefPtr<IObjRef> obj;
        CreateResProvider(RES_PE, &obj);
        // provider_ takes its own reference, so the provider stays alive after obj goes out of
        // scope at the end of the constructor.
        provider_ = static_cast<IResProvider*>(obj.operator->());
        provider_->Init(0, 0);
        app.App().AddResProvider(provider_, L"uidef:xml_init");
        RegisterProgramWindows(app.App());
    }

private:
    // Keeps the provider referenced for as long as this object lives.
    SAutoRefPtr<IResProvider> provider_;
};

pugi::xml_document SkinTable() {
    pugi::xml_document doc;
    // Parsed afresh on each call; the document is returned by value.
    doc.load_file(PROGRAM_RESOURCE_DIR "/values/skin.xml");
    return doc;
}

// Skin classes whose program class is not registered yet.
const std::set<std::string> kNotYetRegistered = {};

TEST(SkinTableTest, EverySkinLoadsIntoThePool) {
    testkit::TestApp app;
    ProgramResources res(app);
    int loaded = 0;
    const pugi::xml_document table = SkinTable();
    for (pugi::xml_node n : table.child("skin").children()) {
        // Skips text and comment nodes, and elements whose tag, meaning the skin class, is listed
        // in kNotYetRegistered.
        if (n.type() != pugi::node_element || kNotYetRegistered.count(n.name())) continue;
        const std::string name = n.attribute("name").value();
        SCOPED_TRACE(name);
        // Asks the pool for the skin at scale 100; ASSERT ends the test at the first skin that
        // fails to load, and SCOPED_TRACE names it.
        ISkinObj* skin = GETSKIN(platform::Utf8ToWide(name).c_str(), 100);
        ASSERT_NE(skin, nullptr);
        ++loaded;
        const std::string src = n.attribute("src").value();
        // Only sources longer than four characters, a prefix such as IMG: plus a name, are checked
        // for a loaded image.
        if (auto* list = dynamic_cast<SSkinImgList*>(skin); list && src.size() > 4) {
            // Compares the same skin at 100 and at 200, so an image 40 px wide at 100 must be 80
            // px wide at 200.
            ASSERT_NE(list->GetImage(), nullptr) << "image " << src << " did not load";
            // Drawn at 2x: the skin at 100 % is half the image.
            EXPECT_EQ(list->GetImage()->Size().cx * 2,
                      dynamic_cast<SSkinImgList*>(GETSKIN(platform::Utf8ToWide(name).c_str(), 200))
                          ->GetImage()
                          ->Size()
                          .cx);
        }
    }
    // More than 100 loads keeps the loop from passing with nothing in it, as it would with an
    // empty or unreadable table.
    EXPECT_GT(loaded, 100);
}

// ---- The gallery ------------------------------------------------------------------------------

DWORD StateForCell(int i) {
    static const DWORD kBase[4] = {WndState_Normal, WndState_Hover, WndState_PushDown, WndState_Disable};
    // Cells 0 to 3 are normal, hover, pushed and disabled; from cell 4 the cycle repeats with the
    // check flag, so cell 5 is hover plus check.
    return kBase[i % 4] | (i >= 4 ? WndState_Check : 0);
}

// Where a skin is seen: white glyphs sit on the accent caption, the cover mark on a picture.
COLORREF Backdrop(const std::string& name) {
    // This group gets the accent blue so white glyphs are visible; names in none of the groups
    // fall through to opaque white.
    if (name == "skin_caption_close" || name == "skin_caption_minimize" || name == "skin_btn_mainhome" ||
        name == "skin_btn_safebox" || name == "skin_caption_setting_ico" || name == "skin_notify_image" ||
        name == "skin_notify_image_on" || name == "skin_photo_bk")
        return RGBA(0x40, 0x7f, 0xfc, 0xFF);
    // rfind(prefix, 0) == 0 is a starts-with test, so every skin_box_caption_ name matches.
    if (name.rfind("skin_box_caption_", 0) == 0 || name == "skin_btn_sub_close" ||
        name == "skin_btn_sub_minimize")
        return RGBA(0xf2, 0xf2, 0xf2, 0xFF);
    if (name == "skin_check_cover") return RGBA(0x8d, 0xa2, 0xbf, 0xFF);
    if (name == "skin_switch_thum") return RGBA(0xd9, 0xd9, 0xd9, 0xFF);
    if (name == "skin_setting_list_bk" || name == "skin_shadow" || name == "skin_sub_shadow" ||
        name == "skin_menu_bg" || name == "skin_bottom_shadow")
        return RGBA(0xf5, 0xf7, 0xfa, 0xFF);
    return RGBA(0xff, 0xff, 0xff, 0xFF);
}

// Size a frame is drawn at on the sheet (1x); {0, 0}: the cell's own size.
SIZE DemoSize(const std::string& kind, const std::string& name, SIZE own) {
    // Image lists are drawn at each cell's own size; every other kind gets one of the sizes chosen
    // below.
    if (kind == "imglist") return {0, 0};
    // The substring tests run before the exact-name tests, so any name containing progress or
    // zoom_level takes 96 wide with its own height.
    if (name.find("progress") != std::string::npos || name.find("zoom_level") != std::string::npos)
        return {96, own.cy};
    if (name == "skin_shadow" || name == "skin_sub_shadow" || name == "skin_menu_bg" ||
        name == "skin_toastbk")
        return {160, 80};
    if (name == "skin_bottom_shadow") return {140, 24};
    if (name.find("_drag_bk") != std::string::npos || name == "skin_setting_contact_bk" ||
        name == "skin_feedback_bk" || name == "skin_transpdf_bk")
        return {120, 80};
    if (name == "skin_setting_list_bk") return {60, 60};
    if (name == "skin_btn_free" || name == "skin_btn_pay_normal" || name == "skin_btn_free_change" ||
        name == "skin_btn_pay_change" || name == "skin_btn_checked")
        return {96, 56};
    if (name == "skin_combo_permission") return {110, 28};
    if (name == "skin_btn_zoom_level") return {64, 24};
    if (name == "skin_radio_protect") return {120, 36};
    if (name == "skin_btn_pay") return {28, 28};
    // Any name not listed is drawn at 80 x 30 at 1x.
    return {80, 30};
}

class Gallery {
public:
    Gallery(IRenderFactory* rf, int scale) : rf_(rf), scale_(scale) {
        // The target covers the whole page in pixels: 1400 x 4500 dp becomes 2100 x 6750 at 150.
        rf_->CreateRenderTarget(&rt_, Px(kWidth), Px(kHeight));
        CRect all(0, 0, Px(kWidth), Px(kHeight));
        rt_->Clear(&all, RGBA(0xfa, 0xfa, 0xfa, 0xFF));
        LOGFONT lf = SApplication::GetInstance()->GetDefaultFont();
        // A negative LOGFONT height sets the character height; at 150 it is -16, since 11 * 150 /
        // 100 truncates 16.5 to 16.
        lf.lfHeight = -Px(11);
        rf_->CreateFont(&font_, lf);
        rt_->SelectObject(font_);
        rt_->SetTextColor(RGBA(0x66, 0x66, 0x66, 0xFF));
    }

    // Integer division truncates, so Px(11) at 150 is 16 and Px(10) is 15.
    int Px(int dp) const { return dp * scale_ / 100; }

    // One entry: the name over a band with every state; entries flow in two columns.
    void Entry(ISkinObj* skin, const std::string& kind, const std::string& name) {
        const bool scrollbar = kind == "scrollbar";
        auto* list = dynamic_cast<SSkinImgList*>(skin);
        // Entries that are not image lists, or that have no image, are skipped and take no room on
        // the sheet.
        if (!list || !list->GetImage()) return;
        // A scrollbar band always shows four state groups; any other skin shows one cell per state
        // of its list.
        const int cells = scrollbar ? 4 : list->GetStates();
        const SIZE own = scrollbar ? SIZE{Px(16), Px(16)} : skin->GetSkinSize();
        // The cell is turned back into 1x for DemoSize: a 45 px cell at 150 becomes 30 (45 * 100 /
        // 150).
        const SIZE demo1x = DemoSize(kind, name, {own.cx * 100 / scale_, own.cy * 100 / scale_});
        // A {0, 0} demo size keeps the cell's scaled size; any other is scaled up, so the default
        // {80, 30} becomes {120, 45} at 150.
        const SIZE size = demo1x.cx ? SIZE{Px(demo1x.cx), Px(demo1x.cy)} : own;
        const int bandH = scrollbar ? Px(96) : size.cy + Px(12);
        // Each cell takes its width plus a 10 dp gap, plus 2 in all: three 20 px cells at 100 give
        // 3 * 30 + 2 = 92.
        const int bandW = scrollbar ? Px(4 * 96) : cells * (size.cx + Px(10)) + Px(2);
        // Starts a new row when the entry, at least 200 dp wide to fit its label, would pass the
        // right margin, but not when x_ is already at the left margin, so an entry too wide for
        // the page leaves no empty row.
        if (x_ + std::max(bandW, Px(200)) > Px(kWidth - 12) && x_ > Px(12)) NewRow();
        CRect label(x_, y_, x_ + std::max(bandW, Px(200)), y_ + Px(16));
        SStringW text = platform::Utf8ToWide(name).c_str();
        rt_->DrawText(text.c_str(), -1, &label, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        // The band sits under the 16 dp label; for ordinary skins bandH adds 12 dp to the cell
        // height, 6 above and 6 below the cells.
        CRect band(x_, y_ + Px(16), x_ + bandW, y_ + Px(16) + bandH);
        rt_->FillSolidRect(&band, Backdrop(name));
        int x = band.left + Px(6);
        const int top = band.top + Px(6);
        if (scrollbar) {
            Scrollbar(static_cast<SSkinScrollbar*>(skin), x, top);
        } else {
            for (int i = 0; i < cells; ++i) {
                CRect rc(x, top, x + size.cx, top + size.cy);
                // A 6-state list therefore shows normal, hover, pushed, disabled, then check with
                // normal and check with hover.
                skin->Draw(rt_, &rc, StateForCell(i));
                x += size.cx + Px(10);
            }
        }
        // rowH_ keeps the tallest entry of the row (label, band and a 12 dp gap); NewRow moves
        // down by it.
        rowH_ = std::max(rowH_, static_cast<int>(Px(16) + bandH + Px(12)));
        x_ += std::max(bandW, Px(200)) + Px(16);
        // bottom_ records the lowest band drawn, so Save can cut off the empty rest of the page.
        bottom_ = std::max(bottom_, static_cast<int>(band.bottom));
    }

    // Crops to bottom_ plus a 12 dp margin, capped at the target's height; returns false when
    // there is no native surface or the PNG cannot be saved.
    bool Save(const std::string& path) {
        const QImage* img = static_cast<const QImage*>(rt_->GetNativeSurface());
        return img && img->copy(0, 0, img->width(), std::min(bottom_ + Px(12), img->height()))
                          .save(QString::fromStdString(path), "PNG");
    }

private:
    // Page size in dp; the gallery test expects the saved height to stay below Px(4500).
    static constexpr int kWidth = 1400, kHeight = 4500;

    void NewRow() {
        y_ += rowH_;
        rowH_ = 0;
        x_ = Px(12);
    }

    // Draws four state groups 96 dp apart, each a vertical bar (arrow, 48 dp rail with its thumb
    // from 8 to 32 dp, arrow) and to its right a horizontal rail with its thumb; 16 + 8 + 48 = 72
    // dp fits in the 96.
    void Scrollbar(SSkinScrollbar* sb, int x, int top) {
        const int w = Px(16), len = Px(48);
        for (DWORD st : {WndState_Normal, WndState_Hover, WndState_PushDown, WndState_Disable}) {
            CRect up(x, top, x + w, top + w);
            sb->DrawPart(rt_, &up, SSkinScrollbar::kArrowUp, st);
            CRect rail(x, up.bottom, x + w, up.bottom + len);
            sb->DrawPart(rt_, &rail, SSkinScrollbar::kRailV, st);
            CRect thumb(x, rail.top + Px(8), x + w, rail.top + Px(32));
            sb->DrawPart(rt_, &thumb, SSkinScrollbar::kThumbV, st);
            CRect down(x, rail.bottom, x + w, rail.bottom + w);
            sb->DrawPart(rt_, &down, SSkinScrollbar::kArrowDown, st);
            CRect railH(x + w + Px(8), top, x + w + Px(8) + len, top + w);
            sb->DrawPart(rt_, &railH, SSkinScrollbar::kRailH, st);
            CRect thumbH(railH.left + Px(8), top, railH.left + Px(32), top + w);
            sb->DrawPart(rt_, &thumbH, SSkinScrollbar::kThumbH, st);
            x += Px(96);
        }
    }

    IRenderFactory* rf_;
    int scale_;
    SAutoRefPtr<IRenderTarget> rt_;
    SAutoRefPtr<IFont> font_;
    // Members are initialised in declaration order, so scale_ is already set when Px(12) runs
    // here.
    int x_ = Px(12), y_ = Px(12), rowH_ = 0, bottom_ = 0;
};

// The largest cell (1x) the gallery shows.
constexpr int kMaxGalleryCell = 64;

TEST(SkinTableTest, GalleryAtEachScale) {
    testkit::TestApp app;
    ProgramResources res(app);
    const std::string dir = VEMRA_TEST_OUTPUT_DIR;
    fs::create_directories(dir);
    // The skins of the drawn images, each once (skins named by a window share an image). Pictures
    // larger than a control (illustrations) are on the contact sheet instead.
    std::set<std::string> drawn;
    // drawn holds the stems of the art folder's SVGs, the image names that a skin's src carries
    // after its four-character prefix.
    for (const auto& e : fs::directory_iterator(PROGRAM_ART_DIR))
        if (e.is_regular_file() && e.path().extension() == ".svg") drawn.insert(e.path().stem().string());
    const pugi::xml_document table = SkinTable();
    for (int scale : {100, 150}) {
        SCOPED_TRACE(scale);
        Gallery sheet(app.App().GetRenderFactory(), scale);
        std::set<std::string> shown;
        int entries = 0, pictures = 0;
        for (pugi::xml_node n : table.child("skin").children()) {
            const std::string src = n.attribute("src").value();
            // insert returns false for a src seen before, so skins that share one image give a
            // single entry.
            if (src.size() < 5 || !drawn.count(src.substr(4)) || !shown.insert(src).second) continue;
            std::string kind = n.name();
            // The program's frame class draws through its state map; the sheet shows every cell,
            // so it draws them through the toolkit's frame.
            SAutoRefPtr<ISkinObj> own;
            ISkinObj* skin = nullptr;
            // The frame is rebuilt as a toolkit imgframe from the same XML node and scaled through
            // the pool; own keeps the unscaled skin alive until the iteration ends.
            if (kind == "imgframeex") {
                own.Attach(app.App().CreateSkinByName(L"imgframe"));
                own->InitFromXml(n);
                skin = SSkinPoolMgr::Instance().GetScaleSkin(own, scale);
                kind = "imgframe";
            } else {
                skin = GETSKIN(platform::Utf8ToWide(n.attribute("name").value()).c_str(), scale);
            }
            ASSERT_NE(skin, nullptr) << n.attribute("name").value();
            const SIZE cell = skin->GetSkinSize();
            // Image-list cells larger than 64 dp at this scale are counted as pictures and not
            // drawn.
            if (kind == "imglist" &&
                (cell.cx > sheet.Px(kMaxGalleryCell) || cell.cy > sheet.Px(kMaxGalleryCell))) {
                ++pictures;
                continue;
            }
            sheet.Entry(skin, kind, n.attribute("name").value());
            ++entries;
        }
        // Each SVG must end up as an entry or a picture, so an SVG whose image no skin uses makes
        // the counts differ.
        EXPECT_EQ(entries + pictures, static_cast<int>(drawn.size()));
        const std::string path = dir + "/skins_" + std::to_string(scale) + ".png";
        ASSERT_TRUE(sheet.Save(path));
        // Reads the saved file back to check the crop: taller than 400 dp, yet below the 4500 dp
        // page, which it reaches only when the cap applies.
        const int height = QImage(QString::fromStdString(path)).height();
        EXPECT_GT(height, sheet.Px(400));
        EXPECT_LT(height, sheet.Px(4500)) << "the gallery outgrew its page";
    }
}

}  // namespace
