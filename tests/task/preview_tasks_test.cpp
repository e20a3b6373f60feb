// Watermark and header/footer preview pictures through the real component library.
#include "task/preview_tasks.h"
#include "task/async_task.h"
#include "tests/support/doc_task_env.h"

namespace doctask_test {
namespace {

using PreviewTest = DocTaskTest;

WaterMarkSetting TextWatermark() {
    WaterMarkSetting s;
    s.bTextOn = true;
    s.content = L"CONFIDENTIAL";
    s.fontName = L"DejaVu Sans";
    s.fFontSize = 24;
    s.color = static_cast<int>(0xFF0000FF);
    s.fOpcity = 0.5f;
    s.type = 1;  // as the pages set it
    s.endPage = -1;
    return s;
}

// The sample preview writes the program's own Example.pdf into the cache before drawing. It
// replaces the empty file on the first run and a different PDF on the second. The PNG takes
// exactly the width and height passed (120x170, then 60x80), and no progress is ever reported.
TEST_F(PreviewTest, WatermarkOnTheSampleWritesItFirstAndDrawsAtTheAskedSize) {
    InstallSampleResource();
    const fs::path sample = CacheDir() / "Example.pdf";
    // An empty sample left by an earlier run is no document: it is written again.
    WriteBytes(sample, "");
    const fs::path image = Root() / "previews" / "wm.png";
    fs::create_directories(image.parent_path());

    CapturingSink sink(CapturingSink::Data::kWatermark);
    CPreviewWaterTask task(TextWatermark(), Wide(image), 120, 170, &sink);
    EXPECT_EQ(task.GetType(), kTaskTypeWaterPreview);
    task.Run();
    ASSERT_EQ(sink.ends, 1);
    // The first run accepts 0 or 400. The second run, with the same task type and a written
    // sample, must end with 0.
    EXPECT_TRUE(sink.result == 0 || sink.result == 400) << sink.result;
    // The record was built with type 1, yet the sink must see type 4.
    EXPECT_EQ(sink.watermarkType, 4) << "the component draws a handed-over watermark as type 4";
    EXPECT_TRUE(sink.progress.empty());
    EXPECT_EQ(ReadBytes(sample), samplePdf_);
    auto size = PngSize(ReadBytes(image));
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(*size, std::make_pair(120, 170));

    // A different file in the sample's place (stale or planted) is replaced by the program's own.
    WriteBytes(sample, ReadBytes(MakePdf("other-sample.pdf", L"Other sample")));
    CapturingSink again(CapturingSink::Data::kWatermark);
    CPreviewWaterTask second(TextWatermark(), Wide(image), 60, 80, &again);
    second.Run();
    EXPECT_EQ(again.result, 0);
    EXPECT_EQ(ReadBytes(sample), samplePdf_);
}

// SetSourceDocument switches the task's type to kTaskTypeDocumentPreview. With the flag true and a
// real PDF, the picture is drawn from it. With the flag false, the path is ignored and the sample
// is used, so a missing file still gives 0. With the flag true and a missing file, the task ends
// with 1 and leaves no picture.
TEST_F(PreviewTest, WatermarkOnTheAuthorsDocumentRunsOnTheOtherPool) {
    InstallSampleResource();
    const fs::path document = MakePdf("cover.pdf");
    const fs::path image = Root() / "cover.png";
    struct Case {
        const char* name;
        bool useSource;
        fs::path source;
        int expected;
    } cases[] = {
        {"the author's PDF", true, document, 0},
        {"flag false keeps the sample", false, Root() / "missing.pdf", 0},
        {"a source that is no PDF", true, Root() / "missing.pdf", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The image is removed before each case so that the exists check reflects only this case's
        // run.
        fs::remove(image);
        CapturingSink sink(CapturingSink::Data::kWatermark);
        CPreviewWaterTask task(TextWatermark(), Wide(image), 100, 140, &sink);
        task.SetSourceDocument(c.useSource, Wide(c.source));
        EXPECT_EQ(task.GetType(), kTaskTypeDocumentPreview);
        task.Run();
        EXPECT_EQ(sink.result, c.expected);
        EXPECT_EQ(fs::exists(image), c.expected == 0);
        // The sample file must exist whichever source the case chose, even when the task failed.
        EXPECT_TRUE(fs::exists(CacheDir() / "Example.pdf")) << "the sample is written in any case";
    }
}

// One task draws the header into one PNG and the footer into another, both at the asked 350x30. It
// ends with result 0 and extra 0.
TEST_F(PreviewTest, HeaderAndFooterGoIntoTwoPictures) {
    const fs::path document = MakePdf("doc.pdf");
    HeaderFooterSetting setting;
    setting.wszFontName = L"DejaVu Sans";
    setting.fFontSize = 12;
    setting.top = setting.bottom = 30;
    setting.left = setting.right = 40;
    setting.endPage = -1;
    HeaderFooterText text;
    text.wsHeaderCenter = L"页眉";
    text.wsFooterRight = L"Page 1";
    const fs::path header = Root() / "hf" / "header.png";
    const fs::path footer = Root() / "hf" / "footer.png";
    fs::create_directories(header.parent_path());

    CapturingSink sink;
    CPreviewHeaderFooter task(setting, text, Wide(document), Wide(header), Wide(footer), 350, 30, &sink);
    EXPECT_EQ(task.GetType(), kTaskTypeHeaderFooterPreview);
    task.Run();
    ASSERT_EQ(sink.ends, 1);
    EXPECT_EQ(sink.result, 0);
    EXPECT_EQ(sink.extra, 0);
    for (const fs::path& p : {header, footer}) {
        auto size = PngSize(ReadBytes(p));
        ASSERT_TRUE(size.has_value()) << p;
        EXPECT_EQ(*size, std::make_pair(350, 30));
    }
}

// Eight watermark previews, four on the sample and four on a cover PDF, go to one CAsyncTask. They
// may run at the same time, yet each must end with 0 and leave a readable PNG.
TEST_F(PreviewTest, PreviewPoolAndOtherPoolShareTheComponentSafely) {
    InstallSampleResource();
    const fs::path cover = MakePdf("cover.pdf", L"Cover");
    CAsyncTask queue;
    constexpr int kRounds = 4;
    std::vector<std::unique_ptr<CapturingSink>> sinks;
    for (int i = 0; i < kRounds; ++i) {
        for (bool onCover : {false, true}) {
            sinks.push_back(std::make_unique<CapturingSink>(CapturingSink::Data::kWatermark));
            const fs::path image =
                Root() / "pool" / (std::to_string(i) + (onCover ? "-cover.png" : "-sample.png"));
            fs::create_directories(image.parent_path());
            auto task = std::make_unique<CPreviewWaterTask>(TextWatermark(), Wide(image), 80, 100,
                                                            sinks.back().get());
            if (onCover) task->SetSourceDocument(true, Wide(cover));
            // SubmitTask returns an id greater than 0 when it accepts the task. The queue takes
            // ownership of the task, but the sinks stay in the vector so they outlive it.
            ASSERT_GT(queue.SubmitTask(std::move(task), true), 0);
        }
    }
    for (auto& sink : sinks) {
        // WaitForEnd blocks until the worker reports this task's end. A false return fails at once
        // rather than reading a result that never came.
        ASSERT_TRUE(sink->WaitForEnd());
        EXPECT_EQ(sink->result, 0);
    }
    for (const auto& entry : fs::directory_iterator(Root() / "pool")) {
        EXPECT_TRUE(PngSize(ReadBytes(entry.path())).has_value()) << entry.path();
    }
}

// Each round runs both preview kinds. With the component library hidden, both end with -1. When
// they are cancelled before Run, both end with kTaskResultCancelled. Neither round may leave the
// image file.
TEST_F(PreviewTest, NoGatewayOrCancelEndsWithoutPicture) {
    InstallSampleResource();
    const fs::path image = Root() / "none.png";
    for (bool hide : {true, false}) {
        SCOPED_TRACE(hide ? "no component library" : "cancelled before its turn");
        if (hide) HideComponent();
        CapturingSink wm(CapturingSink::Data::kWatermark);
        CPreviewWaterTask water(TextWatermark(), Wide(image), 10, 10, &wm);
        CapturingSink hfSink;
        CPreviewHeaderFooter hf(HeaderFooterSetting{}, HeaderFooterText{}, Wide(Root() / "x.pdf"),
                                Wide(image), L"", 10, 10, &hfSink);
        if (!hide) {
            water.Cancel(false);
            hf.Cancel(false);
        }
        water.Run();
        hf.Run();
        const int expected = hide ? -1 : kTaskResultCancelled;
        EXPECT_EQ(wm.result, expected);
        EXPECT_EQ(hfSink.result, expected);
        EXPECT_FALSE(fs::exists(image));
        // The program folder and the gateway are restored after each round, undoing HideComponent
        // so the next round and later tests find the component library again.
        platform::SetProgramDirForTesting(platform::Utf8ToWide(VEMRA_BIN_DIR));
        CComponentGateway::ResetForTesting();
    }
}

}  // namespace
}  // namespace doctask_test
