// Fills the gallery's lists section: rows for "list_demo", tiles for "tiles_demo", both bars of
// "pnl_bars" with the vertical thumb hovered, a selected row and tile and a hovered row.
#pragma once

#include "toolkit/ui/controls.h"

namespace gallery {

// Supplies the rows of "list_demo": 40 positions, each filled by getView from the panel's named
// "row_name" and "row_size" children.
class ListDemoAdapter : public SOUI::SAdapterBase {
public:
    int getCount() override { return 40; }
    void getView(int position, SOUI::SWindow* panel, pugi::xml_node tmpl) override {
        // The template is loaded only into a panel with no children, so a panel that is handed
        // back for another position keeps its widgets and only its texts are rewritten.
        if (panel->GetChildrenCount() == 0) panel->InitFromXml(tmpl);
        SOUI::SStringW name, size;
        name.Format(L"二〇二六年度报告_第%d册.pdf", position + 1);
        // The size grows by 37 KB per row: position 0 shows "120 KB" and position 2 shows "194
        // KB".
        size.Format(L"%d KB", 120 + position * 37);
        panel->FindChildByName(L"row_name")->SetWindowText(name);
        panel->FindChildByName(L"row_size")->SetWindowText(size);
    }
};

class TileDemoAdapter : public SOUI::SAdapterBase {
public:
    int getCount() override { return 7; }
    void getView(int position, SOUI::SWindow* panel, pugi::xml_node tmpl) override {
        static const wchar_t* names[] = {L"合同", L"发票", L"照片", L"说明书", L"封面", L"附录", L"目录"};
        static const wchar_t* suffixes[] = {L".pdf", L".docx", L".jpg", L".pdf", L".png", L".xlsx", L".txt"};
        if (panel->GetChildrenCount() == 0) panel->InitFromXml(tmpl);
        // The modulo wraps the tables, and with getCount at 7 every position from 0 to 6 gets its
        // own name and suffix.
        panel->FindChildByName(L"tile_name")->SetWindowText(names[position % 7]);
        panel->FindChildByName(L"tile_suffix")->SetWindowText(suffixes[position % 7]);
        // Tile 1 gains the check state and every other tile has it removed, so a panel reused
        // after showing tile 1 does not keep a stale check.
        panel->FindChildByName(L"tile_check")
            ->ModifyState(position == 1 ? SOUI::WndState_Check : 0, position == 1 ? 0 : SOUI::WndState_Check);
    }
};

inline void FillGalleryLists(SOUI::SHostWnd& host) {
    using namespace SOUI;
    // Attach takes over the reference that new made instead of adding one.
    SAutoRefPtr<ILvAdapter> rows, tiles;
    rows.Attach(new ListDemoAdapter());
    tiles.Attach(new TileDemoAdapter());
    auto* list = host.FindChildByName2<STileView>(L"list_demo");
    auto* grid = host.FindChildByName2<STileView>(L"tiles_demo");
    list->SetAdapter(rows);
    grid->SetAdapter(tiles);
    // Laid out before the selection and hover are set; if GetItemPanel(3) returns null, row 3 is
    // simply left without hover.
    host.UpdateLayout();
    list->SetSel(1);
    if (SItemPanel* p = list->GetItemPanel(3)) p->ModifyItemState(WndState_Hover, 0);
    grid->SetSel(2);

    auto* pnl = host.FindChildByName2<SPanel>(L"pnl_bars");
    pnl->ShowScrollBar(SB_BOTH, TRUE);
    // Vertical bar: range 0 to 599, page 180, position 120; the horizontal bar below gets range 0
    // to 399, page 180, position 60.
    pnl->SetScrollInfo(SCROLLINFO{sizeof(SCROLLINFO), SIF_ALL, 0, 599, 180, 120, 0}, TRUE);
    pnl->SetScrollInfo(SCROLLINFO{sizeof(SCROLLINFO), SIF_ALL, 0, 399, 180, 60, 0}, FALSE);
    host.UpdateLayout();
    // The centre of the vertical thumb, sent as a mouse move so the thumb draws hovered.
    const CPoint thumb = pnl->GetPartRect(TRUE, SPanel::kSbThumb).CenterPoint();
    host.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(thumb.x, thumb.y));
}

}  // namespace gallery
