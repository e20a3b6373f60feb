// The text shaper's answer as it crosses from its process: whole answers arrive unchanged, cut,
// damaged or wrong ones are refused (the protection then shapes in its own process).
#include "components/vemracomponent/text_wire.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "components/contract/protect_records.h"
#include "components/vemracomponent/component_util.h"
#include "platform/text.h"
#include "tests/components/vemracomponent/component_fixture.h"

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

// True when no process of that id is left, not even one waiting to be reaped.
bool Gone(pid_t pid) { return ::kill(pid, 0) == -1 && errno == ESRCH; }

// True when a process another one started has ended within some seconds (whoever reaps it).
bool Ends(pid_t pid) {
    for (int i = 0; i < 1000; ++i) {
        if (Gone(pid)) return true;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        size_t name = line.rfind(')');
        if (name != std::string::npos && name + 2 < line.size() && line[name + 2] == 'Z') return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The pid a stand-in wrote to its file; 0 when it did not run.
pid_t NotedPid(const std::filesystem::path& file) {
    pid_t pid = 0;
    std::ifstream(file) >> pid;
    return pid;
}

// The shaper is run as any child is: its answer is taken only from a clean exit, and one that
// hangs (with its output open or closed) is ended at the limit, not waited for. One that floods
// its output (2.1 GB were read in 15 s, the helper left running) is read no further than the cap
// and ended.
TEST(TextWireTest, TheShaperProcessAnswersByAClearExitOrIsEndedAtTheLimit) {
    namespace fs = std::filesystem;
    // A folder of its own: a component test run before in this process leaves TMPDIR at a folder
    // that is gone.
    testing_support::TempEnv env;
    const fs::path pidFile = env.root() / "shaper-pid";
    const std::string notePid = "echo $$ > '" + pidFile.string() + "'; ";
    constexpr size_t kCap = 1 << 20;
    // Children that end wait for their end; hung ones are given two seconds.
    struct Case {
        const char* name;
        std::string script;
        bool answered;
        const char* output;  // null: whatever the child wrote before it was ended
    };
    const Case cases[] = {
        {"a clean exit", "printf 'an answer'", true, "an answer"},
        {"a failed exit", "printf 'half'; exit 3", false, "half"},
        {"killed", "printf 'half'; kill -KILL $$", false, "half"},
        {"hung with its output open", notePid + "printf 'half'; exec sleep 60", false, nullptr},
        {"hung with its output closed", notePid + "exec >&-; exec sleep 60", false, nullptr},
        {"flooding its output", notePid + "exec cat /dev/zero", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(pidFile);
        const bool ended = c.output == nullptr;
        std::string out, why;
        auto start = std::chrono::steady_clock::now();
        bool answered = vemra_component::RunForOutput(
            {"/bin/sh", "-c", c.script}, ended ? std::chrono::seconds(2) : std::chrono::seconds(120), kCap,
            &out, &why);
        auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(answered, c.answered);
        EXPECT_EQ(why.empty(), c.answered) << why;
        EXPECT_LE(out.size(), kCap + 1);
        if (ended) {
            EXPECT_LT(took, std::chrono::seconds(30));
            pid_t pid = NotedPid(pidFile);
            ASSERT_GT(pid, 0);
            EXPECT_TRUE(Gone(pid)) << "the child is still there";
        } else {
            EXPECT_EQ(out, c.output);
        }
    }
    // What it started goes with it.
    fs::remove(pidFile);
    std::string out;
    EXPECT_FALSE(vemra_component::RunForOutput(
        {"/bin/sh", "-c", "sleep 60 & echo $! > '" + pidFile.string() + "'; exec cat /dev/zero"},
        std::chrono::seconds(20), kCap, &out));
    pid_t started = NotedPid(pidFile);
    ASSERT_GT(started, 0);
    EXPECT_TRUE(Ends(started)) << "a process the child started is still there";

    EXPECT_FALSE(
        vemra_component::RunForOutput({"/nonexistent/VemraTextShaper"}, std::chrono::seconds(5), kCap, &out));
}

// The real shaper's answer to `requests`.
ShapedTexts RealAnswer(const std::vector<TextRequest>& requests) {
    std::vector<std::string> args{VEMRA_BIN_DIR "/VemraTextShaper"};
    for (const TextRequest& r : requests) {
        args.push_back(r.family);
        args.push_back(r.text);
    }
    std::string bytes, why;
    Status status;
    ShapedTexts shaped;
    bool drawable = false;
    EXPECT_TRUE(RunForOutput(args, std::chrono::seconds(120), ShapedAnswerLimit(requests), &bytes, &why))
        << why;
    EXPECT_TRUE(DecodeShaped(bytes, &status, &shaped, &drawable));
    EXPECT_TRUE(status.ok()) << status.message;
    EXPECT_TRUE(drawable);
    return shaped;
}

// A glyph code the cut-down font has no glyph for: past the last one it has.
std::uint32_t MissingCode(const ShapedFont& font) { return font.widths.rbegin()->first + 1; }

// A shaper's answer was trusted when whole: glyphs outside the font, no glyphs or runs for other
// texts were written, and the watermark came out as boxes or not at all while the job succeeded.
TEST(TextWireTest, AnswersThatDoNotFitTheQuestionAreWrong) {
    const std::vector<TextRequest> requests = {
        {"DejaVu Sans", "Protected copy"}, {"Noto Sans CJK SC", "机密 Copy"}, {"DejaVu Sans", "FOOT"}};
    const ShapedTexts real = RealAnswer(requests);
    ASSERT_EQ(real.fonts.size(), 2u);
    ASSERT_EQ(real.fonts[1].kind, ShapedFont::Kind::kCidCff);
    testing_support::TempEnv env;
    env.WriteFile("not-a-font.ttf", "just text");
    const std::string notAFont = (env.root() / "not-a-font.ttf").string();

    struct Case {
        const char* name;
        std::function<void(Status&, ShapedTexts&, bool&)> change;
        bool right;
    };
    const Case cases[] = {
        {"the answer as given", [](Status&, ShapedTexts&, bool&) {}, true},
        {"a font missing", [](Status& s, ShapedTexts&, bool&) { s = Status::Error(kFontMissing, "font"); },
         true},
        {"texts for the painter", [](Status&, ShapedTexts& t, bool& d) { t = {}, d = false; }, true},
        {"a failure the module does not give",
         [](Status& s, ShapedTexts&, bool&) { s = Status::Error(kDamagedPdf, "x"); }, false},
        {"a glyph beyond a TrueType font",
         [](Status&, ShapedTexts& t, bool&) { t.lines[0].glyphs[0].code = MissingCode(t.fonts[0]); }, false},
        {"a CID a CFF font lacks",
         [](Status&, ShapedTexts& t, bool&) { t.lines[1].glyphs[0].code = MissingCode(t.fonts[1]); }, false},
        {"the glyph for what the font lacks",
         [](Status&, ShapedTexts& t, bool&) { t.lines[2].glyphs[1].code = 0; }, false},
        {"no glyphs for a text",
         [](Status&, ShapedTexts& t, bool&) {
             t.lines[2].glyphs.clear();
             t.lines[2].width = 0;
         },
         false},
        {"far more glyphs than characters",
         [](Status&, ShapedTexts& t, bool&) {
             ShapedLine& line = t.lines[2];
             for (int i = 0; i < 5; ++i)
                 line.glyphs.insert(line.glyphs.end(), line.glyphs.begin(), line.glyphs.end());
             line.width *= 32;
         },
         false},
        {"a text left out", [](Status&, ShapedTexts& t, bool&) { t.lines.pop_back(); }, false},
        {"a text too many", [](Status&, ShapedTexts& t, bool&) { t.lines.push_back(t.lines[0]); }, false},
        {"a text in another family's font",
         [](Status&, ShapedTexts& t, bool&) { std::swap(t.lines[0], t.lines[1]); }, false},
        {"a font too many", [](Status&, ShapedTexts& t, bool&) { t.fonts.push_back(t.fonts[0]); }, false},
        {"an advance of a thousand em",
         [](Status&, ShapedTexts& t, bool&) {
             t.lines[0].width += 1000 * t.fonts[0].unitsPerEm;
             t.lines[0].glyphs[0].advance += 1000 * t.fonts[0].unitsPerEm;
         },
         false},
        {"a width other than the advances'", [](Status&, ShapedTexts& t, bool&) { t.lines[0].width += 1; },
         false},
        {"an italic angle that is no number",
         [](Status&, ShapedTexts& t, bool&) { t.fonts[0].italicAngle = std::nan(""); }, false},
        {"one unit per em", [](Status&, ShapedTexts& t, bool&) { t.fonts[1].unitsPerEm = 1; }, false},
        {"a program that is no font", [](Status&, ShapedTexts& t, bool&) { t.fonts[0].program = "junk"; },
         false},
        {"a CFF program taken for TrueType",
         [](Status&, ShapedTexts& t, bool&) { t.fonts[1].kind = ShapedFont::Kind::kTrueType; }, false},
        {"cut from a file that is not there",
         [](Status&, ShapedTexts& t, bool&) { t.fonts[0].file = "/nonexistent/DejaVuSans.ttf"; }, false},
        {"cut from a file that is no font",
         [&](Status&, ShapedTexts& t, bool&) { t.fonts[1].file = notAFont; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Status status;
        ShapedTexts shaped = real;
        bool drawable = true;
        c.change(status, shaped, drawable);
        std::string why;
        EXPECT_EQ(CheckShaped(requests, status, shaped, drawable, &why), c.right) << why;
        EXPECT_EQ(why.empty(), c.right) << why;
    }
}

// A protection with a stand-in for the shaper: a wrong answer (well-formed, so it was taken) had
// the watermark written as boxes or not at all and the job report success, and a flood of output
// was read without end (2.1 GB in 15 s). Each is refused, the stand-in ended, and the texts are
// shaped in the process instead.
class ShaperStandInTest : public ComponentTest {
protected:
    void SetUp() override {
        ComponentTest::SetUp();
        Write("doc.pdf", MakePdf({.pages = 1}));
    }
    void TearDown() override {
        ::unsetenv(kTextShaperVariable);
        ComponentTest::TearDown();
    }

    std::int32_t ProtectWithWatermark(const std::wstring& family, const std::wstring& text) {
        ProtectSettingEx r;
        r.bEncrypt = false;
        r.bVerify = false;
        r.bWaterMark = true;
        r.waterMarkSetting.bTextOn = true;
        r.waterMark.content = text;
        r.waterMark.fontName = family;
        r.waterMark.fFontSize = 30;
        r.waterMark.startPage = 0;
        r.waterMark.endPage = -1;
        r.waterMark.bOnTop = true;
        IPDFComponent* pdf = NewPdf();
        std::int32_t opened = pdf->Open(WPath("doc.pdf").c_str(), L"");
        if (opened != kOk) return opened;
        return pdf->Protect(&r, WPath("out.pdf").c_str(), nullptr, nullptr);
    }
};

TEST_F(ShaperStandInTest, WrongOrFloodingShapersAreEndedAndTheTextsShapedHere) {
    struct Case {
        const char* name;
        const char* family;
        const char* text;  // each its own, so that no case finds the texts of another shaped already
        std::function<void(ShapedTexts&)> change;  // null: the stand-in floods its output
        const char* reason;                        // in the warning; null: the answer is taken
    };
    const Case cases[] = {
        {"glyphs outside the font", "Noto Sans CJK SC", "机密 RANGE",
         [](ShapedTexts& t) { t.lines[0].glyphs[0].code = MissingCode(t.fonts[0]); }, "not in the font"},
        {"no glyphs for the text", "DejaVu Sans", "EMPTY MARK",
         [](ShapedTexts& t) {
             t.lines[0].glyphs.clear();
             t.lines[0].width = 0;
         },
         "0 glyphs for 10 characters"},
        {"two texts for one", "DejaVu Sans", "RUNS MARK",
         [](ShapedTexts& t) { t.lines.push_back(t.lines[0]); }, "2 shaped texts for 1 texts"},
        {"an endless flood", "DejaVu Sans", "FLOOD MARK", nullptr, "wrote more than"},
        {"a right answer", "DejaVu Sans", "GOOD MARK", [](ShapedTexts&) {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string pidFile = Path(std::string("pid-") + c.text);
        std::string source = "/dev/zero";
        if (c.change) {
            ShapedTexts answer = RealAnswer({{c.family, c.text}});
            c.change(answer);
            Write("answer", EncodeShaped(Status::Ok(), answer, true));
            source = Path("answer");
        }
        Write("shaper", "#!/bin/sh\necho $$ > " + Quote(pidFile) + "\nexec cat " + Quote(source) + "\n");
        std::filesystem::permissions(Path("shaper"), std::filesystem::perms::owner_all);
        ::setenv(kTextShaperVariable, Path("shaper").c_str(), 1);

        ::testing::internal::CaptureStderr();
        auto start = std::chrono::steady_clock::now();
        std::int32_t result =
            ProtectWithWatermark(platform::Utf8ToWide(c.family), platform::Utf8ToWide(c.text));
        auto took = std::chrono::steady_clock::now() - start;
        std::string log = ::testing::internal::GetCapturedStderr();

        ASSERT_EQ(result, kOk) << log;
        EXPECT_NE(PdfText(Path("out.pdf")).find(c.text), std::string::npos);
        const pid_t pid = NotedPid(pidFile);
        ASSERT_GT(pid, 0) << "the stand-in did not run";
        EXPECT_TRUE(Gone(pid)) << "the stand-in is still there";
        if (c.reason == nullptr) {
            EXPECT_EQ(log.find("shaping in this process"), std::string::npos) << log;
        } else {
            EXPECT_NE(log.find("warning: VemraTextShaper"), std::string::npos) << log;
            EXPECT_NE(log.find(c.reason), std::string::npos) << log;
            EXPECT_NE(log.find("shaping in this process"), std::string::npos) << log;
        }
        // The flood is cut at the cap, some megabytes, not read on for the shaper's 30 s.
        EXPECT_LT(took, std::chrono::seconds(25));
    }
}

}  // namespace
}  // namespace component_test
