// The fixed-height and the flexible-height item locators.
#include "toolkit/ui/item_locator.h"

#include <algorithm>

namespace SOUI {

SListViewItemLocatorFix::SListViewItemLocatorFix(SLayoutSize itemHeight, SLayoutSize dividerSize)
    : itemHeight_(itemHeight), divider_(dividerSize) {}

int SListViewItemLocatorFix::GetTotalHeight() {
    const int n = Count();
    if (n <= 0) return 0;
    // The total is count lines less one trailing divider, in 64 bits and clamped to INT32_MAX;
    // e.g. 3 rows of 20 px with a 2 px divider give 22*3-2 = 64.
    return static_cast<int>(std::min<int64_t>(int64_t{Line()} * n - GetDividerSize(), INT32_MAX));
}

int SListViewItemLocatorFix::Item2Position(int item) {
    // Negative items count as 0 and there is no upper bound, so item == count gives the total plus
    // one divider; e.g. item 4 with a 22 px line starts at 88.
    return static_cast<int>(std::min<int64_t>(int64_t{std::max(item, 0)} * Line(), INT32_MAX));
}

int SListViewItemLocatorFix::Position2Item(int position) {
    const int n = Count();
    if (n <= 0) return -1;
    // The line is at least 1 so a zero height and divider cannot divide by zero; a position inside
    // a divider maps to the row above (21/22 = row 0), and positions past the end clamp to the
    // last row.
    const int line = std::max(Line(), 1);
    return std::clamp(std::max(position, 0) / line, 0, n - 1);
}

SListViewItemLocatorFlex::SListViewItemLocatorFlex(SLayoutSize defHeight, SLayoutSize dividerSize)
    : defHeight_(defHeight), divider_(dividerSize) {}

void SListViewItemLocatorFlex::SetAdapter(ILvAdapter* adapter) {
    adapter_ = adapter;
    OnDataSetChanged();
}

void SListViewItemLocatorFlex::OnDataSetChanged() {
    const int n = adapter_ ? std::max(adapter_->getCount(), 0) : 0;
    // A negative count is treated as empty; every row goes back to -1, the default.
    heights_.assign(static_cast<size_t>(n), -1);
    Rebuild();
}

void SListViewItemLocatorFlex::SetScale(int scale) {
    // A scale of zero or below falls back to 100.
    scale_ = scale > 0 ? scale : 100;
    Rebuild();  // default heights and dividers change with the scale
}

int SListViewItemLocatorFlex::GetItemHeight(int item) const {
    // Rows out of range or never set get the default converted at the current scale.
    if (item < 0 || item >= static_cast<int>(heights_.size()) || heights_[static_cast<size_t>(item)] < 0)
        return defHeight_.toPixelSize(scale_);
    return heights_[static_cast<size_t>(item)];
}

void SListViewItemLocatorFlex::SetItemHeight(int item, int height) {
    if (item < 0 || item >= static_cast<int>(heights_.size())) return;
    // The line is read before and after the change so only the difference walks up the tree; a set
    // height is stored as at least 0, so it can never be taken for the -1 default.
    const int64_t before = Line(item);
    heights_[static_cast<size_t>(item)] = std::max(height, 0);
    const int64_t delta = Line(item) - before;
    if (delta == 0) return;
    // Fenwick update from 1-based slot item+1, adding the lowest set bit (i & -i) each step; item
    // 2 touches slots 3, 4, 8 and so on.
    for (size_t i = static_cast<size_t>(item) + 1; i < tree_.size(); i += i & (~i + 1)) tree_[i] += delta;
}

void SListViewItemLocatorFlex::Rebuild() {
    const size_t n = heights_.size();
    tree_.assign(n + 1, 0);
    for (size_t i = 1; i <= n; ++i) {
        // Linear build: each slot adds its own line, then passes its finished sum to its parent
        // i+lowbit. Children have smaller indices, so a slot is complete when the loop reaches it.
        tree_[i] += Line(static_cast<int>(i - 1));
        const size_t parent = i + (i & (~i + 1));
        if (parent <= n) tree_[parent] += tree_[i];
    }
}

int64_t SListViewItemLocatorFlex::Prefix(int count) const {
    int64_t sum = 0;
    // The count is clamped to the rows; the loop strips the lowest bit, so count 6 sums tree[6]
    // (rows 5 and 6) and tree[4] (rows 1 to 4).
    for (size_t i = static_cast<size_t>(std::clamp<int>(count, 0, static_cast<int>(heights_.size()))); i > 0;
         i -= i & (~i + 1))
        sum += tree_[i];
    return sum;
}

int SListViewItemLocatorFlex::GetTotalHeight() {
    // An empty list gives 0, not minus a divider.
    if (heights_.empty()) return 0;
    return static_cast<int>(
        std::min<int64_t>(Prefix(static_cast<int>(heights_.size())) - GetDividerSize(), INT32_MAX));
}

int SListViewItemLocatorFlex::Item2Position(int item) {
    // Prefix clamps the item, so a negative item gives 0 and item == count gives every line.
    return static_cast<int>(std::min<int64_t>(Prefix(item), INT32_MAX));
}

int SListViewItemLocatorFlex::Position2Item(int position) {
    const size_t n = heights_.size();
    if (n == 0) return -1;
    // Descend the tree: the most rows whose lines together stay at or below position.
    size_t idx = 0;
    int64_t rest = std::max(position, 0);
    size_t step = 1;
    while (step * 2 <= n) step *= 2;
    for (; step > 0; step /= 2) {
        if (idx + step <= n && tree_[idx + step] <= rest) {
            idx += step;
            rest -= tree_[idx];
        }
    }
    // A position at or past the total leaves idx at n; it is clamped to the last row.
    return static_cast<int>(std::min(idx, n - 1));
}

}  // namespace SOUI
