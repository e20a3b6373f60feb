// Item locators: where the rows of a virtual list lie along its height. A row's line is its
// height plus the divider; row i starts at the sum of the lines before it; the total height is
// the sum of the lines less one divider (0 for an empty list). Heights and dividers are layout
// sizes converted at the list's scale (SetScale); per-row heights set with SetItemHeight are
// pixels. Reference counted; UI thread.
#pragma once

#include <vector>

#include "toolkit/ui/adapter.h"

namespace SOUI {

struct IListViewItemLocator : IObjRef {
    virtual void SetAdapter(ILvAdapter* adapter) = 0;
    // The adapter's row count changed: per-row heights start again from the default.
    virtual void OnDataSetChanged() = 0;
    virtual BOOL IsFixHeight() const = 0;
    virtual int GetItemHeight(int item) const = 0;
    virtual void SetItemHeight(int item, int height) = 0;
    virtual int GetTotalHeight() = 0;
    // Top of row item (0 for item 0; the total plus a divider for item == count).
    virtual int Item2Position(int item) = 0;
    // The row whose line holds position, clamped to the rows; -1 for an empty list.
    virtual int Position2Item(int position) = 0;
    virtual int GetScrollLineSize() const = 0;
    virtual int GetDividerSize() const = 0;
    virtual void SetScale(int scale) = 0;
    virtual int GetScale() const = 0;
};

// Every row as high as itemHeight.
class SListViewItemLocatorFix : public TObjRefImpl<IListViewItemLocator> {
public:
    explicit SListViewItemLocatorFix(SLayoutSize itemHeight, SLayoutSize dividerSize = SLayoutSize());
    void SetAdapter(ILvAdapter* adapter) override { adapter_ = adapter; }
    void OnDataSetChanged() override {}
    BOOL IsFixHeight() const override { return TRUE; }
    int GetItemHeight(int) const override { return itemHeight_.toPixelSize(scale_); }
    void SetItemHeight(int, int) override {}
    int GetTotalHeight() override;
    int Item2Position(int item) override;
    int Position2Item(int position) override;
    int GetScrollLineSize() const override { return GetItemHeight(0); }
    int GetDividerSize() const override { return divider_.toPixelSize(scale_); }
    void SetScale(int scale) override { scale_ = scale > 0 ? scale : 100; }
    int GetScale() const override { return scale_; }

private:
    int Count() const { return adapter_ ? adapter_->getCount() : 0; }
    int Line() const { return GetItemHeight(0) + GetDividerSize(); }
    SAutoRefPtr<ILvAdapter> adapter_;
    SLayoutSize itemHeight_, divider_;
    int scale_ = 100;
};

// Rows of their own heights (SetItemHeight, pixels), defHeight until told. Positions come from
// a Fenwick tree of the lines, so a list of many rows updates and finds rows in log time.
class SListViewItemLocatorFlex : public TObjRefImpl<IListViewItemLocator> {
public:
    explicit SListViewItemLocatorFlex(SLayoutSize defHeight = SLayoutSize(30, SLayoutSize::dp),
                                      SLayoutSize dividerSize = SLayoutSize());
    void SetAdapter(ILvAdapter* adapter) override;
    void OnDataSetChanged() override;
    BOOL IsFixHeight() const override { return FALSE; }
    int GetItemHeight(int item) const override;
    void SetItemHeight(int item, int height) override;
    int GetTotalHeight() override;
    int Item2Position(int item) override;
    int Position2Item(int position) override;
    int GetScrollLineSize() const override { return defHeight_.toPixelSize(scale_); }
    int GetDividerSize() const override { return divider_.toPixelSize(scale_); }
    void SetScale(int scale) override;
    int GetScale() const override { return scale_; }

private:
    void Rebuild();
    int Line(int item) const { return GetItemHeight(item) + GetDividerSize(); }
    int64_t Prefix(int count) const;  // sum of the first count lines

    SAutoRefPtr<ILvAdapter> adapter_;
    SLayoutSize defHeight_, divider_;
    int scale_ = 100;
    std::vector<int> heights_;   // pixels, -1: the default
    std::vector<int64_t> tree_;  // Fenwick tree of the lines, 1-based
};

}  // namespace SOUI
