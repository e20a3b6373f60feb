// SEditEx ("editex"): an edit that filters every character its path delivers (typed, committed
// by an input method, pasted): Tab only with "wantTab" or Ctrl held, line breaks only with
// "wantReturn" or Ctrl held, and in a "number" edit the ASCII digits 0-9 alone. What passes goes
// on to the edit's own rules (a single-line edit still holds no line break).
#pragma once

#include "toolkit/ui/edit.h"

namespace SOUI {

class SEditEx : public SEdit {
    SOUI_CLASS_NAME(SEditEx, L"editex")
public:
    // Whether ch goes on to the edit; ctrlDown: Ctrl is held while it arrives.
    bool PassesFilter(UINT ch, bool ctrlDown) const;
    BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
};

}  // namespace SOUI
