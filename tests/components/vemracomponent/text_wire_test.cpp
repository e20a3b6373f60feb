// The text shaper's answer as it crosses from its process: whole answers arrive unchanged, cut or
// damaged ones are refused (the protection then shapes in its own process).
#include "components/vemracomponent/text_wire.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "components/vemracomponent/component_util.h"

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

// The shaper is run as any child is: its answer is taken only from a clean exit, and one that
// hangs (with its output open or closed) is ended at the limit, not waited for.
TEST(TextWireTest, TheShaperProcessAnswersByAClearExitOrIsEndedAtTheLimit) {
    namespace fs = std::filesystem;
    const fs::path pidFile = fs::path(::testing::TempDir()) / ("shaper-pid-" + std::to_string(::getpid()));
    const std::string notePid = "echo $$ > '" + pidFile.string() + "'; ";
    // Children that end wait for their end; hung ones are given two seconds.
    struct Case {
        const char* name;
        std::string script;
        bool answered;
        const char* output;  // null: whatever the hung child wrote in time
    };
    const Case cases[] = {
        {"a clean exit", "printf 'an answer'", true, "an answer"},
        {"a failed exit", "printf 'half'; exit 3", false, "half"},
        {"killed", "printf 'half'; kill -KILL $$", false, "half"},
        {"hung with its output open", notePid + "printf 'half'; exec sleep 60", false, nullptr},
        {"hung with its output closed", notePid + "exec >&-; exec sleep 60", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(pidFile);
        const bool hangs = c.output == nullptr;
        std::string out;
        auto start = std::chrono::steady_clock::now();
        bool answered = vemra_component::RunForOutput(
            {"/bin/sh", "-c", c.script}, hangs ? std::chrono::seconds(2) : std::chrono::seconds(120), &out);
        auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(answered, c.answered);
        if (hangs) {
            EXPECT_LT(took, std::chrono::seconds(30));
        } else {
            EXPECT_EQ(out, c.output);
        }
        if (fs::exists(pidFile)) {
            pid_t pid = 0;
            std::ifstream(pidFile) >> pid;
            ASSERT_GT(pid, 0);
            EXPECT_EQ(::kill(pid, 0), -1) << "the hung child is still there";
            EXPECT_EQ(errno, ESRCH);
        }
    }
    fs::remove(pidFile);
    std::string out;
    EXPECT_FALSE(
        vemra_component::RunForOutput({"/nonexistent/VemraTextShaper"}, std::chrono::seconds(5), &out));
}

}  // namespace
}  // namespace component_test
