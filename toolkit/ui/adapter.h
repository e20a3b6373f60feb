// The data side of virtual lists: the item container a row talks to (IItemContainer), the
// data-set observer, the adapters (ILvAdapter, IMcAdapter) and their bases with the usual
// defaults (SAdapterBase for the tile view, SMcAdapterBase for multi-column lists).
// Adapters and observers are reference counted; views hold their adapter, adapters hold their
// observers. All calls run on the UI thread.
#pragma once

#include <algorithm>
#include <vector>

#include "toolkit/ui/swindow.h"

namespace SOUI {

class SItemPanel;

// What a view that holds item panels offers them (implemented by the list and tile views).
struct IItemContainer {
    // A row takes (capture) or gives back the mouse: the view holds the host's capture for it.
    virtual void OnItemSetCapture(SItemPanel* item, BOOL capture) = 0;
    // The row's rectangle in the view's container coordinates; FALSE when it is not shown.
    virtual BOOL OnItemGetRect(const SItemPanel* item, CRect& rc) const = 0;
    // Whether rows repaint through the view's next paint rather than at once.
    virtual BOOL IsItemRedrawDelay() const = 0;
    // A row's content asked for a new layout.
    virtual void OnItemRequestRelayout(SItemPanel* item) = 0;

protected:
    ~IItemContainer() = default;
};

struct ILvDataSetObserver : IObjRef {
    virtual void onChanged() = 0;
    virtual void onInvalidated() = 0;
    virtual void OnItemChanged(int index) = 0;
};

// Item state bits passed to getItemViewType.
enum { ITEM_STATE_HOVER = WndState_Hover, ITEM_STATE_CHECKED = WndState_Check };

struct ILvAdapter : IObjRef {
    virtual void registerDataSetObserver(ILvDataSetObserver* observer) = 0;
    virtual void unregisterDataSetObserver(ILvDataSetObserver* observer) = 0;
    virtual int getCount() = 0;
    // Fills the row panel for position; a panel without children is built from the template
    // first (itemPanel->InitFromXml(templateNode)).
    virtual void getView(int position, SWindow* itemPanel, pugi::xml_node templateNode) = 0;
    virtual int getItemViewType(int position, DWORD state) = 0;
    virtual int getViewTypeCount() = 0;
    // Pixels the filled panel wants within the container rectangle (variable heights).
    virtual SIZE getViewDesiredSize(int position, SWindow* itemPanel, LPCRECT containerRect) = 0;
    virtual bool isEmpty() = 0;
    virtual ULONG_PTR getItemData(int position) = 0;
    virtual SStringW getItemDesc(int position) = 0;
    virtual void InitByTemplate(pugi::xml_node templateNode) = 0;
};

enum SHDSORTFLAG { ST_NULL = 0, ST_UP = 1, ST_DOWN = 2 };

struct IMcAdapter : ILvAdapter {
    // Name of the row child that shows column iCol (by the column's creation index).
    virtual SStringW GetColumnName(int iCol) const = 0;
    virtual bool IsColumnVisible(int iCol) const = 0;
    // A sort request: the clicked column's display position, the sort flags of the columns in
    // display order (the adapter may change them), the column count. TRUE when it sorted.
    virtual bool OnSort(int iCol, SHDSORTFLAG* flags, int nCols) = 0;
};

// The observer list every adapter base keeps (no duplicates, references held).
class SAdapterObservers {
public:
    ~SAdapterObservers() {
        for (ILvDataSetObserver* o : observers_) o->Release();
    }
    void Register(ILvDataSetObserver* o) {
        if (!o || std::find(observers_.begin(), observers_.end(), o) != observers_.end()) return;
        o->AddRef();
        observers_.push_back(o);
    }
    void Unregister(ILvDataSetObserver* o) {
        auto it = std::find(observers_.begin(), observers_.end(), o);
        if (it == observers_.end()) return;
        observers_.erase(it);
        o->Release();
    }
    // Observers may unregister while being told: each call works on a held copy.
    template <class Fn>
    void ForEach(Fn fn) {
        std::vector<SAutoRefPtr<ILvDataSetObserver>> copy(observers_.begin(), observers_.end());
        for (auto& o : copy) fn(o.get());
    }
    size_t Count() const { return observers_.size(); }

private:
    std::vector<ILvDataSetObserver*> observers_;
};

// Defaults shared by both bases: one view type (0), no item data, empty descriptions, the
// panel's own desired size, nothing read from the template.
template <class I>
class TAdapterBase : public TObjRefImpl<I> {
public:
    void registerDataSetObserver(ILvDataSetObserver* o) override { observers_.Register(o); }
    void unregisterDataSetObserver(ILvDataSetObserver* o) override { observers_.Unregister(o); }
    void notifyDataSetChanged() {
        observers_.ForEach([](ILvDataSetObserver* o) { o->onChanged(); });
    }
    void notifyDataSetInvalidated() {
        observers_.ForEach([](ILvDataSetObserver* o) { o->onInvalidated(); });
    }
    void notifyItemDataChanged(int index) {
        observers_.ForEach([index](ILvDataSetObserver* o) { o->OnItemChanged(index); });
    }
    int getItemViewType(int, DWORD) override { return 0; }
    int getViewTypeCount() override { return 1; }
    SIZE getViewDesiredSize(int, SWindow* itemPanel, LPCRECT containerRect) override {
        return itemPanel ? itemPanel->GetDesiredSize(containerRect) : SIZE{0, 0};
    }
    bool isEmpty() override { return this->getCount() <= 0; }
    ULONG_PTR getItemData(int) override { return 0; }
    SStringW getItemDesc(int) override { return SStringW(); }
    void InitByTemplate(pugi::xml_node) override {}
    size_t GetObserverCount() const { return observers_.Count(); }

protected:
    SAdapterObservers observers_;
};

// Base of tile-view adapters: subclasses give getCount and getView.
class SAdapterBase : public TAdapterBase<ILvAdapter> {};

// Base of multi-column adapters: no column names, every column visible, sorting refused.
class SMcAdapterBase : public TAdapterBase<IMcAdapter> {
public:
    SStringW GetColumnName(int) const override { return SStringW(); }
    bool IsColumnVisible(int) const override { return true; }
    bool OnSort(int, SHDSORTFLAG*, int) override { return false; }
};

}  // namespace SOUI
