// The gallery's list section: containers in a list under a header with a check box; one row is
// open and lists its attachments in a nested list; one row is hovered, two are selected, and
// dividers light up around them.
#include <functional>

#include "toolkit/ui/check_radio.h"
#include "uicontrol/mclistview_ex.h"
#include "uicontrol_fixture.h"

using namespace SOUI;

namespace {

SStringW ColumnName(int i) {
    SStringW s;
    s.Format(L"col%d", i + 1);
    return s;
}

class GalleryAnnex : public SMcAdapterBase {
public:
    int count = 0;
    int getCount() override { return count; }
    SStringW GetColumnName(int i) const override { return ColumnName(i); }
    void getView(int position, SWindow* panel, pugi::xml_node tmpl) override {
        static const wchar_t* const kNames[] = {L"合同扫描件.pdf", L"发票-2026年11月.png",
                                                L"会议纪要（终稿）.docx"};
        static const wchar_t* const kSizes[] = {L"2.4 MB", L"860 KB", L"48 KB"};
        if (panel->GetChildrenCount() == 0) panel->InitFromXml(tmpl);
        panel->FindChildByName(L"txt_annex_name")->SetWindowText(kNames[position % 3]);
        panel->FindChildByName(L"txt_annex_size")->SetWindowText(kSizes[position % 3]);
    }
};

class GalleryBoxes : public SMcAdapterBase {
public:
    SMCListViewEx* view = nullptr;
    static constexpr int kOpenRow = 2;
    static constexpr int kAnnexes = 3;
    int getCount() override { return 6; }
    SStringW GetColumnName(int i) const override { return ColumnName(i); }
    void getView(int position, SWindow* panel, pugi::xml_node tmpl) override {
        static const wchar_t* const kTitles[] = {
            L"项目资料",   L"财务报表二〇二六年第四季度汇总（含附表与说明）",
            L"合同与发票", L"设计稿",
            L"个人证件",   L"备份"};
        if (panel->GetChildrenCount() == 0) panel->InitFromXml(tmpl);
        panel->FindChildByName(L"txt_safe_name")->SetWindowText(kTitles[position % 6]);
        SStringW text;
        text.Format(L"2026-12-%02d 10:%02d", 14 - position, 5 * position);
        panel->FindChildByName(L"txt_safe_date")->SetWindowText(text);
        text.Format(L"%d.%d MB", 3 + position * 7 % 11, position);
        panel->FindChildByName(L"txt_safe_size")->SetWindowText(text);
        if (auto* check = panel->FindChildByName2<SCheckBox>(L"check"))
            check->SetCheck(view && view->IsItemSelected(position));
        auto* inner = panel->FindChildByName2<SMCListViewEx>(L"mclv_box_safe_annex");
        if (!inner) return;
        if (!inner->GetAdapter()) {
            SAutoRefPtr<GalleryAnnex> annex;
            annex.Attach(new GalleryAnnex);
            inner->SetAdapter(annex);
        }
        auto* annex = static_cast<GalleryAnnex*>(inner->GetAdapter());
        annex->count = position == kOpenRow ? kAnnexes : 0;
        annex->notifyDataSetChanged();
    }
    SIZE getViewDesiredSize(int position, SWindow* panel, LPCRECT) override {
        const int scale = panel->GetScale();
        int h = SLayoutSize(42, SLayoutSize::dp).toPixelSize(scale);
        if (position == kOpenRow)
            h += kAnnexes * SLayoutSize(30, SLayoutSize::dp).toPixelSize(scale) +
                 SLayoutSize(8, SLayoutSize::dp).toPixelSize(scale);
        return SIZE{0, h};
    }
};

}  // namespace

GALLERY_STATES(mclistview) {
    auto* view = host.FindChildByName2<SMCListViewEx>(L"gallery_mclv");
    if (!view) return;
    // The program's layouts name their own divider skin; the gallery brings one in the program's
    // colours (border grey, highlight blue).
    pugi::xml_document skins;
    skins.load_string(
        R"(<skin><colorrect name="gallery_skin_divider" normal="#eeeeee" hover="#407ffc"/></skin>)");
    SSkinPoolMgr::Instance().LoadSkins(skins.first_child());
    view->SetAttribute(L"dividerSkin", L"gallery_skin_divider");
    SAutoRefPtr<GalleryBoxes> boxes;
    boxes.Attach(new GalleryBoxes);
    boxes->view = view;
    view->SetAdapter(boxes);
    view->SetSel(GalleryBoxes::kOpenRow);
    view->ToggleItemSelected(4);
    host.UpdateLayout();
    view->OnDataSetChanged();  // the check boxes follow the selection
    host.UpdateLayout();
    // Hover straight on the list, so the host's own hover (other sections) does not end it.
    const CPoint hover = view->GetItemRect(0).CenterPoint();
    view->SSendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(hover.x, hover.y));
}
