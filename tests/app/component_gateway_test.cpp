/*
 * Tests CComponentGateway, the singleton that loads the component library from the program folder
 * and wraps its PDF, conversion and utility interfaces. GatewayTest points the program folder at
 * one build variant of a fake library and loads that library itself to reach its
 * FakeComponentState. That state records each slot called and the calling thread, holds the result
 * to return per slot, and counts instances made and released. The tests check that the interface
 * slot order matches the library through SlotOf, that failed loads are retried, that missing
 * factories give fixed codes, and that multi-step sequences close what they open and return the
 * first nonzero result. Further tests show that fresh instances are always released and that
 * threads never interleave on the shared instance. ResetForTesting must run before each variant
 * switch so that Instance loads again.
 */
#include "app/component_gateway.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fake_component.h"
#include "platform/library.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace {

using Slots = std::vector<std::string>;

std::wstring Wide(const char* text) { return platform::Utf8ToWide(text); }

// The virtual slot a member function pointer designates (Itanium C++ ABI: a pointer to a virtual
// member holds 1 + the byte offset of its slot in the table).
template <typename Method>
std::ptrdiff_t SlotOf(Method method) {
    // Under that ABI a pointer to a member function is two words: the function part and the
    // this-adjustment. The static_assert rejects any other size.
    struct Representation {
        std::uintptr_t ptr;
        std::ptrdiff_t adjustment;
    } rep;
    static_assert(sizeof(Method) == sizeof(Representation));
    // Copying the bytes out reads the representation without type-punning through a cast.
    std::memcpy(&rep, &method, sizeof(rep));
    // Example on 64-bit: slot 3 sits at byte offset 24, so ptr holds 25 and (25 - 1) / 8 gives 3.
    // Only virtual members give a slot number this way.
    return static_cast<std::ptrdiff_t>((rep.ptr - 1) / sizeof(void*));
}

// Points the program folder at one variant of the fake library and holds a reference to it, so
// the test can reach the fake's state before and after the gateway loads it.
class GatewayTest : public ::testing::Test {
protected:
    // The gateway is reset first, then the test's own handle is freed, and only then is the folder
    // switched and the new variant loaded. The state from FakeComponentGetState then belongs to
    // the variant under test.
    void UseVariant(const char* dir) {
        CComponentGateway::ResetForTesting();
        DropFake();
        platform::SetProgramDirForTesting(Wide(dir));
        fake_ = platform::LoadLibraryW(L"VemraComponent.dll");
        ASSERT_NE(fake_, nullptr);
        auto get = reinterpret_cast<FakeComponentGetStateFn>(
            platform::GetProcAddress(fake_, "FakeComponentGetState"));
        ASSERT_NE(get, nullptr);
        state_ = get();
        // Clears what an earlier test left in the fake's state.
        state_->Reset();
    }
    void SetUp() override { UseVariant(FAKE_COMPONENT_DIR_FULL); }
    // The program folder is cleared so that later tests do not find this variant.
    void TearDown() override {
        CComponentGateway::ResetForTesting();
        DropFake();
        platform::SetProgramDirForTesting(L"");
    }
    void DropFake() {
        platform::FreeLibrary(fake_);
        fake_ = nullptr;
        // state_ came from the freed library, so it is cleared along with the handle.
        state_ = nullptr;
    }
    // A failed load records a test failure but still returns the null pointer to the caller.
    CComponentGateway* Gateway() {
        CComponentGateway* gateway = CComponentGateway::Instance();
        EXPECT_NE(gateway, nullptr);
        return gateway;
    }
    // The slots called since the last ClearCalls(), Release of fresh instances left out.
    Slots Calls() { return state_->Slots(); }
    void ClearCalls() {
        // The fake appends calls from whichever thread calls the gateway, so the list is cleared
        // under the same lock.
        std::lock_guard<std::mutex> guard(state_->lock);
        state_->calls.clear();
    }
    // Makes later calls to the named slot return `result`. Slots that are not set keep the fake's
    // own default.
    void SetResult(const std::string& slot, int result) {
        std::lock_guard<std::mutex> guard(state_->lock);
        state_->results[slot] = result;
    }

    HMODULE fake_ = nullptr;
    FakeComponentState* state_ = nullptr;
};

}  // namespace

// The expected numbers are the positions the library's table uses. Gaps such as 4 and 6 to 9 are
// slots that this test does not name.
TEST(ComponentInterfaceTest, SlotOrderIsTheLibrarysInterface) {
    struct Case {
        const char* name;
        std::ptrdiff_t slot;
        std::ptrdiff_t expected;
    } cases[] = {
        {"pdf release", SlotOf(&IPDFComponent::Release), 0},
        {"pdf open", SlotOf(&IPDFComponent::Open), 1},
        {"pdf close", SlotOf(&IPDFComponent::Close), 2},
        {"pdf save as", SlotOf(&IPDFComponent::SaveAs), 3},
        {"pdf encrypt", SlotOf(&IPDFComponent::Encrypt), 5},
        {"pdf security state", SlotOf(&IPDFComponent::GetSecurityState), 10},
        {"pdf watermark preview", SlotOf(&IPDFComponent::RenderWatermarkPreview), 15},
        {"pdf header/footer preview", SlotOf(&IPDFComponent::RenderHeaderFooterPreview), 17},
        {"pdf add attachment", SlotOf(&IPDFComponent::AddAttachment), 18},
        {"pdf remove attachment", SlotOf(&IPDFComponent::RemoveAttachment), 20},
        {"pdf list attachments", SlotOf(&IPDFComponent::GetAttachments), 21},
        {"pdf save attachment", SlotOf(&IPDFComponent::SaveAttachment), 22},
        {"pdf document id", SlotOf(&IPDFComponent::GetDocumentId), 23},
        {"pdf protect", SlotOf(&IPDFComponent::Protect), 25},
        {"pdf open for a preview", SlotOf(&IPDFComponent::OpenForPreview), 26},
        {"convert images", SlotOf(&IConvertComponent::ImagesToPdf), 0},
        {"convert text", SlotOf(&IConvertComponent::TextToPdf), 2},
        {"util fonts", SlotOf(&IUtilComponent::GetFontList), 0},
        {"vector push copy",
         SlotOf(static_cast<void (IVemraVector<_tag_attach_file>::*)(const _tag_attach_file&)>(
             &IVemraVector<_tag_attach_file>::PushBack)),
         0},
        {"vector push move",
         SlotOf(static_cast<void (IVemraVector<_tag_attach_file>::*)(_tag_attach_file &&)>(
             &IVemraVector<_tag_attach_file>::PushBack)),
         1},
        {"vector at const",
         SlotOf(static_cast<const _tag_attach_file& (IVemraVector<_tag_attach_file>::*)(std::int32_t) const>(
             &IVemraVector<_tag_attach_file>::At)),
         2},
        {"vector at",
         SlotOf(static_cast<_tag_attach_file& (IVemraVector<_tag_attach_file>::*)(std::int32_t)>(
             &IVemraVector<_tag_attach_file>::At)),
         3},
        {"vector size", SlotOf(&IVemraVector<std::wstring>::Size), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.slot, c.expected);
    }
}

// CVemraVector keeps a pointer to the caller's vector, so every change made through the interface
// lands in `items`.
TEST(ComponentVectorTest, ForwardsToTheCallersVector) {
    std::vector<std::wstring> items{L"a"};
    CVemraVector<std::wstring> vector(&items);
    IVemraVector<std::wstring>& api = vector;
    std::wstring moved = L"c";
    // A temporary binds to the rvalue overload, and so does the std::move below.
    api.PushBack(std::wstring(L"b"));
    api.PushBack(std::move(moved));
    // The non-const At returns a reference, so this assignment rewrites items[0].
    api.At(0) = L"A";
    EXPECT_EQ(api.Size(), 3);
    // The cast to const picks the const At overload.
    EXPECT_EQ(static_cast<const IVemraVector<std::wstring>&>(api).At(2), L"c");
    EXPECT_EQ(items, (std::vector<std::wstring>{L"A", L"b", L"c"}));
}

TEST_F(GatewayTest, LoadsOnlyALibraryWithThePdfAndConversionFactories) {
    // The empty folder's name includes the process id so that parallel test runs do not share it.
    const std::string empty =
        (std::filesystem::temp_directory_path() / ("vemra-no-component-" + std::to_string(getpid())))
            .string();
    std::filesystem::create_directories(empty);
    struct Case {
        const char* name;
        std::string dir;
        bool usable;
    } cases[] = {
        {"no library", empty, false},
        {"no conversion factory", FAKE_COMPONENT_DIR_NO_CONVERT, false},
        {"no utility factory", FAKE_COMPONENT_DIR_NO_UTIL, true},
        {"all factories", FAKE_COMPONENT_DIR_FULL, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resetting before each case makes Instance load from the new folder instead of returning
        // the gateway from the case before.
        CComponentGateway::ResetForTesting();
        platform::SetProgramDirForTesting(Wide(c.dir.c_str()));
        CComponentGateway* gateway = CComponentGateway::Instance();
        // Only the PDF and conversion factories are required: a library without the utility
        // factory still gives a gateway.
        EXPECT_EQ(gateway != nullptr, c.usable);
        if (gateway != nullptr) {
            // A second call returns the same gateway instead of loading again.
            EXPECT_EQ(CComponentGateway::Instance(), gateway);
        }
        // A failed load keeps nothing loaded and is tried again: the full library loads next.
        if (!c.usable) {
            const std::string file = c.dir + "/VemraComponent.so";
            // RTLD_NOLOAD returns null for a file that is not loaded, which shows the failed load
            // did not keep the library mapped.
            EXPECT_EQ(dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
            platform::SetProgramDirForTesting(Wide(FAKE_COMPONENT_DIR_FULL));
            // After a failure nothing is cached, so the next Instance retries and picks up the
            // full variant.
            EXPECT_NE(CComponentGateway::Instance(), nullptr);
        }
    }
    std::filesystem::remove_all(empty);
}

TEST_F(GatewayTest, WithoutTheUtilityFactoryTheFontListIsEmptyButTrue) {
    UseVariant(FAKE_COMPONENT_DIR_NO_UTIL);
    std::vector<std::wstring> fonts;
    // The missing factory gives success with an empty list rather than a failure.
    EXPECT_TRUE(Gateway()->GetFontList(fonts));
    EXPECT_TRUE(fonts.empty());
}

// The first call passes on the slot's result, and the second call is served from the cache even
// when the first one failed. For this slot a result of 1 means success and 0 failure.
TEST_F(GatewayTest, FontListIsCachedAfterTheFirstCall) {
    struct Case {
        const char* name;
        int result;
        bool expected;
    } cases[] = {{"success", 1, true}, {"failure still fills the cache", 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseVariant(FAKE_COMPONENT_DIR_FULL);
        state_->fonts = {L"宋体", L"DejaVu Sans"};
        SetResult("GetFontList", c.result);
        std::vector<std::wstring> first, second;
        EXPECT_EQ(Gateway()->GetFontList(first), c.expected);
        // The fake's list changes after the first call. If a second call reached the library,
        // "changed" would appear in `second`.
        state_->fonts = {L"changed"};
        EXPECT_TRUE(Gateway()->GetFontList(second));
        EXPECT_EQ(first, (std::vector<std::wstring>{L"宋体", L"DejaVu Sans"}));
        EXPECT_EQ(second, first);
        // Exactly one library call for both gateway calls.
        EXPECT_EQ(Calls(), Slots{"GetFontList"});
    }
}

TEST_F(GatewayTest, MissingInterfacesGive100OrMinusOne) {
    // With null factories there is no shared instance and no fresh instances. The expected codes
    // show the fixed values: -1 from Open and from the fresh-instance group, 0 from Close, and 100
    // from every other call.
    state_->pdfFactoryReturnsNull = true;  // no shared instance
    state_->convertFactoryReturnsNull = true;
    CComponentGateway* g = Gateway();
    std::vector<_tag_attach_file> list;
    struct Case {
        const char* name;
        std::function<int()> call;
        int expected;
    } cases[] = {
        {"open", [&] { return g->Open(L"/a.pdf", L""); }, -1},
        {"close", [&] { return g->Close(); }, 0},
        {"save as", [&] { return g->SaveAs(L"/b.pdf"); }, 100},
        {"add attachment", [&] { return g->AddAttachment(L"/f", L"f", nullptr, nullptr); }, 100},
        {"remove attachment", [&] { return g->RemoveAttachment(L"f"); }, 100},
        {"remove and save", [&] { return g->RemoveAttachmentAndSave(L"/a.pdf", L"/b.pdf", L"", L"f"); }, 100},
        {"list attachments", [&] { return g->GetAttachments(L"/a.pdf", L"", list); }, 100},
        {"save attachment", [&] { return g->SaveAttachment(L"/a.pdf", L"/t", L"", L"f"); }, 100},
        {"encrypt", [&] { return g->Encrypt(L"/a.pdf", L"/b.pdf", L"", L"u", L"", -1028, true, 16, true); },
         100},
        {"watermark preview",
         [&] {
             return g->RenderWatermarkPreview(L"/a.pdf", L"/p.png", L"", WaterMarkSetting(), 320, 240,
                                              nullptr, nullptr);
         },
         100},
        {"header/footer preview",
         [&] {
             return g->RenderHeaderFooterPreview(L"/a.pdf", L"/1.png", L"/2.png", L"", HeaderFooterSetting(),
                                                 HeaderFooterText(), 320, 240, nullptr, nullptr);
         },
         100},
        {"text to pdf", [&] { return g->TextToPdf(L"text", L"/o.pdf", nullptr, nullptr); }, 100},
        {"images to pdf", [&] { return g->ImagesToPdf({L"/1.png"}, L"/o.pdf", nullptr, nullptr); }, 100},
        // The fresh-instance group: the factory exists but makes no instance.
        {"protect",
         [&] { return g->Protect(L"/a.pdf", L"/o.pdf", L"", ProtectSettingEx(), nullptr, nullptr); }, -1},
        {"security state",
         [&] {
             int state = 0;
             return g->GetSecurityState(L"/a.pdf", L"", &state);
         },
         -1},
        {"document id",
         [&] {
             std::wstring id;
             return g->GetDocumentId(L"/a.pdf", L"", id);
         },
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), c.expected);
    }
    // None of these calls reaches the library.
    EXPECT_TRUE(Calls().empty());
}

TEST_F(GatewayTest, EmptyPathsOpenNothing) {
    // Protecting an empty source path used to report success with nothing written.
    CComponentGateway* g = Gateway();
    ClearCalls();
    std::wstring id = L"untouched";
    int state = 7;
    // An empty path returns 0 before any slot is called and leaves the output arguments as they
    // were.
    EXPECT_EQ(g->Open(L"", L"pw"), 0);
    EXPECT_EQ(g->GetSecurityState(L"", L"", &state), 0);
    EXPECT_EQ(g->GetDocumentId(L"", L"", id), 0);
    EXPECT_EQ(id, L"untouched");
    EXPECT_EQ(state, 7);
    // Protecting nothing is a failure with the "no source file" code, not a silent success.
    EXPECT_EQ(g->Protect(L"", L"/o.pdf", L"", ProtectSettingEx(), nullptr, nullptr), 1);
    EXPECT_TRUE(Calls().empty());
    // No fresh instance is made for an empty path: the only instance is the shared one made at
    // load.
    EXPECT_EQ(state_->pdfMade, 1);  // only the shared instance
}

// A failed step used to return at once and leave the document open on the shared instance. Every
// sequence now closes what it opened, also when a step fails, and returns the first nonzero result.
TEST_F(GatewayTest, SequencesCloseTheDocumentAndReturnTheFirstFailure) {
    CComponentGateway* g = Gateway();
    std::vector<_tag_attach_file> list;
    auto removeAndSave = [&] { return g->RemoveAttachmentAndSave(L"/a.pdf", L"/b.pdf", L"pw", L"f"); };
    auto saveAttachment = [&] { return g->SaveAttachment(L"/a.pdf", L"/t", L"pw", L"f"); };
    auto encrypt = [&] { return g->Encrypt(L"/a.pdf", L"/b.pdf", L"", L"u", L"", -1028, true, 16, true); };
    auto watermark = [&] {
        return g->RenderWatermarkPreview(L"/a.pdf", L"/p.png", L"", WaterMarkSetting(), 320, 240, nullptr,
                                         nullptr);
    };
    auto headerFooter = [&] {
        return g->RenderHeaderFooterPreview(L"/a.pdf", L"/1.png", L"/2.png", L"", HeaderFooterSetting(),
                                            HeaderFooterText(), 320, 240, nullptr, nullptr);
    };
    // In every row `expected` equals `code`: the failing step's result is returned, or 0 when all
    // steps succeed. A failed Open is the only failure that skips Close.
    struct Case {
        const char* name;
        std::function<int()> call;
        const char* failingSlot;  // null: all succeed
        int code;
        int expected;
        Slots slots;
    } cases[] = {
        {"remove+save ok", removeAndSave, nullptr, 0, 0, {"Open", "RemoveAttachment", "SaveAs", "Close"}},
        {"remove+save: open fails", removeAndSave, "Open", 3, 3, {"Open"}},
        {"remove+save: remove fails",
         removeAndSave,
         "RemoveAttachment",
         7,
         7,
         {"Open", "RemoveAttachment", "Close"}},
        {"remove+save: save fails",
         removeAndSave,
         "SaveAs",
         8,
         8,
         {"Open", "RemoveAttachment", "SaveAs", "Close"}},
        {"remove+save: close fails",
         removeAndSave,
         "Close",
         9,
         9,
         {"Open", "RemoveAttachment", "SaveAs", "Close"}},
        {"save attachment ok", saveAttachment, nullptr, 0, 0, {"Open", "SaveAttachment", "Close"}},
        {"save attachment fails",
         saveAttachment,
         "SaveAttachment",
         4,
         4,
         {"Open", "SaveAttachment", "Close"}},
        {"encrypt ok", encrypt, nullptr, 0, 0, {"Open", "Encrypt", "SaveAs", "Close"}},
        {"encrypt fails", encrypt, "Encrypt", 6, 6, {"Open", "Encrypt", "Close"}},
        {"watermark preview",
         watermark,
         nullptr,
         0,
         0,
         {"OpenForPreview", "RenderWatermarkPreview", "Close"}},
        // A preview result other than 0 is handed on (400 still means a picture was written).
        {"watermark preview 400",
         watermark,
         "RenderWatermarkPreview",
         400,
         400,
         {"OpenForPreview", "RenderWatermarkPreview", "Close"}},
        {"watermark preview: open fails", watermark, "OpenForPreview", 3, 3, {"OpenForPreview"}},
        // A preview's opening stopped at the preview's time limit: nothing is open to close.
        {"header/footer preview: open past the time limit",
         headerFooter,
         "OpenForPreview",
         15,
         15,
         {"OpenForPreview"}},
        {"header/footer preview",
         headerFooter,
         nullptr,
         0,
         0,
         {"OpenForPreview", "RenderHeaderFooterPreview", "Close"}},
        {"header/footer preview fails",
         headerFooter,
         "RenderHeaderFooterPreview",
         5,
         5,
         {"OpenForPreview", "RenderHeaderFooterPreview", "Close"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> guard(state_->lock);
            state_->results.clear();
            // The results are reset each case so that a failing slot from an earlier row does not
            // carry over.
            if (c.failingSlot != nullptr) state_->results[c.failingSlot] = c.code;
        }
        ClearCalls();
        EXPECT_EQ(c.call(), c.expected);
        EXPECT_EQ(Calls(), c.slots);
    }
    // These values were recorded by the fake from the last encrypt, watermark and header/footer
    // calls. The true flags arrive as 1, and the sizes pass through unchanged.
    EXPECT_EQ(state_->lastEncrypt.permissions, -1028);
    EXPECT_EQ(state_->lastEncrypt.aes, 1);
    EXPECT_EQ(state_->lastEncrypt.keyBytes, 16);
    EXPECT_EQ(state_->lastEncrypt.metadata, 1);
    EXPECT_EQ(state_->lastWatermarkKind, 29);
    EXPECT_EQ(state_->lastPreviewWidth, 320);
    EXPECT_EQ(state_->lastPreviewHeight, 240);
}

// The gateway appends the fake's attachments after any entries already in the list, copying name,
// size, time and extra name. It does so even when the listing slot fails, and it returns that
// slot's code.
TEST_F(GatewayTest, AttachmentsAreAppendedInOrderAlsoWhenListingFails) {
    _tag_attach_file a, b;
    a.name = L"合同.docx";
    a.size = 1234;
    a.time.wYear = 2026;
    a.extraName = L"x";
    b.name = L"b.png";
    struct Case {
        const char* name;
        int code;
        Slots slots;
    } cases[] = {
        {"listing succeeds", 0, {"Open", "GetAttachments", "Close"}},
        {"listing fails", 21, {"Open", "GetAttachments", "Close"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state_->attachments = {a, b};
        SetResult("GetAttachments", c.code);
        ClearCalls();
        // The list starts with one entry, to show that the gateway appends rather than replaces.
        std::vector<_tag_attach_file> list(1);
        list[0].name = L"already there";
        EXPECT_EQ(Gateway()->GetAttachments(L"/box.pdf", L"pw", list), c.code);
        ASSERT_EQ(list.size(), 3u);
        EXPECT_EQ(list[0].name, L"already there");
        EXPECT_EQ(list[1].name, L"合同.docx");
        EXPECT_EQ(list[1].size, 1234u);
        EXPECT_EQ(list[1].time.wYear, 2026);
        EXPECT_EQ(list[1].extraName, L"x");
        EXPECT_EQ(list[2].name, L"b.png");
        EXPECT_EQ(Calls(), c.slots);
    }
}

// Protect runs on a fresh instance: the slots are Open, Protect and Release, with no Close, and
// Release follows on every path.
TEST_F(GatewayTest, FreshInstancesAreReleasedOnEveryPath) {
    CComponentGateway* g = Gateway();
    int userData = 0;
    // The callback has no captures so that it converts to a plain function pointer, so its counter
    // has to be static.
    static std::atomic<int> progressCalls{0};
    auto callback = [](int done, int total, void* user) {
        ++progressCalls;
        return user != nullptr;
    };
    struct Case {
        const char* name;
        const char* failingSlot;
        int code;
        int expected;
        Slots slots;
    } cases[] = {
        {"protect ok", nullptr, 0, 0, {"Open", "Protect", "Release"}},
        {"protect: open fails", "Open", 3, 3, {"Open", "Release"}},
        {"protect fails", "Protect", 12, 12, {"Open", "Protect", "Release"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> guard(state_->lock);
            state_->results.clear();
            if (c.failingSlot != nullptr) state_->results[c.failingSlot] = c.code;
        }
        ClearCalls();
        ProtectSettingEx job;
        job.wsDocTitle = L"标题";
        EXPECT_EQ(g->Protect(L"/a.pdf", L"/out.pdf", L"pw", job, callback, &userData), c.expected);
        EXPECT_EQ(Calls(), c.slots);
    }
    EXPECT_EQ(state_->lastProtectTitle, L"标题");
    EXPECT_GT(progressCalls.load(), 0);
    // Each instance made after the shared one has been released.
    EXPECT_EQ(state_->pdfMade - 1, state_->pdfReleased);  // all but the shared instance

    // The security state comes back through the pointer; a failed open gives the open result.
    state_->results.clear();
    state_->securityState = 3;
    int securityState = 0;
    // The fake's security state is written through the pointer when Open succeeds. With Open
    // failing, the open result is returned instead.
    EXPECT_EQ(g->GetSecurityState(L"/a.pdf", L"", &securityState), 0);
    EXPECT_EQ(securityState, 3);
    SetResult("Open", 2);
    EXPECT_EQ(g->GetSecurityState(L"/a.pdf", L"", &securityState), 2);
    EXPECT_EQ(state_->pdfMade - 1, state_->pdfReleased);
}

// The narrow id is widened into `id` whenever the id slot ran, even if that slot or Close then
// fails. Only a failed Open leaves "kept".
TEST_F(GatewayTest, DocumentIdIsConvertedWhateverTheResult) {
    CComponentGateway* g = Gateway();
    struct Case {
        const char* name;
        std::string id;
        const char* failingSlot;
        int code;
        int expected;
        std::wstring expectedId;
        Slots slots;
    } cases[] = {
        {"ok", "1F2E-文档", nullptr, 0, 0, L"1F2E-文档", {"Open", "GetDocumentId", "Close", "Release"}},
        {"slot fails",
         "partial",
         "GetDocumentId",
         714,
         714,
         L"partial",
         {"Open", "GetDocumentId", "Release"}},
        {"close fails", "abc", "Close", 5, 5, L"abc", {"Open", "GetDocumentId", "Close", "Release"}},
        {"open fails", "abc", "Open", 3, 3, L"kept", {"Open", "Release"}},
        // An id that fills the buffer without a terminator ends at the buffer's end.
        {"full buffer",
         std::string(256, 'a'),
         nullptr,
         0,
         0,
         std::wstring(256, L'a'),
         {"Open", "GetDocumentId", "Close", "Release"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> guard(state_->lock);
            state_->results.clear();
            if (c.failingSlot != nullptr) state_->results[c.failingSlot] = c.code;
            state_->documentId = c.id;
        }
        ClearCalls();
        std::wstring id = L"kept";
        EXPECT_EQ(g->GetDocumentId(L"/a.pdf", L"", id), c.expected);
        EXPECT_EQ(id, c.expectedId);
        EXPECT_EQ(Calls(), c.slots);
    }
}

TEST_F(GatewayTest, ConversionsKeepTheImageOrder) {
    CComponentGateway* g = Gateway();
    // The images are out of name order, to show that they are passed on as given and not sorted.
    std::vector<std::wstring> images{L"/3.png", L"/1.jpg", L"/2.bmp"};
    SetResult("ImagesToPdf", 17);
    // The slot's nonzero result is passed back unchanged.
    EXPECT_EQ(g->ImagesToPdf(images, L"/o.pdf", nullptr, nullptr), 17);
    EXPECT_EQ(state_->lastImages, images);
    EXPECT_EQ(g->TextToPdf(L"第一行\n", L"/t.pdf", nullptr, nullptr), 0);
    EXPECT_EQ(Calls(), (Slots{"ImagesToPdf", "TextToPdf"}));
}

// Threads used to reach the shared instance at the same time, one opening its document in the
// middle of another's sequence. While one thread has a document open, another thread's sequence
// now waits until it is closed.
TEST_F(GatewayTest, AnOpenDocumentIsHeldUntilItsThreadClosesIt) {
    CComponentGateway* g = Gateway();
    // This thread holds the shared instance from this Open until its Close below.
    ASSERT_EQ(g->Open(L"/mine.pdf", L""), 0);
    std::mutex m;
    std::condition_variable cv;
    bool otherAboutToCall = false;
    // The flag and condition variable only show that the other thread is about to call. The
    // recorded slot order is what proves that it waited.
    std::thread other([&] {
        {
            std::lock_guard<std::mutex> lock(m);
            otherAboutToCall = true;
        }
        cv.notify_all();
        std::vector<_tag_attach_file> list;
        EXPECT_EQ(g->GetAttachments(L"/theirs.pdf", L"", list), 0);
    });
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return otherAboutToCall; });
    }
    EXPECT_EQ(g->AddAttachment(L"/f.txt", L"f.txt", nullptr, nullptr), 0);
    EXPECT_EQ(g->SaveAs(L"/out.pdf"), 0);
    EXPECT_EQ(g->Close(), 0);
    other.join();
    // The other thread's whole sequence comes after this thread's Close.
    EXPECT_EQ(Calls(),
              (Slots{"Open", "AddAttachment", "SaveAs", "Close", "Open", "GetAttachments", "Close"}));
    EXPECT_EQ(state_->interleavings, 0);
}

// The worker opens a document and ends without closing it. The gateway then closes it on the
// worker's own thread (calls[1] carries the worker's id), so the next sequence can take its turn.
TEST_F(GatewayTest, AThreadThatEndsWithAnOpenDocumentHasItClosed) {
    CComponentGateway* g = Gateway();
    std::thread::id workerId;
    std::thread worker([&] {
        workerId = std::this_thread::get_id();
        EXPECT_EQ(g->Open(L"/left-open.pdf", L""), 0);
    });
    worker.join();
    std::vector<_tag_attach_file> list;
    EXPECT_EQ(g->GetAttachments(L"/next.pdf", L"", list), 0);  // does not wait forever
    std::lock_guard<std::mutex> guard(state_->lock);
    // The five calls are the worker's Open and Close, then Open, GetAttachments and Close for the
    // main thread.
    ASSERT_EQ(state_->calls.size(), 5u);
    EXPECT_EQ(state_->calls[1].slot, "Close");
    EXPECT_EQ(state_->calls[1].thread, workerId);
    EXPECT_EQ(state_->interleavings, 0);
}

TEST_F(GatewayTest, ConcurrentCallersNeverInterleaveOnTheSharedInstance) {
    CComponentGateway* g = Gateway();
    // Each slot yields, so an unguarded gateway would let other threads in between.
    state_->onCall = [](const std::string&) { std::this_thread::yield(); };
    // Six threads run 200 rounds each. Because the pattern is (t + i) % 4, every thread cycles
    // through all four kinds, and at any moment the threads are on different kinds. Case 0 holds
    // the shared instance across four separate gateway calls.
    constexpr int kThreads = 6;
    constexpr int kRounds = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([g, t] {
            for (int i = 0; i < kRounds; ++i) {
                std::vector<_tag_attach_file> list;
                switch ((t + i) % 4) {
                    case 0:
                        EXPECT_EQ(g->Open(L"/a.pdf", L""), 0);
                        EXPECT_EQ(g->AddAttachment(L"/f", L"f", nullptr, nullptr), 0);
                        EXPECT_EQ(g->SaveAs(L"/b.pdf"), 0);
                        EXPECT_EQ(g->Close(), 0);
                        break;
                    case 1:
                        EXPECT_EQ(g->GetAttachments(L"/a.pdf", L"", list), 0);
                        break;
                    case 2:
                        EXPECT_EQ(g->RemoveAttachmentAndSave(L"/a.pdf", L"/b.pdf", L"", L"f"), 0);
                        break;
                    default:
                        EXPECT_EQ(g->RenderWatermarkPreview(L"/a.pdf", L"/p.png", L"", WaterMarkSetting(),
                                                            320, 240, nullptr, nullptr),
                                  0);
                        // A fresh instance needs no turn on the shared one.
                        EXPECT_EQ(g->Protect(L"/a.pdf", L"/o.pdf", L"", ProtectSettingEx(), nullptr, nullptr),
                                  0);
                        break;
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(state_->interleavings, 0);
}

TEST_F(GatewayTest, CreationFromManyThreadsMakesOneGateway) {
    // Drops any gateway so that all eight threads race to create the first one.
    CComponentGateway::ResetForTesting();
    std::atomic<int> ready{0};
    std::vector<CComponentGateway*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            ++ready;
            while (ready.load() < 8) std::this_thread::yield();
            seen[i] = CComponentGateway::Instance();
        });
    }
    for (std::thread& t : threads) t.join();
    for (CComponentGateway* g : seen) EXPECT_EQ(g, seen[0]);
    EXPECT_NE(seen[0], nullptr);
    // One gateway means exactly one shared instance was made.
    EXPECT_EQ(state_->pdfMade, 1);
}
