// The watermark and header/footer pages inside the main window's wizard, offscreen, with the real
// component library drawing their previews: the records they give, their edit rules, the colour
// picker, their per-account files, the previews' pictures and what happens when a page goes while
// a preview is on its way; the pages and the picker rendered at 100 and 150 %.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "app/app_context.h"
#include "app/component_gateway.h"
#include "app/composition/resource_lookup.h"
#include "app/file_utils.h"
#include "app/resource_store.h"
#include "maindlg/main_dlg.h"
#include "page/clock_pick_dlg.h"
#include "page/page_header_footer.h"
#include "page/page_water_mark.h"
#include "page/protect_all_page.h"
#include "page/style_controls.h"
#include "page/user_settings_file.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "service/service_token.h"
#include "task/async_task.h"
#include "tests/support/preview_queue.h"
#include "tests/support/program_ui.h"
#include "tests/support/temp_env.h"
#include "toolkit/ui/combobox.h"
#include "toolkit/ui/desktop.h"
#include "toolkit/ui/res_provider.h"
#include "toolkit/ui/slider.h"
#include "toolkit/ui/testkit/testkit.h"
#include "uicontrol/color_pick.h"

namespace {

using namespace SOUI;
namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as bytes; a missing file gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}
// Width and height from a PNG's header.
std::pair<int, int> PngSize(const fs::path& path) {
    const std::string b = ReadBytes(path);
    // The file must hold at least the 24 bytes up to the end of the height, with "PNG" at offset
    // 1, or {0,0} comes back.
    if (b.size() < 24 || b.compare(1, 3, "PNG") != 0) return {0, 0};
    auto be = [&](size_t at) {
        return (static_cast<unsigned char>(b[at]) << 24) | (static_cast<unsigned char>(b[at + 1]) << 16) |
               (static_cast<unsigned char>(b[at + 2]) << 8) | static_cast<unsigned char>(b[at + 3]);
    };
    // Width and height are the big-endian 32-bit values at offsets 16 and 20, inside the IHDR
    // chunk that PNG requires first.
    return {static_cast<int>(be(16)), static_cast<int>(be(20))};
}
// Wide paths go through UTF-8, so non-ASCII names reach std::filesystem intact.
fs::path FsPath(const std::wstring& p) { return fs::path(platform::WideToUtf8(p)); }

// Shared setup for both fixtures below; scale_ names the rendered files and sets the app's UI
// scale.
class PagesFixture {
protected:
    explicit PagesFixture(int scale) : scale_(scale), app_("", scale) {}

    static void KeepComponentResident() {
        // The component library registers types with GLib and must stay at its address.
        static void* resident =
            dlopen((std::string(VEMRA_BIN_DIR) + "/VemraComponent.so").c_str(), RTLD_NOW | RTLD_NODELETE);
        (void)resident;
    }

    void Open() {
        KeepComponentResident();
        testing_support::AddProgramUi(app_.App());
        SAutoRefPtr<IObjRef> obj;
        CreateResProvider(RES_PE, &obj);
        auto* sys = static_cast<IResProvider*>(obj.operator->());
        sys->Init(0, 0);
        app_.App().LoadSystemNamedResource(sys);  // the message-box template
        SetResourceLookup(ResourceLookupIn(&app_.App()));
        // The gateway is reset and the program directory points at the build's bin folder, so the
        // component is loaded from there.
        CComponentGateway::ResetForTesting();
        platform::SetProgramDirForTesting(platform::Utf8ToWide(VEMRA_BIN_DIR));
        SetRegFirstShowMain();
        ASSERT_NE(dlg_.Create(nullptr, 0, 0, 0, 0), nullptr);
        dlg_.SendMessage(WM_INITDIALOG);
        dlg_.ShowWindow(SW_SHOWNORMAL);
        wizard_ = dlg_.FindChildByName2<ProtectAllPage>(L"protect_all_page");
        ASSERT_NE(wizard_, nullptr);
        water_ = dlg_.FindChildByName2<PageWaterMark>(L"page_watermark");
        hf_ = dlg_.FindChildByName2<PageHeaderFooter>(L"page_headerfooter");
        ASSERT_NE(water_, nullptr);
        ASSERT_NE(hf_, nullptr);
        const fs::path pdf = env_.root() / "docs" / "report.pdf";
        fs::create_directories(pdf.parent_path());
        ASSERT_NE(CComponentGateway::Instance(), nullptr);
        // The document is written by the component itself, so the previews draw a real PDF; 0
        // means it was written.
        ASSERT_EQ(CComponentGateway::Instance()->TextToPdf(
                      L"Quarterly report\nPage one", platform::Utf8ToWide(pdf.string()), nullptr, nullptr),
                  0);
        doc_.path = platform::Utf8ToWide(pdf.string()).c_str();
        // The page count of 10 is set by hand and is not read from the file.
        doc_.pageCount = 10;
    }
    void Close() {
        // Hooks are cleared first; the preview queue is drained after the dialog is gone and
        // before the lookup and gateway are reset, so no preview still uses the library or the
        // resources while they go.
        modal_hooks::SetShownScript(nullptr);
        SetUserIdSourceForTest(nullptr);
        if (dlg_.IsWindow()) dlg_.DestroyWindow();
        testkit::Pump();
        testing_support::WaitForPreviewQueue();
        SetResourceLookup(nullptr);
        CComponentGateway::ResetForTesting();
        platform::SetProgramDirForTesting(L"");
    }

    // The free wizard on step 0 with the document, showing the page of the item.
    void OpenFree(int item = 10041) {
        dlg_.SetWizardStep(4);
        wizard_->SetDocument(doc_);
        wizard_->SetStep(0);
        // An item id missing from the dialog is skipped without error.
        if (SWindow* w = dlg_.FindChildByID(item)) w->SetCheck(TRUE);
        Settle();
    }
    void Settle() {
        // Waits until no tab is sliding, then lays out so that rectangles are current.
        RunUntil([this] { return !testkit::TabsSliding(dlg_.GetRoot()); });
        dlg_.UpdateLayout();
    }
    // The previews render on the pool: under a sanitizer on a loaded machine one takes seconds.
    bool RunUntil(const std::function<bool()>& done) {
        // Pumps one message at a time with 2 ms sleeps; returns false once 120 s have passed
        // without done().
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            testkit::Pump(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // Every preview of both pages has ended and its picture has been shown.
    void WaitForPreviews() {
        EXPECT_TRUE(RunUntil([this] {
            // A null page counts as having no previews.
            return (water_ == nullptr || water_->RunningPreviews().empty()) &&
                   (hf_ == nullptr || hf_->RunningPreviews().empty());
        }));
        // A final pump runs what was posted when the last preview ended.
        testkit::Pump();
    }

    SWindow* W(LPCWSTR name) { return testkit::FindByName(dlg_, name); }
    std::wstring Text(LPCWSTR name) {
        SWindow* w = W(name);
        return w ? w->GetWindowText().ToStd() : L"?";
    }
    // The name must exist; W returns null otherwise.
    void SetText(LPCWSTR name, LPCWSTR text) { W(name)->SetWindowText(text); }
    SComboBox* Combo(LPCWSTR name) { return dlg_.FindChildByName2<SComboBox>(name); }
    void Select(LPCWSTR name, int index) { Combo(name)->SetCurSel(index); }
    bool Visible(LPCWSTR name) {
        SWindow* w = W(name);
        return w != nullptr && w->IsVisible(TRUE);
    }
    WaterMarkSetting Record(bool forPreview) {
        WaterMarkSetting s;
        water_->GetWaterMarkSetting(s, forPreview);
        return s;
    }
    // A picture file of ours in the test folder.
    fs::path Picture(const std::string& name) {
        const fs::path p = env_.root() / "pictures" / name;
        fs::create_directories(p.parent_path());
        // The file holds the bytes of the program's PNG resource 121, so it is a valid picture.
        std::ofstream(p, std::ios::binary) << *FindProgramResource(L"PNG", 121);
        return p;
    }
    // The upload button with the file dialog answering the picture.
    void Upload(const fs::path& picture) {
        // The fake file dialog answers with the picture only during this one upload and is cleared
        // right after, so later dialogs are not answered with it.
        desktop_fakes::SetFileDialog([picture](bool, const OPENFILENAMEW&) {
            return std::vector<SStringW>{SStringW(platform::Utf8ToWide(picture.string()).c_str())};
        });
        water_->OnBtnUpload();
        desktop_fakes::SetFileDialog(nullptr);
    }
    void Png(const std::string& what) {
        Settle();
        fs::create_directories(VEMRA_TEST_OUTPUT_DIR);
        const std::string path =
            std::string(VEMRA_TEST_OUTPUT_DIR) + "/" + what + "_" + std::to_string(scale_) + ".png";
        EXPECT_TRUE(testkit::RenderToPng(dlg_, path)) << path;
    }

    int scale_;
    testing_support::TempEnv env_;
    testkit::TestApp app_;
    CMainDlg dlg_;
    ProtectAllPage* wizard_ = nullptr;
    PageWaterMark* water_ = nullptr;
    PageHeaderFooter* hf_ = nullptr;
    SelectedDocInfo doc_;
};

class WatermarkPageTest : public PagesFixture, public testing::Test {
protected:
    // This fixture always runs at scale 100; the render tests below take the scale as their
    // parameter.
    WatermarkPageTest() : PagesFixture(100) {}
    void SetUp() override { Open(); }
    void TearDown() override { Close(); }
};

class WatermarkRenderTest : public PagesFixture, public testing::TestWithParam<int> {
protected:
    WatermarkRenderTest() : PagesFixture(GetParam()) {}
    void SetUp() override { Open(); }
    void TearDown() override { Close(); }
};

// ---------------------------------------------------------------------------------------------
// The watermark record

TEST_F(WatermarkPageTest, TextRecordFollowsTheControls) {
    OpenFree();
    const WaterMarkSetting none = Record(false);
    EXPECT_FALSE(none.bTextOn);
    EXPECT_FALSE(none.bImageOn);  // the protection carries nothing while nothing is set

    SetText(L"water_edit", L"内部资料");
    WaterMarkSetting s = Record(false);
    EXPECT_TRUE(s.bTextOn);
    EXPECT_FALSE(s.bImageOn);
    EXPECT_EQ(s.content, L"内部资料");
    // Defaults traced for a 10-page document: type 1, 45° rotation, size 30, grey 0xFF878787,
    // opacity 0.7, the whole-page alignment 3, and pages 0 to 9.
    EXPECT_EQ(s.type, 1);
    EXPECT_EQ(s.fRotation, 45);
    EXPECT_EQ(s.fFontSize, 30);
    EXPECT_EQ(static_cast<std::uint32_t>(s.color), 0xFF878787u);
    EXPECT_FLOAT_EQ(s.fOpcity, 0.7f);
    EXPECT_EQ(s.nHorizAlign, 3);  // "覆盖"
    EXPECT_EQ(s.nVertAlign, 3);
    EXPECT_EQ(s.startPage, 0);
    EXPECT_EQ(s.endPage, 9);
    EXPECT_TRUE(s.bOnTop);
    EXPECT_EQ(s.fontName, Combo(L"cbv_font")->GetWindowText().ToStd());

    const struct {
        int position, horiz, vert, opacity;
        float fraction;
    } styles[] = {{0, 1, 0, 0, 1.0f}, {2, 4, 4, 2, 0.5f}, {6, 0, 2, 5, 0.1f}, {8, 2, 2, 3, 0.3f}};
    for (const auto& c : styles) {
        SCOPED_TRACE(c.position);
        Select(L"cbx_water_text_pos", c.position);
        Select(L"cbv_trans", c.opacity);
        s = Record(false);
        EXPECT_EQ(s.nHorizAlign, c.horiz);
        EXPECT_EQ(s.nVertAlign, c.vert);
        EXPECT_FLOAT_EQ(s.fOpcity, c.fraction);
    }

    // A custom range counts from 1 in the edits and from 0 in the record; a preview ignores it.
    Select(L"cbv_water_range", 1);
    EXPECT_TRUE(Visible(L"page_panel"));
    // The edits hold pages 2 to 5, counted from 1, and the record holds 1 to 4.
    SetText(L"water_end_page", L"5");
    SetText(L"water_start_page", L"2");
    s = Record(false);
    EXPECT_EQ(s.startPage, 1);
    EXPECT_EQ(s.endPage, 4);
    s = Record(true);
    EXPECT_EQ(s.startPage, 0);
    EXPECT_EQ(s.endPage, 9);
    SetText(L"water_haign_edit", L"3");
    SetText(L"water_vhaign_edit", L"12");
    s = Record(false);
    EXPECT_EQ(s.fOffsetCenterX, 3);
    EXPECT_EQ(s.fOffsetCenterY, 12);
}

TEST_F(WatermarkPageTest, ImageRecordSampleAndADeletedImage) {
    OpenFree();
    // Nothing set: a preview shows the sample, written from the program's own picture.
    const fs::path example = FsPath(CAppContext::Instance().GetCacheDir() + L"Example.png");
    // The planted bytes are overwritten when the preview record is built, as the byte comparison
    // below shows.
    std::ofstream(example, std::ios::binary) << "planted";
    WaterMarkSetting s = Record(true);
    EXPECT_TRUE(s.bTextOn);
    EXPECT_EQ(s.content, L"示例");
    // The preview sample has -1 as its end page, while an uploaded picture's record carries 9.
    EXPECT_EQ(s.endPage, -1);
    EXPECT_TRUE(s.bImageOn);
    EXPECT_EQ(FsPath(s.wsImgPath), example);
    EXPECT_EQ(ReadBytes(example), *FindProgramResource(L"PNG", 121));
    EXPECT_FLOAT_EQ(s.fImgScale, -0.5f);
    EXPECT_FLOAT_EQ(s.fImgOpcity, 0.2f);
    EXPECT_EQ(s.fImgRotation, 45);
    EXPECT_EQ(s.nImgEndPage, -1);
    EXPECT_EQ(s.nImgHorizAlign, 1);
    EXPECT_EQ(s.nImgVertAlign, 1);

    const fs::path picture = Picture("logo.png");
    Upload(picture);
    s = Record(false);
    EXPECT_FALSE(s.bTextOn);
    ASSERT_TRUE(s.bImageOn);
    EXPECT_EQ(FsPath(s.wsImgPath), picture);
    EXPECT_FLOAT_EQ(s.fImgScale, -0.5f);  // "水印尺寸50%", relative to the page
    EXPECT_FLOAT_EQ(s.fImgOpcity, 0.2f);
    EXPECT_EQ(s.nImgHorizAlign, 1);  // "页面正中间"
    EXPECT_EQ(s.nImgVertAlign, 1);
    EXPECT_EQ(s.nImgEndPage, 9);
    const struct {
        int size;
        bool relative;
        float scale;
        int position, horiz, vert;
    } sizes[] = {{0, true, -1.0f, 2, 2, 1}, {1, false, 0.8f, 5, 0, 2}, {6, false, 0.1f, 0, 1, 0}};
    for (const auto& c : sizes) {
        SCOPED_TRACE(c.size);
        Select(L"cbv_img_size", c.size);
        W(L"sclae_check")->SetCheck(c.relative ? TRUE : FALSE);
        Select(L"cbx_water_img_pos", c.position);
        s = Record(false);
        EXPECT_FLOAT_EQ(s.fImgScale, c.scale);
        EXPECT_EQ(s.nImgHorizAlign, c.horiz);
        EXPECT_EQ(s.nImgVertAlign, c.vert);
    }
    Select(L"cbv_imgwater_range", 1);
    SetText(L"imgwater_end_page", L"4");
    SetText(L"imgwater_start_page", L"3");
    s = Record(false);
    // Edits 3 to 4 become 2 to 3 in the record, as with the text range.
    EXPECT_EQ(s.nImgStartPage, 2);
    EXPECT_EQ(s.nImgEndPage, 3);

    // Text and image together: both parts.
    SetText(L"water_edit", L"机密");
    s = Record(false);
    EXPECT_TRUE(s.bTextOn);
    EXPECT_TRUE(s.bImageOn);

    // The file gone: the record has no image part; deleting clears the page.
    fs::remove(picture);
    s = Record(false);
    EXPECT_TRUE(s.bTextOn);
    EXPECT_FALSE(s.bImageOn);
    // The image tab is opened and laid out first, so the delete button has a rectangle to click.
    ASSERT_TRUE(testkit::Click(dlg_, L"watermark_img"));
    dlg_.UpdateLayout();
    ASSERT_TRUE(testkit::Click(dlg_, L"btn_delete_img"));
    EXPECT_TRUE(water_->GetImagePath().empty());
    EXPECT_TRUE(Visible(L"btn_upload"));
    EXPECT_FALSE(Visible(L"image_panel"));
}

TEST_F(WatermarkPageTest, ImagesTooLargeOrUnreadableKeepThePreviousOne) {
    OpenFree();
    std::vector<std::wstring> boxes;
    desktop_fakes::SetMessageBox(nullptr);
    modal_hooks::SetShownScript([&](SHostDialog* dlg) {
        if (SWindow* t = dlg->FindChildByName(L"msgtext")) boxes.push_back(t->GetWindowText().ToStd());
        dlg->EndDialog(IDOK);
    });
    const fs::path good = Picture("good.png");
    ASSERT_TRUE(water_->ShowImage(platform::Utf8ToWide(good.string())));
    const fs::path big = env_.root() / "pictures" / "big.png";
    // One byte over kMaxImageBytes is enough to refuse the file.
    std::ofstream(big, std::ios::binary) << std::string(PageWaterMark::kMaxImageBytes + 1, 'x');
    const fs::path broken = env_.root() / "pictures" / "broken.png";
    std::ofstream(broken, std::ios::binary) << "not a picture";
    EXPECT_FALSE(water_->ShowImage(platform::Utf8ToWide(big.string())));
    EXPECT_FALSE(water_->ShowImage(platform::Utf8ToWide(broken.string())));
    // Each refused file shows one box; the page keeps good.png as its image.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], L"图片大小超过10MB，请重新上传。");
    EXPECT_EQ(boxes[1], L"系统内存不足，无法使用图片。");
    EXPECT_EQ(FsPath(water_->GetImagePath()), good);

    // The upload button: the first dialog starts in the Documents folder, later ones anywhere.
    std::vector<std::wstring> starts;
    desktop_fakes::SetFileDialog([&](bool, const OPENFILENAMEW& ofn) {
        starts.push_back(ofn.lpstrInitialDir ? ofn.lpstrInitialDir : L"");
        return std::vector<SStringW>{SStringW(platform::Utf8ToWide(good.string()).c_str())};
    });
    water_->OnBtnUpload();
    water_->OnBtnUpload();
    desktop_fakes::SetFileDialog(nullptr);
    ASSERT_EQ(starts.size(), 2u);
    // The first dialog starts in the Documents folder with a trailing slash; the second gets no
    // start folder.
    EXPECT_EQ(starts[0], GetDocumentsFolder() + L"/");
    EXPECT_EQ(starts[1], L"");
    // After an upload the upload button is hidden and the image panel is shown.
    EXPECT_FALSE(W(L"btn_upload")->IsVisible(FALSE));
    EXPECT_TRUE(W(L"image_panel")->IsVisible(FALSE));
}

// ---------------------------------------------------------------------------------------------
// Edit rules

TEST_F(WatermarkPageTest, RotationEditsAndSpinners) {
    OpenFree();
    const struct {
        const wchar_t* typed;
        const wchar_t* shown;
    } cases[] = {{L"007", L"7°"},       {L"0", L"0°"},     {L"", L"0°"},
                 {L"1234567", L"360°"}, {L"400", L"400°"}, {L"9x0", L"90°"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::WideToUtf8(c.typed));
        // Typing runs the rotation rule at once: "9x0" loses its letter and becomes 90°, and
        // "1234567" clamps to 360°.
        SetText(L"text_rotate_edit", c.typed);
        EXPECT_EQ(Text(L"text_rotate_edit"), c.shown);
    }
    SetText(L"text_rotate_edit", L"400");
    // The record takes 400 as it is; only spinning wraps values above 360.
    EXPECT_EQ(Record(true).fRotation, 400);  // above 360 goes on as it is

    const struct {
        const wchar_t* start;
        const wchar_t* button;
        const wchar_t* shown;
    } spins[] = {{L"360", L"btn_img_rotate_up", L"0°"},
                 {L"0", L"btn_img_rotate_down", L"0°"},
                 {L"1", L"btn_img_rotate_down", L"0°"},
                 {L"44", L"btn_img_rotate_up", L"45°"},
                 {L"44", L"btn_img_rotate_down", L"43°"}};
    // The image spinners live on the image tab, so it is opened and laid out before they are
    // clicked.
    ASSERT_TRUE(testkit::Click(dlg_, L"watermark_img"));
    dlg_.UpdateLayout();
    for (const auto& c : spins) {
        SCOPED_TRACE(platform::WideToUtf8(c.button));
        SetText(L"img_rotate_edit", c.start);
        ASSERT_TRUE(testkit::Click(dlg_, c.button));
        EXPECT_EQ(Text(L"img_rotate_edit"), c.shown);
    }
    // Number edits: the font size falls back to 15, offsets to 0.
    SetText(L"font_size", L"0");
    // A font size of 0 is replaced by 15, and an emptied offset by 0.
    EXPECT_EQ(Text(L"font_size"), L"15");
    SetText(L"img_haign_edit", L"");
    EXPECT_EQ(Text(L"img_haign_edit"), L"0");
}

TEST_F(WatermarkPageTest, PageRangesFollowTheDocument) {
    OpenFree();
    Select(L"cbv_water_range", 1);
    SetText(L"water_end_page", L"10");
    // With 10 pages, a start of 15 is brought down to the page count, 10.
    SetText(L"water_start_page", L"15");
    EXPECT_EQ(Text(L"water_start_page"), L"10");
    SetText(L"water_start_page", L"7");
    // An end of 3 below the start 7 pulls the start down to 3; an end of 0 becomes 1.
    SetText(L"water_end_page", L"3");
    EXPECT_EQ(Text(L"water_start_page"), L"3");
    SetText(L"water_end_page", L"0");
    EXPECT_EQ(Text(L"water_end_page"), L"1");

    // A shorter document resets ranges that reach past it, the image range as well.
    Select(L"cbv_imgwater_range", 1);
    SetText(L"water_end_page", L"5");
    SetText(L"imgwater_end_page", L"5");
    SelectedDocInfo three = doc_;
    three.pageCount = 3;
    // With 3 pages, ends of 5 reach past the document, and all four edits are reset to 1.
    wizard_->SetDocument(three);
    for (LPCWSTR name :
         {L"water_start_page", L"water_end_page", L"imgwater_start_page", L"imgwater_end_page"})
        EXPECT_EQ(Text(name), L"1") << platform::WideToUtf8(name);

    // A document reported with no pages: the edits settle on 1 instead of rewriting forever.
    SelectedDocInfo none = doc_;
    none.pageCount = 0;
    wizard_->SetDocument(none);
    // With a page count of 0, an end of 0 becomes 1 and stays there.
    SetText(L"water_end_page", L"0");
    EXPECT_EQ(Text(L"water_end_page"), L"1");
}

TEST_F(WatermarkPageTest, FontComboIsFilledOnceAndKeepsItsSize) {
    OpenFree();
    SComboBox* fonts = Combo(L"cbv_font");
    const int count = fonts->GetCount();
    ASSERT_GE(count, 14);
    EXPECT_EQ(fonts->GetLBText(0), L"Times Roman");
    // Filling again does not add the names a second time.
    FillFontCombo(fonts);
    EXPECT_EQ(fonts->GetCount(), count);
    // Without the component: the 14 standard fonts, "Times Roman" selected. (No preview may be
    // drawing while the library goes.)
    WaitForPreviews();
    // Drained before the reset, so no preview is drawing while the library goes.
    testing_support::WaitForPreviewQueue();
    CComponentGateway::ResetForTesting();
    // The program directory points at a folder with no component, so only the standard fonts are
    // listed.
    platform::SetProgramDirForTesting(platform::Utf8ToWide((env_.root() / "no-bin").string()));
    FillFontCombo(fonts);
    EXPECT_EQ(fonts->GetCount(), 14);
    EXPECT_EQ(fonts->GetCurSel(), 0);
    testing_support::WaitForPreviewQueue();
    CComponentGateway::ResetForTesting();
    // The gateway and the program directory are restored, so Close and the other tests find the
    // component again.
    platform::SetProgramDirForTesting(platform::Utf8ToWide(VEMRA_BIN_DIR));
}

// ---------------------------------------------------------------------------------------------
// The colour picker

TEST_F(WatermarkPageTest, ColourPickerDecodesAcceptsAndClosesOnAPressOutside) {
    OpenFree();
    // A picked red, then "确定".
    modal_hooks::SetShownScript([](SHostDialog* dlg) {
        auto* palette = dlg->FindChildByName2<SColorPick>(L"colorpick");
        EventColorChange e(palette);
        // A reported red 0xFFFF0000 becomes 0xFF0000FF on the button and #FF0000 as text.
        e.color = 0xFFFF0000u;
        palette->FireEvent(e);
        testkit::Click(*dlg, L"btn_ok");
    });
    ASSERT_TRUE(testkit::Click(dlg_, L"btn_color"));
    EXPECT_EQ(ButtonColor(W(L"btn_color")), 0xFF0000FFu);
    EXPECT_EQ(water_->GetColorText(), L"#FF0000");
    SetText(L"water_edit", L"红");
    // The record carries the button's colour once a text makes the watermark active.
    EXPECT_EQ(static_cast<std::uint32_t>(Record(false).color), 0xFF0000FFu);

    // "确定" before the palette reported anything keeps the colour the button had.
    modal_hooks::SetShownScript([](SHostDialog* dlg) { testkit::Click(*dlg, L"btn_ok"); });
    ASSERT_TRUE(testkit::Click(dlg_, L"btn_color"));
    EXPECT_EQ(ButtonColor(W(L"btn_color")), 0xFF0000FFu);

    // A press outside the picker ends it with 2; the press is not consumed.
    INT_PTR code = 0;
    bool passedOn = false;
    modal_hooks::SetShownScript([&](SHostDialog* dlg) {
        auto* picker = static_cast<CClockPickDlg*>(dlg);
        CRect rc;
        picker->GetWindowRect(&rc);
        MSG press{};
        press.hwnd = dlg_.m_hWnd;
        press.message = WM_RBUTTONDOWN;
        // The press lands 20 px beyond the picker's bottom-right corner.
        press.pt = {rc.right + 20, rc.bottom + 20};
        // PreTranslateMessage returning false means the press was not consumed and goes on to the
        // window under it.
        passedOn = !picker->PreTranslateMessage(&press);
    });
    CClockPickDlg picker(40, 50);
    picker.SetInitialColor(0xFF00FF00u);
    code = picker.DoModal(dlg_.m_hWnd);
    EXPECT_EQ(code, CClockPickDlg::kClosedOutside);
    EXPECT_TRUE(passedOn);
    // Closed from outside, the picker keeps the colour it was opened with.
    EXPECT_EQ(picker.GetColor(), 0xFF00FF00u);
}

// The picker opens at the caller's colour: its text, its hue on the slider; accepted untouched,
// the colour stays exactly the caller's.
TEST_F(WatermarkPageTest, ColourPickerOpensAtTheCurrentColour) {
    const struct {
        std::uint32_t rgba;
        const wchar_t* text;
        int hue;
    } cases[] = {{0xFF0000FFu, L"#FF0000", 0}, {0xFFFF7F00u, L"#007FFF", 210}, {0xFF878787u, L"#878787", 0}};
    for (const auto& c : cases) {
        std::wstring shown;
        int hue = -1, slider = -1;
        modal_hooks::SetShownScript([&](SHostDialog* dlg) {
            // Pumps first, so the dialog's initial work has run before its controls are read.
            testkit::Pump();
            shown = dlg->FindChildByName(L"color_text")->GetWindowText().ToStd();
            hue = dlg->FindChildByName2<SColorPick>(L"colorpick")->GetHue();
            slider = dlg->FindChildByName2<SSliderBar>(L"sliderbar")->GetValue();
            static_cast<CClockPickDlg*>(dlg)->Close(CClockPickDlg::kAccepted);
        });
        CClockPickDlg picker(40, 50);
        picker.SetInitialColor(c.rgba);
        EXPECT_EQ(picker.DoModal(dlg_.m_hWnd), CClockPickDlg::kAccepted);
        modal_hooks::SetShownScript(nullptr);
        EXPECT_EQ(shown, c.text);
        EXPECT_EQ(hue, c.hue);
        EXPECT_EQ(slider, c.hue);
        EXPECT_EQ(picker.GetColor(), c.rgba);
        EXPECT_EQ(picker.GetColorText().ToStd(), c.text);
    }
}

// ---------------------------------------------------------------------------------------------
// The header and footer page

TEST_F(WatermarkPageTest, HeaderFooterSetTestFontSizeRuleAndRecord) {
    OpenFree(10045);
    EXPECT_FALSE(hf_->IsHeaderFooterSet());
    EXPECT_EQ(Text(L"headerfooter_tip"), L"未设置");
    HeaderFooterSetting s;
    hf_->GetHeaderFooterSetting(s, false);
    // Defaults: opaque black, size 10, top margin 30, and pages up to 9 for the 10-page document.
    EXPECT_EQ(static_cast<std::uint32_t>(s.color), 0xFF000000u);  // opaque black, not invisible
    EXPECT_EQ(s.fFontSize, 10);
    EXPECT_EQ(s.top, 30);
    EXPECT_EQ(s.endPage, 9);

    SetText(L"center_footer_edit", L"第一页");
    EXPECT_TRUE(hf_->IsHeaderFooterSet());
    EXPECT_EQ(Text(L"headerfooter_tip"), L"已设置");
    HeaderFooterText text;
    hf_->GetHeaderFooterText(text);
    EXPECT_EQ(text.wsFooterCenter, L"第一页");

    SetText(L"font_size_hf", L"40");
    // A size of 40 raises the top and bottom margins to 40 and leaves left at 30; a smaller size
    // keeps the raised margins.
    EXPECT_EQ(Text(L"hf_top"), L"40");
    EXPECT_EQ(Text(L"hf_bottom"), L"40");
    EXPECT_EQ(Text(L"hf_left"), L"30");
    SetText(L"font_size_hf", L"12");
    EXPECT_EQ(Text(L"hf_top"), L"40");  // lowering the size keeps the margins
    SetText(L"font_size_hf", L"0");
    // A size of 0 or an emptied size becomes 5.
    EXPECT_EQ(Text(L"font_size_hf"), L"5");
    SetText(L"font_size_hf", L"");
    EXPECT_EQ(Text(L"font_size_hf"), L"5");

    Select(L"cbv_water_range_hf", 1);
    EXPECT_TRUE(Visible(L"page_panel_hf"));
    SetText(L"water_end_page_hf", L"4");
    SetText(L"water_start_page_hf", L"3");
    hf_->GetHeaderFooterSetting(s, false);
    EXPECT_EQ(s.startPage, 2);
    EXPECT_EQ(s.endPage, 3);
    hf_->GetHeaderFooterSetting(s, true);
    EXPECT_EQ(s.startPage, 0);
    // A preview record covers page 0 only, whatever range the edits hold.
    EXPECT_EQ(s.endPage, 0);
    EXPECT_EQ(wizard_->IsHeaderFooterSet(), true);
}

// Both files keep what the pages show, colours as signed integers; a file without margins loads "30".
TEST_F(WatermarkPageTest, SettingsFilesRoundTrip) {
    // The user id gives the file names 10086WM.ini and 10086HF.ini in the cache folder.
    SetUserIdSourceForTest([] { return std::optional<std::wstring>(L"10086"); });
    const std::wstring cache = CAppContext::Instance().GetCacheDir();
    OpenFree();
    SetText(L"water_edit", L"保密");
    modal_hooks::SetShownScript([](SHostDialog* dlg) {
        auto* palette = dlg->FindChildByName2<SColorPick>(L"colorpick");
        EventColorChange e(palette);
        // A reported 0xFF102030 is kept as the text #102030 and as rgba 0xFF302010.
        e.color = 0xFF102030u;
        palette->FireEvent(e);
        testkit::Click(*dlg, L"btn_ok");
    });
    ASSERT_TRUE(testkit::Click(dlg_, L"btn_color"));
    modal_hooks::SetShownScript(nullptr);
    SetText(L"text_rotate_edit", L"30");
    Select(L"cbx_water_text_pos", 5);
    Select(L"cbv_img_size", 1);
    W(L"sclae_check")->SetCheck(FALSE);
    const fs::path picture = Picture("saved.png");
    Upload(picture);
    SetText(L"right_header_edit", L"页眉");
    SetText(L"hf_left", L"12");
    wizard_->SaveSettings();

    const std::wstring wm = cache + L"10086WM.ini";
    EXPECT_EQ(platform::GetPrivateProfileIntW(L"Setting", L"btn_color", 0, wm),
              static_cast<int>(0xFF302010u));
    // 0xFF302010 read as a signed 32-bit integer is 4281344016 − 4294967296 = -13623280.
    EXPECT_EQ(platform::GetPrivateProfileStringW(L"Setting", L"btn_color", L"", wm), L"-13623280");
    EXPECT_EQ(platform::GetPrivateProfileStringW(L"Setting", L"colorBkgnd", L"", wm), L"#102030");
    EXPECT_EQ(platform::GetPrivateProfileIntW(L"Setting", L"text_rotate_edit", 0, wm), 30);
    EXPECT_EQ(platform::GetPrivateProfileIntW(L"Setting", L"btn_upload", -1, wm), 0);
    const std::vector<std::wstring> keys = platform::GetPrivateProfileKeys(L"Setting", wm);
    const std::vector<std::wstring> order = {
        L"water_edit",       L"cbv_font",          L"font_size",          L"btn_color",
        L"colorBkgnd",       L"text_rotate_edit",  L"cbx_water_text_pos", L"cbv_trans",
        L"water_haign_edit", L"water_vhaign_edit", L"btn_upload",         L"image_panel",
        L"img_rotate_edit",  L"cbx_water_img_pos", L"cbv_img_trans",      L"cbv_img_size",
        L"sclae_check",      L"img_haign_edit",    L"img_vhaign_edit",    L"cbv_water_range",
        L"water_start_page", L"water_end_page"};
    // The keys are written in this fixed order.
    EXPECT_EQ(keys, order);
    const std::wstring hfFile = cache + L"10086HF.ini";
    EXPECT_EQ(platform::GetPrivateProfileIntW(L"Setting", L"btn_color_hf", 0, hfFile),
              static_cast<int>(0xFF000000u));
    EXPECT_EQ(platform::GetPrivateProfileStringW(L"Setting", L"right_header_edit", L"", hfFile), L"页眉");

    // The next run: a new main window reads both files at its first document.
    dlg_.DestroyWindow();
    testkit::Pump();
    testing_support::WaitForPreviewQueue();
    CMainDlg next;
    ASSERT_NE(next.Create(nullptr, 0, 0, 0, 0), nullptr);
    next.SendMessage(WM_INITDIALOG);
    auto* wizard = next.FindChildByName2<ProtectAllPage>(L"protect_all_page");
    next.SetWizardStep(4);
    // The files are read when the first document is set.
    wizard->SetDocument(doc_);
    auto text = [&](LPCWSTR name) { return testkit::FindByName(next, name)->GetWindowText().ToStd(); };
    EXPECT_EQ(text(L"water_edit"), L"保密");
    EXPECT_EQ(text(L"text_rotate_edit"), L"30°");
    EXPECT_EQ(next.FindChildByName2<SComboBox>(L"cbx_water_text_pos")->GetCurSel(), 5);
    EXPECT_FALSE(testkit::FindByName(next, L"sclae_check")->IsChecked());
    auto* page = next.FindChildByName2<PageWaterMark>(L"page_watermark");
    EXPECT_EQ(page->GetColorText(), L"#102030");
    EXPECT_EQ(FsPath(page->GetImagePath()), picture);
    WaterMarkSetting s;
    page->GetWaterMarkSetting(s, false);
    EXPECT_EQ(static_cast<std::uint32_t>(s.color), 0xFF302010u);
    // Unchecked sclae_check with size 1 comes back as the positive scale 0.8.
    EXPECT_FLOAT_EQ(s.fImgScale, 0.8f);
    EXPECT_EQ(text(L"right_header_edit"), L"页眉");
    EXPECT_EQ(text(L"hf_left"), L"12");
    next.DestroyWindow();
    testkit::Pump();
    testing_support::WaitForPreviewQueue();

    // An old header/footer file with neither margins, size nor colour.
    fs::remove(FsPath(hfFile));
    ASSERT_TRUE(platform::WritePrivateProfileStringW(L"Setting", L"left_footer_edit", L"页脚", hfFile));
    CMainDlg third;
    ASSERT_NE(third.Create(nullptr, 0, 0, 0, 0), nullptr);
    third.SendMessage(WM_INITDIALOG);
    third.SetWizardStep(4);
    third.FindChildByName2<ProtectAllPage>(L"protect_all_page")->SetDocument(doc_);
    // Margins and font size missing from the file all load as "30", and the colour missing from it
    // loads as opaque black.
    for (LPCWSTR name : {L"hf_top", L"hf_bottom", L"hf_left", L"hf_right", L"font_size_hf"})
        EXPECT_EQ(testkit::FindByName(third, name)->GetWindowText().ToStd(), L"30")
            << platform::WideToUtf8(name);
    HeaderFooterSetting hs;
    third.FindChildByName2<PageHeaderFooter>(L"page_headerfooter")->GetHeaderFooterSetting(hs, false);
    EXPECT_EQ(static_cast<std::uint32_t>(hs.color), 0xFF000000u);
    third.DestroyWindow();
    testkit::Pump();
}

// ---------------------------------------------------------------------------------------------
// Previews

// A page that goes while its preview is being drawn: the report touches nothing of it (asan).
TEST_F(WatermarkPageTest, APageDestroyedWhileItsPreviewRunsIsLeftAlone) {
    OpenFree();
    pugi::xml_document layout;
    ASSERT_TRUE(LOADXML(layout, L"PAGE_WATERMARK"));
    // New pages are made under the same parent as the dialog's own watermark page.
    SWindow* host = W(L"preview_panel")->GetParent();
    // A preview writes the sample document first when it is missing: its return shows one in its run.
    const fs::path sample = FsPath(CAppContext::Instance().GetCacheDir() + L"Example.pdf");
    // Round 0 destroys a page with only the SetDocument preview, round 1 adds one refresh, and
    // round 2 adds two with the sample deleted beforehand.
    for (int round = 0; round < 3; ++round) {
        if (round == 2) {
            // The queue is drained first, so no earlier preview writes the sample after it is
            // removed.
            testing_support::WaitForPreviewQueue();
            fs::remove(sample);
        }
        SWindow* made = host->CreateChildFromXml(layout.child("include").child("page_watermark"));
        auto* page = dynamic_cast<PageWaterMark*>(made);
        ASSERT_NE(page, nullptr);
        page->Init();
        page->SetDocument(doc_);  // a preview on its way
        for (int i = 0; i < round; ++i) page->RefreshPreview();
        if (round == 2) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            // The sample reappearing shows a preview is running, so the page is destroyed during
            // that run.
            while (!fs::exists(sample) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_TRUE(fs::exists(sample));
        }
        host->DestroyChild(page);
    }
    testing_support::WaitForPreviewQueue();
    testkit::Pump();
    // Passing rests on reaching this point with no crash or sanitizer report.
    SUCCEED();
}

TEST_P(WatermarkRenderTest, PreviewsAreDrawnAtTheirOnScreenSize) {
    OpenFree();
    WaitForPreviews();
    const fs::path mark = FsPath(water_->GetPreviewPath());
    ASSERT_TRUE(fs::exists(mark));
    // At 150 %, integer division gives 239 × 150 / 100 = 358 and 339 × 150 / 100 = 508.
    EXPECT_EQ(PngSize(mark), std::make_pair(239 * scale_ / 100, 339 * scale_ / 100));
    const fs::path first = FsPath(hf_->GetPreviewPath(0));
    ASSERT_TRUE(fs::exists(first));
    // The first header/footer strip: 700 × 59 at 100 %, 1050 × 88 at 150 %.
    EXPECT_EQ(PngSize(first), std::make_pair(700 * scale_ / 100, 59 * scale_ / 100));
}

// What the author sees: a typed text gives its preview and the summary; a footer gives its strips.
TEST_P(WatermarkRenderTest, TypedSettingsShowTheirPreviewsAndSummaries) {
    OpenFree();
    WaitForPreviews();
    auto* preview = dlg_.FindChildByName2<SImageWnd>(L"preview_img");
    ASSERT_NE(preview->GetImage(), nullptr);  // the sample
    ASSERT_TRUE(testkit::Click(dlg_, L"water_edit"));
    ASSERT_TRUE(testkit::TypeText(dlg_, L"water_edit", L"内部资料"));
    EXPECT_EQ(Text(L"water_tip"), L"已设置水印");
    // The preview file is removed first, so its return proves that a new preview was written.
    fs::remove(FsPath(water_->GetPreviewPath()));
    WaitForPreviews();
    EXPECT_TRUE(fs::exists(FsPath(water_->GetPreviewPath())));
    EXPECT_NE(preview->GetImage(), nullptr);
    Png("watermark_text");

    ASSERT_TRUE(testkit::Click(dlg_, L"watermark_img"));
    Upload(Picture("logo.png"));
    // An uploaded picture and a size choice are drawn before the second picture is taken.
    Select(L"cbv_img_size", 4);
    WaitForPreviews();
    Png("watermark_image");

    ASSERT_TRUE(testkit::Click(dlg_, L"cap_headerfooter"));
    Settle();
    EXPECT_EQ(Text(L"headerfooter_tip"), L"未设置");
    ASSERT_TRUE(testkit::TypeText(dlg_, L"center_footer_edit", L"第 1 页"));
    ASSERT_TRUE(testkit::TypeText(dlg_, L"left_header_edit", L"季度报告"));
    EXPECT_EQ(Text(L"headerfooter_tip"), L"已设置");
    WaitForPreviews();
    EXPECT_NE(dlg_.FindChildByName2<SImageWnd>(L"preview_hf_img")->GetImage(), nullptr);
    EXPECT_NE(dlg_.FindChildByName2<SImageWnd>(L"preview_hf2_img")->GetImage(), nullptr);
    Png("headerfooter");
}

TEST_P(WatermarkRenderTest, ColourPickerRenders) {
    OpenFree();
    std::string path = std::string(VEMRA_TEST_OUTPUT_DIR) + "/colorpick_" + std::to_string(scale_) + ".png";
    bool rendered = false;
    std::wstring shown;
    modal_hooks::SetShownScript([&](SHostDialog* dlg) {
        auto* slider = dlg->FindChildByName2<SSliderBar>(L"sliderbar");
        auto* palette = dlg->FindChildByName2<SColorPick>(L"colorpick");
        slider->SetValue(200);
        EventSliderPos e(slider);
        e.nPos = 200;
        // The slider is set and its event is fired by hand; the palette's hue then follows the
        // slider's value.
        slider->FireEvent(e);
        EXPECT_EQ(palette->GetHue(), 200);
        dlg->UpdateLayout();
        testkit::ClickAt(*dlg, palette->GetWindowRect().CenterPoint());
        testkit::Pump();
        shown = dlg->FindChildByName(L"color_text")->GetWindowText().ToStd();
        rendered = testkit::RenderToPng(*dlg, path);
        static_cast<CClockPickDlg*>(dlg)->Close(CClockPickDlg::kAccepted);
    });
    ASSERT_TRUE(testkit::Click(dlg_, L"btn_color"));
    EXPECT_TRUE(rendered) << path;
    EXPECT_NE(shown, L"#FF00FF");  // the palette reported the colour under its mark
    // The page shows the colour the picker accepted.
    EXPECT_EQ(water_->GetColorText(), shown);
}

INSTANTIATE_TEST_SUITE_P(Scales, WatermarkRenderTest, testing::Values(100, 150));

}  // namespace
