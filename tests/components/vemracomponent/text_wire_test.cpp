// The text shaper's answer as it crosses from its process: whole answers arrive unchanged, cut or
// damaged ones are refused (the protection then shapes in its own process).
#include "components/vemracomponent/text_wire.h"

#include <gtest/gtest.h>

namespace component_test {
namespace {

using namespace vemra_component;

ShapedTexts Sample() {
    ShapedTexts t;
    ShapedFont f;
    f.kind = ShapedFont::Kind::kCidCff;
    f.file = "/usr/share/fonts/x.otf";
    f.program = std::string("\x01\x00\xff", 3);
    f.postScriptName = "Sample-Regular";
    f.unitsPerEm = 1000;
    f.ascender = 880, f.descender = -120, f.underlinePosition = -150, f.underlineThickness = 50;
    f.italicAngle = -12.5;
    f.box[0] = -10, f.box[3] = 900;
    f.widths = {{1, 500}, {70000, 1000}};
    f.unicode = {{1, u"A"}, {70000, u"\U0001F600"}};
    t.fonts = {f, f};
    t.lines = {{1, {{1, 500, 0, 0}, {70000, 1000, 20, -30}}, 1500}, {0, {}, 0}};
    return t;
}

TEST(TextWireTest, WholeAnswersArriveUnchangedAndCutOnesAreRefused) {
    std::string bytes = EncodeShaped(Status::Ok(), Sample(), true);
    Status status = Status::Error(kInternal, "unset");
    ShapedTexts back;
    bool drawable = false;
    ASSERT_TRUE(DecodeShaped(bytes, &status, &back, &drawable));
    EXPECT_TRUE(status.ok());
    EXPECT_TRUE(drawable);
    EXPECT_EQ(EncodeShaped(status, back, drawable), bytes);
    EXPECT_EQ(back.fonts[0].unicode.at(70000), u"\U0001F600");
    EXPECT_EQ(back.lines[0].glyphs[1].yOffset, -30);

    for (size_t cut = 0; cut < bytes.size(); ++cut)
        EXPECT_FALSE(DecodeShaped(bytes.substr(0, cut), &status, &back, &drawable)) << "cut at " << cut;
    EXPECT_FALSE(DecodeShaped(bytes + "x", &status, &back, &drawable));

    // A failure or an answer the painter must draw carries its status and no texts.
    for (bool failed : {true, false}) {
        Status sent = failed ? Status::Error(kFontMissing, "font not installed: X") : Status::Ok();
        ASSERT_TRUE(DecodeShaped(EncodeShaped(sent, Sample(), failed), &status, &back, &drawable));
        EXPECT_EQ(status.code, sent.code);
        EXPECT_EQ(status.message, sent.message);
        EXPECT_TRUE(back.fonts.empty());
        EXPECT_TRUE(back.lines.empty());
    }
}

}  // namespace
}  // namespace component_test
