// What list views that show an adapter's items in item panels (the tile view, the program's
// multi-column list) keep of their panels: the shown ones with the view type each was made for,
// and the ones put aside for reuse, one bin for each view type of the adapter. UI thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "toolkit/ui/item_panel.h"

namespace SOUI {

struct ShownItemPanel {
    SItemPanel* panel;
    int type;
};

class ItemPanelBins {
public:
    // One empty bin for each view type (at least one).
    void Reset(int typeCount) { bins_.assign(static_cast<size_t>(std::max(typeCount, 1)), {}); }
    int TypeCount() const { return static_cast<int>(bins_.size()); }
    int Count() const {
        size_t n = 0;
        for (const auto& bin : bins_) n += bin.size();
        return static_cast<int>(n);
    }
    // A panel put aside for the view type, or null.
    SItemPanel* Take(int type) {
        auto& bin = bins_[static_cast<size_t>(type)];
        if (bin.empty()) return nullptr;
        SItemPanel* panel = bin.back();
        bin.pop_back();
        return panel;
    }
    void Put(int type, SItemPanel* panel) { bins_[static_cast<size_t>(type)].push_back(panel); }
    // To every shown and binned panel (scale, language).
    void Dispatch(const std::vector<ShownItemPanel>& shown, UINT msg, WPARAM wp = 0) {
        for (const ShownItemPanel& v : shown) v.panel->SDispatchMessage(msg, wp);
        for (auto& bin : bins_)
            for (SItemPanel* p : bin) p->SDispatchMessage(msg, wp);
    }
    // Destroys the shown panels (the list is emptied) and every binned one; no bin is left.
    void DestroyAll(std::vector<ShownItemPanel>& shown) {
        for (ShownItemPanel& v : shown) v.panel->Destroy();
        shown.clear();
        for (auto& bin : bins_)
            for (SItemPanel* p : bin) p->Destroy();
        bins_.clear();
    }

private:
    std::vector<std::vector<SItemPanel*>> bins_;
};

}  // namespace SOUI
