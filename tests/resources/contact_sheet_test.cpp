// The contact sheet: every image of the program on one page, drawn through the toolkit from the
// compiled-in resources (a GIF by its first frame) at its 1x size, the whole strip, its name below,
// on a light checker so that white and transparent parts show. It is for a person to look at
// (test-output/contact_sheet.png, contact_sheet_150.png), and it fails when an image does not decode.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <QImage>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/text.h"
#include "toolkit/ui/res_provider.h"
#include "toolkit/ui/skin.h"
#include "toolkit/ui/testkit/testkit.h"

using namespace SOUI;

namespace {

namespace fs = std::filesystem;

// "ICON:..." and "IMG:..." names of the program's resources, in the list's order.
std::vector<std::string> ImageNames() {
    std::vector<std::string> names;
    std::ifstream in(RESOURCE_NAMES_FILE);
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line.rfind("IMG:", 0) == 0 || line.rfind("ICON:", 0) == 0) names.push_back(line);
    }
    return names;
}

struct Entry {
    std::string name;
    ISkinObj* skin;  // the scaled copy, owned by the pool
    SIZE size;
    CRect box;  // image and label, laid out
};

class ContactSheet {
public:
    ContactSheet(IRenderFactory* rf, int scale) : rf_(rf), scale_(scale) {
        LOGFONT lf = SApplication::GetInstance()->GetDefaultFont();
        lf.lfHeight = -Px(11);
        rf_->CreateFont(&font_, lf);
    }

    int Px(int dp) const { return dp * scale_ / 100; }

    // Lays the entries out in rows of the page's width: each column as wide as its image or its name.
    void Layout(std::vector<Entry>& entries, IRenderTarget* measure) {
        measure->SelectObject(font_);
        int x = Px(kMargin), y = Px(kMargin), rowH = 0;
        for (auto& e : entries) {
            SIZE text{};
            const SStringW name = platform::Utf8ToWide(e.name).c_str();
            measure->MeasureText(name.c_str(), -1, &text);
            const int w = std::max(static_cast<int>(e.size.cx), static_cast<int>(text.cx)) + Px(2 * kPad);
            const int h = e.size.cy + Px(kLabel + 2 * kPad);
            if (x + w > Px(kWidth - kMargin) && x > Px(kMargin)) {
                x = Px(kMargin);
                y += rowH + Px(kGap);
                rowH = 0;
            }
            e.box = CRect(x, y, x + w, y + h);
            x += w + Px(kGap);
            rowH = std::max(rowH, h);
        }
        height_ = y + rowH + Px(kMargin);
    }

    bool Render(const std::vector<Entry>& entries, const std::string& path) {
        SAutoRefPtr<IRenderTarget> rt;
        rf_->CreateRenderTarget(&rt, Px(kWidth), height_);
        CRect all(0, 0, Px(kWidth), height_);
        rt->Clear(&all, RGBA(0xfa, 0xfa, 0xfa, 0xFF));
        rt->SelectObject(font_);
        rt->SetTextColor(RGBA(0x55, 0x55, 0x55, 0xFF));
        for (const auto& e : entries) {
            CRect pic(e.box.left + Px(kPad), e.box.top + Px(kPad), e.box.left + Px(kPad) + e.size.cx,
                      e.box.top + Px(kPad) + e.size.cy);
            Checker(rt, pic);
            e.skin->Draw(rt, &pic, 0);
            CRect label(e.box.left, pic.bottom + Px(kPad), e.box.right, e.box.bottom);
            const SStringW name = platform::Utf8ToWide(e.name).c_str();
            rt->DrawText(name.c_str(), -1, &label, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        }
        const QImage* img = static_cast<const QImage*>(rt->GetNativeSurface());
        return img && img->save(QString::fromStdString(path), "PNG");
    }

private:
    static constexpr int kWidth = 1600, kMargin = 16, kGap = 14, kPad = 4, kLabel = 16, kSquare = 8;

    void Checker(IRenderTarget* rt, const CRect& rc) const {
        rt->FillSolidRect(&rc, RGBA(0xff, 0xff, 0xff, 0xFF));
        const int sq = Px(kSquare);
        rt->PushClipRect(&rc);
        for (int y = rc.top, row = 0; y < rc.bottom; y += sq, ++row)
            for (int x = rc.left + (row % 2) * sq; x < rc.right; x += 2 * sq) {
                CRect cell(x, y, x + sq, y + sq);
                rt->FillSolidRect(&cell, RGBA(0xe4, 0xe7, 0xec, 0xFF));
            }
        rt->PopClip();
    }

    IRenderFactory* rf_;
    int scale_;
    SAutoRefPtr<IFont> font_;
    int height_ = 0;
};

TEST(ContactSheet, EveryImageAtEachScale) {
    testkit::TestApp app;
    SAutoRefPtr<IObjRef> obj;
    CreateResProvider(RES_PE, &obj);
    SAutoRefPtr<IResProvider> provider(static_cast<IResProvider*>(obj.operator->()));
    provider->Init(0, 0);
    app.App().AddResProvider(provider, nullptr);

    const std::vector<std::string> names = ImageNames();
    ASSERT_GT(names.size(), 200u);
    // One skin per image: the whole strip as one cell, drawn at 2x (scale 200) like the program's skins.
    std::vector<std::pair<std::string, SAutoRefPtr<ISkinObj>>> own;
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        pugi::xml_document doc;
        pugi::xml_node node = doc.append_child("imglist");
        node.append_attribute("src") = name.c_str();
        node.append_attribute("scale") = "200";
        SAutoRefPtr<ISkinObj> skin;
        skin.Attach(app.App().CreateSkinByName(L"imglist"));
        ASSERT_NE(skin, nullptr);
        skin->InitFromXml(node);
        auto* list = dynamic_cast<SSkinImgList*>(static_cast<ISkinObj*>(skin));
        if (!list || !list->GetImage()) {
            ADD_FAILURE() << name << " does not decode";
            continue;
        }
        own.emplace_back(name, skin);
    }

    fs::create_directories(VEMRA_TEST_OUTPUT_DIR);
    for (int scale : {100, 150}) {
        SCOPED_TRACE(scale);
        ContactSheet sheet(app.App().GetRenderFactory(), scale);
        std::vector<Entry> entries;
        for (auto& [name, skin] : own) {
            ISkinObj* scaled = SSkinPoolMgr::Instance().GetScaleSkin(skin, scale);
            ASSERT_NE(scaled, nullptr);
            const SIZE size = scaled->GetSkinSize();
            EXPECT_GT(size.cx, 0) << name;
            entries.push_back({name.substr(name.find(':') + 1), scaled, size, {}});
        }
        // Rows of pictures of like height keep the sheet short; like heights keep the list's order.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Entry& a, const Entry& b) { return a.size.cy < b.size.cy; });
        SAutoRefPtr<IRenderTarget> measure;
        app.App().GetRenderFactory()->CreateRenderTarget(&measure, 1, 1);
        sheet.Layout(entries, measure);
        const std::string path = std::string(VEMRA_TEST_OUTPUT_DIR) + "/contact_sheet" +
                                 (scale == 100 ? "" : "_" + std::to_string(scale)) + ".png";
        ASSERT_TRUE(sheet.Render(entries, path));
        EXPECT_FALSE(QImage(QString::fromStdString(path)).isNull());
    }
}

}  // namespace
