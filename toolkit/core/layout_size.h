// Layout sizes: a number with a unit ("px", "dp"; none means px) as layouts write them.
// The sign is kept apart from the value, so "-0" (the far edge itself in a position) differs from "0".
#pragma once

#include "toolkit/core/sstring.h"

namespace SOUI {

class SLayoutSize {
public:
    enum Unit { px = 0, dp = 1 };

    SLayoutSize() = default;
    SLayoutSize(float value, Unit u) : fSize(value < 0 ? -value : value), unit(u), minus(value < 0) {}

    // Parses "12", "12px", "-10dp", "-0", "1.5dp" (blanks around are allowed). Returns false and
    // leaves this unchanged for an empty text, a missing number or an unknown unit.
    bool Parse(const wchar_t* text);
    static bool Parse(const wchar_t* text, SLayoutSize& out) { return out.Parse(text); }

    float Value() const { return minus ? -fSize : fSize; }
    bool IsMinus() const { return minus; }
    bool IsZero() const { return fSize == 0.0f; }
    // Pixels at a scale in percent (100 = 96 dpi): dp values are multiplied by scale/100, rounded.
    int toPixelSize(int scale) const;
    SStringW toString() const;

    bool operator==(const SLayoutSize& o) const {
        return fSize == o.fSize && unit == o.unit && minus == o.minus;
    }

    float fSize = 0.0f;  // magnitude
    Unit unit = px;
    bool minus = false;
};

}  // namespace SOUI
