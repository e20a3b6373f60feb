/*
 * Checks the application object's registries and resource lookups: window and skin classes
 * registered from code, named-id tables given by hand or generated from the layouts, resource
 * names with their typed values, the result codes of attributes, components loaded from the
 * program folder, and the Qt image decoder on PNG, animated GIF and malformed input. Each test
 * makes its own TestApp from the test resources, so registrations and id tables set in one test do
 * not carry into another. The GIF cases build their files in memory with the testkit GIF writer;
 * the oversized PNG is assembled byte by byte, with its CRC computed by zlib.
 */
#include <gtest/gtest.h>

#include <QByteArray>

#include <zlib.h>
#include <thread>

#include "toolkit/ui/components.h"
#include "toolkit/ui/controls.h"
#include "toolkit/ui/testkit/gif_writer.h"
#include "toolkit/ui/testkit/testkit.h"

using namespace SOUI;

// Generated from the test layouts at build time (toolkit/tools/named_ids.cmake).
extern const SNamedID::NAMEDVALUE kTestNamedIds[];
// The entry count of the generated table; the tests pass it with the array to InitXmlNamedID and
// iterate up to it.
extern const int kTestNamedIds_count;

namespace {

// A window class that exists only in code. Deriving from SButton gives it a class chain of
// buttonex, button and window, which the IsClass checks walk.
class SProgramButton : public SButton {
    SOUI_CLASS_NAME(SProgramButton, L"buttonex")
};
// A skin class that exists only in code, on top of the imgframe skin, so instances also answer to
// "imgframe".
class SProgramSkin : public SSkinImgFrame {
    SOUI_CLASS_NAME(SProgramSkin, L"imgframeex")
};
// A base that only serves as base: not registered, so layouts cannot create it.
class SAbstractRadio : public SButton {
    SOUI_CLASS_NAME(SAbstractRadio, L"radio2")
};

TEST(Registration, ClassChainAndFactories) {
    testkit::TestApp env(TOOLKIT_TEST_RES);
    SApplication& app = env.App();
    EXPECT_TRUE(app.RegisterWindowClass<SProgramButton>());
    // A second registration under the same tag returns false and leaves the first factory in
    // place.
    EXPECT_FALSE(app.RegisterWindowClass<SProgramButton>());  // an existing tag is never replaced
    EXPECT_TRUE(app.RegisterSkinClass<SProgramSkin>());
    // The class type is checked: a window class given to the skin registry is refused, and a skin
    // class given to the window registry is refused.
    EXPECT_FALSE(app.RegisterSkinClass<SProgramButton>());  // wrong class type
    EXPECT_FALSE(app.RegisterWindowClass<SProgramSkin>());

    // The tag is registered in lower case, yet the mixed-case lookup still finds it.
    SWindow* w = app.CreateWindowByName(L"ButtonEx");  // tags compare without case
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->IsClass(L"buttonex"));
    EXPECT_TRUE(w->IsClass(L"button"));
    EXPECT_TRUE(w->IsClass(L"window"));
    EXPECT_FALSE(w->IsClass(L"imgbtn"));
    EXPECT_STREQ(SProgramButton::BaseClassName(), L"button");
    // Skin classes report type 2, the value that separates them from window classes in the checks
    // above.
    EXPECT_EQ(SProgramSkin::GetClassType(), 2);
    // A window made by name belongs to the caller and is deleted directly. Skins are released
    // instead.
    delete w;
    // SAbstractRadio has a class name but was never registered, so no factory exists for its tag.
    EXPECT_EQ(app.CreateWindowByName(L"radio2"), nullptr);
    EXPECT_EQ(app.CreateSkinByName(L"skinani"), nullptr);
    ISkinObj* skin = app.CreateSkinByName(L"imgframeex");
    ASSERT_NE(skin, nullptr);
    EXPECT_TRUE(skin->IsClass(L"imgframe"));
    // Skins are reference-counted objects, so the one made here is released rather than deleted.
    skin->Release();
}

TEST(NamedIds, TableIdsAndExplicitIds) {
    testkit::TestApp env(TOOLKIT_TEST_RES);
    // Given unsorted on purpose: the application sorts it.
    static const SNamedID::NAMEDVALUE table[] = {
        {L"cap_receipt", 10046}, {L"PdfPreView", 100}, {L"btn_close", 65600},
        {L"_name_start", 65535}, {L"btn_ok", 65601},
    };
    // Only five entries are passed, which matches the table's size.
    env.App().InitXmlNamedID(table, 5, FALSE);
    EXPECT_EQ(env.App().Name2ID(L"PdfPreView"), 100);
    EXPECT_EQ(env.App().Name2ID(L"_name_start"), 65535);
    // An unknown name maps to 0, not to an error.
    EXPECT_EQ(env.App().Name2ID(L"missing"), 0);

    SHostWnd host(L"LAYOUT:XML_EVENTS");
    ASSERT_TRUE(host.Create(nullptr));
    EXPECT_EQ(host.FindChildByName(L"cap_receipt")->GetID(), 10046);  // from an included layout
    EXPECT_EQ(host.FindChildByName(L"btn_close")->GetID(), 65600);
    // A widget whose layout gives it an id keeps that id, even when the name table lists the same
    // name.
    EXPECT_EQ(host.FindChildByName(L"btn_own_id")->GetID(), 10000);  // own id wins
    // Looking up by numeric id reaches the same widget as looking up by name.
    EXPECT_EQ(host.FindChildByID(65601), host.FindChildByName(L"btn_ok"));
    EXPECT_EQ(host.FindChildByName(L"no_such"), nullptr);
}

TEST(NamedIds, GeneratedTableFromTheLayouts) {
    const int n = kTestNamedIds_count;
    ASSERT_GT(n, 10);
    // Strictly ascending order: the generator emits each name once, sorted.
    for (int i = 1; i < n; ++i) {
        // UTF-16 code-unit order equals wide order here (all names are ASCII).
        EXPECT_LT(std::wcscmp(kTestNamedIds[i - 1].strName, kTestNamedIds[i].strName), 0) << i;
    }
    testkit::TestApp env(TOOLKIT_TEST_RES);
    env.App().InitXmlNamedID(kTestNamedIds, n, TRUE);
    EXPECT_STREQ(kTestNamedIds[0].strName, L"PdfPreView");  // capitals sort first
    EXPECT_EQ(env.App().Name2ID(L"PdfPreView"), 100);       // explicit ids are kept
    EXPECT_EQ(env.App().Name2ID(L"btn_own_id"), 10000);
    EXPECT_EQ(env.App().Name2ID(L"_name_start"), 65535);
    // The two buttons get consecutive ids in the order the generator met them.
    EXPECT_EQ(env.App().Name2ID(L"btn_close"), env.App().Name2ID(L"btn_ok") + 1);  // the pair
    // Names without an explicit id get generated ids of 65536 or above, which is past
    // "_name_start".
    EXPECT_GE(env.App().Name2ID(L"label"), 65536);
    // First occurrence wins: "btn_close" has no id in events.xml, so no explicit id either.
    SHostWnd host(L"LAYOUT:XML_EVENTS");
    ASSERT_TRUE(host.Create(nullptr));
    EXPECT_EQ(host.FindChildByName(L"btn_close")->GetID(), env.App().Name2ID(L"btn_close"));
}

TEST(Resources, NamesTypesAndUiDefinition) {
    testkit::TestApp env(TOOLKIT_TEST_RES);
    SResProviderMgr& res = env.App().GetResProviderMgr();
    struct Case {
        const wchar_t* name;
        const wchar_t* defaultType;
        bool found;
    } cases[] = {
        {L"LAYOUT:XML_DEMO", L"LAYOUT", true}, {L"layout:XML_DEMO", L"LAYOUT", true},  // type without case
        {L"XML_DEMO", L"LAYOUT", true},        // bare name in a layout context
        {L"uidef:xml_init", L"LAYOUT", true},  // names without case too
        {L"UIDEF:XML_INIT", L"LAYOUT", true},  {L"values:string", L"LAYOUT", true},
        {L"LAYOUT:NOPE", L"LAYOUT", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(S_CW2A(c.name).c_str());
        pugi::xml_document doc;
        // LoadXml reports success as a bool, and that is compared with the expected result.
        EXPECT_EQ(res.LoadXml(doc, c.name, c.defaultType), c.found);
    }
    SStringW type, name;
    // The part after the colon is dropped. With a single-part name like this one, the type comes
    // out as ICON and the name as ICON_LOGO.
    SplitResName(L"ICON_LOGO:32", type, name);
    EXPECT_STREQ(type.c_str(), L"ICON");
    EXPECT_STREQ(name.c_str(), L"ICON_LOGO");

    EXPECT_STREQ(GETSTRING(L"ver").c_str(), L"1.0");
    EXPECT_STREQ(GETSTRING(L"title").c_str(), L"");
    EXPECT_EQ(GETCOLOR(L"blue"), RGBA(0x2A, 0x7D, 0xF4, 0xFF));
    // An unknown colour name yields CR_INVALID rather than a default colour.
    EXPECT_EQ(GETCOLOR(L"nope"), CR_INVALID);
    EXPECT_NE(GETSKIN(L"skin_task_res_view"), nullptr);
    EXPECT_EQ(GETSKIN(L"nope"), nullptr);
    EXPECT_FALSE(env.App().GetMsgTemplate().empty());  // the toolkit's own message-box template

    SHostWnd host(L"LAYOUT:XML_EVENTS");
    ASSERT_TRUE(host.Create(nullptr));
    SWindow* styled = host.FindChildByName(L"styled");
    // The text colour comes from the style class the layout names, and the background colour from
    // a colour reference.
    EXPECT_EQ(styled->GetStyle().colorText[0], RGBA(0x33, 0x33, 0x33, 0xFF));  // from the style class
    EXPECT_EQ(styled->GetStyle().colorBkgnd, RGBA(0x2A, 0x7D, 0xF4, 0xFF));    // "@color/blue"
    EXPECT_NE(host.FindChildByName(L"included_text"), nullptr);                // <include src=...>
}

TEST(Attributes, ResultCodes) {
    testkit::TestApp env(TOOLKIT_TEST_RES);
    SWindow w;
    struct Case {
        const wchar_t* name;
        const wchar_t* value;
        HRESULT expected;
    } cases[] = {
        {L"pos", L"0,0,-0,-0", S_OK},
        {L"pos", L"bad", E_INVALIDARG},
        {L"colorText", L"#FF0000", S_FALSE},
        {L"colorBkGnd", L"#00FF00", S_FALSE},
        {L"colorText", L"#GG", E_INVALIDARG},
        {L"unknown_attr", L"1", E_FAIL},
        {L"id", L"0x10", S_FALSE},
        {L"id", L"12ab", E_INVALIDARG},
        {L"font", L"size:12,bold:1", S_OK},
        {L"font", L"nonsense", E_INVALIDARG},
        {L"width", L"full", S_OK},
        {L"skin", L"skin_task_res_view", S_FALSE},
    };
    // SetAttribute is called with FALSE as its last argument, and the test looks only at the
    // HRESULT, so the table pins which attributes answer S_OK, S_FALSE, E_INVALIDARG or E_FAIL.
    for (const auto& c : cases) {
        SCOPED_TRACE(S_CW2A(SStringW(c.name) + L"=" + c.value).c_str());
        EXPECT_EQ(w.SetAttribute(c.name, c.value, FALSE), c.expected);
    }
    // The accepted "0x10" was parsed as hexadecimal, giving 16. The rejected "12ab" left it
    // untouched.
    EXPECT_EQ(w.GetID(), 16);
    // "colorBkGnd" was matched without regard to case and set the background. The rejected "#GG"
    // did not disturb the earlier text colour.
    EXPECT_EQ(w.GetStyle().colorBkgnd, RGBA(0, 255, 0, 255));
}

TEST(Components, LoadedFromTheProgramFolder) {
    testkit::TestApp env(TOOLKIT_TEST_RES);
    SComMgr2 loader;
    // Putting the wide empty literal next to the macro joins them into a single wide string
    // literal.
    loader.SetDllPath(L"" VEMRA_BIN_DIR);
    // The folder read back ends with a slash, so file names can be appended to it directly.
    EXPECT_STREQ(loader.GetDllPath().Right(1).c_str(), L"/");
    SAutoRefPtr<IObjRef> render, decoder, log;
    ASSERT_TRUE(loader.CreateRender_GDI(&render)) << loader.LastError();
    ASSERT_TRUE(loader.CreateImgDecoder(&decoder)) << loader.LastError();
    ASSERT_TRUE(loader.CreateLog4z(&log)) << loader.LastError();

    auto* rf = static_cast<IRenderFactory*>(render.get());
    SAutoRefPtr<IRenderTarget> rt;
    ASSERT_TRUE(rf->CreateRenderTarget(&rt, 4, 4));
    CRect all(0, 0, 4, 4);
    rt->FillSolidRect(&all, RGBA(255, 0, 0, 255));
    // 0xFFFF0000 is opaque red as an ARGB word, read back from the pixel that was filled.
    EXPECT_EQ(rt->GetPixel(1, 1), 0xFFFF0000u);

    auto* logMgr = static_cast<ILogMgr*>(log.get());
    const int id = logMgr->CreateLogger("VemraVaultrine");
    // The first logger created gets id 0, which the calls below use.
    EXPECT_EQ(id, 0);
    // Pushing is refused before Start. After the path is set and the manager is started, the same
    // call is accepted.
    EXPECT_FALSE(logMgr->PrePushLog(0, 2));  // not started
    EXPECT_TRUE(logMgr->SetLoggerPath(0, env.TempDir().c_str()));
    ASSERT_TRUE(logMgr->Start());
    EXPECT_TRUE(logMgr->PrePushLog(0, 2));
    EXPECT_TRUE(logMgr->PushLog(0, 2, "VemraVaultrine", "SetLogManager Success", __FILE__, __LINE__, "main",
                                nullptr));
    logMgr->Stop();

    SAutoRefPtr<IObjRef> missing;
    // A failed creation leaves the out pointer null and records a message in LastError.
    EXPECT_FALSE(loader.CreateInstance(L"no-such-component", &missing));
    EXPECT_EQ(missing.get(), nullptr);
    EXPECT_FALSE(loader.LastError().empty());
}

TEST(ImageDecoder, DecodesAndRefusesAbsurdSizes) {
    testkit::TestApp env(TOOLKIT_TEST_RES);
    SAutoRefPtr<IObjRef> obj;
    CreateImgDecoderFactory_Qt(&obj);
    auto* dec = static_cast<IImgDecoderFactory*>(obj.get());
    SAutoRefPtr<IImgX> img;
    ASSERT_TRUE(dec->DecodeFromFile(L"" TOOLKIT_TEST_RES "/img/states.png", &img));
    EXPECT_EQ(img->GetFrameCount(), 1u);
    EXPECT_EQ(img->GetSize().cx, 32);
    // The first pixel word is opaque red in ARGB.
    EXPECT_EQ(img->GetFrameBits(0)[0], 0xFFFF0000u);  // red, as a pixel word
    EXPECT_EQ(img->GetFrameDelay(0), 0);

    // Animated GIF: frames composited at the image size, delays in hundredths of a second.
    SAutoRefPtr<IImgX> gif;
    ASSERT_TRUE(dec->DecodeFromFile(L"" TOOLKIT_TEST_RES "/img/two_frames.gif", &gif));
    ASSERT_EQ(gif->GetFrameCount(), 2u);
    EXPECT_EQ(gif->GetSize().cx, 4);
    EXPECT_EQ(gif->GetFrameDelay(0), 10);
    EXPECT_EQ(gif->GetFrameDelay(1), 20);
    EXPECT_EQ(gif->GetFrameBits(1)[0], 0xFFFF0000u);          // red kept from frame 1
    // In the 4-pixel-wide frame, index 3 * 4 + 3 is row 3, column 3, which is the corner of the
    // blue square.
    EXPECT_EQ(gif->GetFrameBits(1)[3 * 4 + 3], 0xFF0000FFu);  // blue square at (2,2)-(3,3)
    // Asking for frame 2 of a two-frame image returns null rather than reading past the frames.
    EXPECT_EQ(gif->GetFrameBits(2), nullptr);
    // Delays as the file gives them, 0 and 1 included (Qt's reader would make them 10).
    const std::string zeroDelay = testkit::MakeGif(
        2, 2,
        {testkit::SolidFrame(2, 2, 1, 0), testkit::SolidFrame(2, 2, 2, 1), testkit::SolidFrame(2, 2, 3, 7)});
    SAutoRefPtr<IImgX> zero;
    ASSERT_TRUE(dec->DecodeFromMemory(zeroDelay.data(), zeroDelay.size(), &zero));
    ASSERT_EQ(zero->GetFrameCount(), 3u);
    EXPECT_EQ(zero->GetFrameDelay(0), 0);
    EXPECT_EQ(zero->GetFrameDelay(1), 1);
    EXPECT_EQ(zero->GetFrameDelay(2), 7);
    EXPECT_EQ(zero->GetFrameBits(2)[0], 0xFF0000FFu);

    // A PNG header declaring 100000 x 100000 pixels is refused before any pixel memory is taken.
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray ihdr("IHDR", 4);
    const unsigned char dims[13] = {0, 1, 0x86, 0xA0, 0, 1, 0x86, 0xA0, 8, 6, 0, 0, 0};
    ihdr.append(reinterpret_cast<const char*>(dims), 13);
    // The PNG CRC covers the chunk type and its data but not the length, so it is computed over
    // ihdr after the data is appended.
    const quint32 crc =
        static_cast<quint32>(crc32(0, reinterpret_cast<const Bytef*>(ihdr.constData()), ihdr.size()));
    // A chunk starts with its data length as a 4-byte big-endian number: 13 for IHDR.
    png.append(QByteArray("\x00\x00\x00\x0d", 4)).append(ihdr);
    // The CRC is appended most significant byte first: shifts of 24, 16, 8 and 0.
    for (int s = 24; s >= 0; s -= 8) png.append(static_cast<char>((crc >> s) & 0xFF));
    SAutoRefPtr<IImgX> huge;
    EXPECT_FALSE(dec->DecodeFromMemory(png.constData(), static_cast<size_t>(png.size()), &huge));
    // Bytes that match no image format are refused as well.
    EXPECT_FALSE(dec->DecodeFromMemory("not an image", 12, &huge));
}

}  // namespace
