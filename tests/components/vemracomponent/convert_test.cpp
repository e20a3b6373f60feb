// Text and images to PDF, and the font list, checked with pdftotext and pdfinfo.
#include <cstddef>  // app/vemra_vector.h uses size_t without including it
#include <set>

#include "components/contract/vemra_vector.h"
#include "components/vemracomponent/component_codes.h"
#include "tests/components/vemracomponent/component_fixture.h"

namespace component_test {
namespace {

using namespace vemra_component;

// Refuses on the first progress call, so the conversion must report kCancelled.
bool StopAtOnce(int, int, void*) { return false; }

class ConvertTest : public ComponentTest {};

// Lines end in both \r\n and \n, and 200 further paragraphs force at least three pages; THE-END
// must land on the last one.
TEST_F(ConvertTest, TextBecomesPaginatedA4WithChinese) {
    std::wstring text = L"第一行：保护文档\r\nSecond line with latin text\n";
    for (int i = 0; i < 200; ++i) text += L"段落 " + std::to_wstring(i) + L" 这是一段用于分页的测试文字。\n";
    text += L"THE-END";
    ASSERT_EQ(convert()->TextToPdf(text.c_str(), WPath("text.pdf").c_str(), nullptr, nullptr), kOk);
    std::string out = Path("text.pdf");
    EXPECT_EQ(Shell("qpdf --check " + Quote(out)).exitCode, 0);
    EXPECT_GE(PdfPages(out), 3);
    RunResult info = Shell("pdfinfo " + Quote(out));
    // A4 in points: 210 mm / 25.4 * 72 = 595.276 and 297 mm gives 841.89.
    EXPECT_NE(info.out.find("595.276 x 841.89"), std::string::npos) << info.out;
    std::string first = PdfText(out, 1);
    EXPECT_NE(first.find("第一行：保护文档"), std::string::npos) << first;
    EXPECT_NE(first.find("Second line with latin text"), std::string::npos);
    EXPECT_NE(PdfText(out, PdfPages(out)).find("THE-END"), std::string::npos);
    // Fonts are embedded (as subsets).
    RunResult fonts = Shell("pdffonts " + Quote(out));
    // pdffonts must show a row with two adjacent yes columns, as its emb and sub columns give for
    // an embedded subset.
    EXPECT_NE(fonts.out.find("yes yes"), std::string::npos) << fonts.out;
}

TEST_F(ConvertTest, EmptyTextGivesOnePage) {
    ASSERT_EQ(convert()->TextToPdf(L"", WPath("empty.pdf").c_str(), nullptr, nullptr), kOk);
    EXPECT_EQ(PdfPages(Path("empty.pdf")), 1);
}

// Four formats are drawn by gdk-pixbuf and a GIF is written from bytes; each must become its own
// page, in list order.
TEST_F(ConvertTest, ImagesBecomeOnePagePerImageInListOrder) {
    struct Image {
        const char* file;
        const char* format;
        int w, h;
    } images[] = {{"a.png", "png", 400, 300},
                  {"b.jpg", "jpeg", 300, 500},
                  {"c.bmp", "bmp", 120, 80},
                  {"d.tiff", "tiff", 200, 200}};
    std::vector<std::wstring> paths;
    for (const Image& image : images) {
        ASSERT_TRUE(WriteImage(Path(image.file), image.format, image.w, image.h, 0x3366CC)) << image.file;
        paths.push_back(WPath(image.file));
    }
    Write("e.gif", TinyGif());
    paths.push_back(WPath("e.gif"));
    CVemraVector<std::wstring> list(&paths);
    int calls = 0;
    // Has no captures, so it converts to a plain function pointer for the progress argument.
    auto count = [](int, int, void* user) {
        ++*static_cast<int*>(user);
        return true;
    };
    ASSERT_EQ(convert()->ImagesToPdf(&list, WPath("images.pdf").c_str(), count, &calls), kOk);
    std::string out = Path("images.pdf");
    EXPECT_EQ(Shell("qpdf --check " + Quote(out)).exitCode, 0);
    EXPECT_EQ(PdfPages(out), 5);
    EXPECT_GT(calls, 0);
    // Page sizes follow the images in order (96 dpi: 400 x 300 px is 300 x 225 pt).
    RunResult sizes = Shell("pdfinfo -f 1 -l 2 " + Quote(out));
    EXPECT_NE(sizes.out.find("Page    1 size:  300 x 225 pts"), std::string::npos) << sizes.out;
    // 300 x 500 px at 96 dpi: 300 * 72 / 96 = 225 and 500 * 72 / 96 = 375.
    EXPECT_NE(sizes.out.find("Page    2 size:  225 x 375 pts"), std::string::npos) << sizes.out;
    // The JPEG is embedded as it was, not re-encoded.
    RunResult list2 = Shell("pdfimages -list " + Quote(out));
    EXPECT_NE(list2.out.find("jpeg"), std::string::npos) << list2.out;
}

TEST_F(ConvertTest, BadInputWritesNothing) {
    ASSERT_TRUE(WriteImage(Path("good.png"), "png", 10, 10, 0));
    Write("fake.png", "this is not an image");
    struct Case {
        const char* name;
        std::vector<std::wstring> paths;
        std::wstring out;
        VemraProgressCallback callback;
        std::int32_t expected;
    } cases[] = {
        {"not an image", {WPath("good.png"), WPath("fake.png")}, WPath("out.pdf"), nullptr, kBadImage},
        {"missing image", {WPath("missing.png")}, WPath("out.pdf"), nullptr, kBadImage},
        {"no images", {}, WPath("out.pdf"), nullptr, kBadArgument},
        {"missing folder", {WPath("good.png")}, WPath("nowhere/out.pdf"), nullptr, kWriteFailed},
        {"cancelled", {WPath("good.png")}, WPath("out.pdf"), &StopAtOnce, kCancelled},
    };
    // The listing is taken after good.png and fake.png exist. Each case must leave it unchanged,
    // so no partial out.pdf survives a failure, and neither does the nowhere folder.
    auto before = FolderEntries(env_.root());
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVemraVector<std::wstring> list(&c.paths);
        EXPECT_EQ(convert()->ImagesToPdf(&list, c.out.c_str(), c.callback, nullptr), c.expected);
        EXPECT_EQ(FolderEntries(env_.root()), before);
    }
    // A cancelled text conversion must also leave no output.
    EXPECT_EQ(convert()->TextToPdf(L"text", WPath("out.pdf").c_str(), &StopAtOnce, nullptr), kCancelled);
    EXPECT_EQ(FolderEntries(env_.root()), before);
}

TEST_F(ConvertTest, FontListHasInstalledFamiliesOnce) {
    std::vector<std::wstring> fonts;
    CVemraVector<std::wstring> list(&fonts);
    // Success here is a nonzero result, unlike the calls above that are compared with kOk.
    EXPECT_NE(util()->GetFontList(&list), 0);
    std::set<std::wstring> unique(fonts.begin(), fonts.end());
    // The set collapses repeats, so equal sizes mean each family is listed once.
    EXPECT_EQ(unique.size(), fonts.size());
    EXPECT_TRUE(unique.count(L"Noto Sans CJK SC")) << "fonts-noto-cjk is installed";
    // fc-list is the independent view of the same installation.
    std::string listed = Shell("fc-list : family").out;
    EXPECT_NE(listed.find("Noto Sans CJK SC"), std::string::npos);
}

}  // namespace
}  // namespace component_test
