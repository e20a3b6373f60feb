// The paid document's price as the author types it into the paid page's price edit. A price is a
// whole number of 朗豆 (100 to the yuan), the unit the service stores and charges, so the text is
// taken exactly or not at all: nothing is dropped or rounded to make it fit. Plain functions on
// values; callable from any thread.
#pragma once

#include <string_view>

// The highest price the edit can hold (nine digits).
inline constexpr int kMaxPayPrice = 999999999;

struct PayPrice {
    enum class Problem {
        kNone,          // langdou holds the price
        kEmpty,         // nothing but blanks
        kNotWhole,      // anything but digits: a decimal point, a sign, a separator, a letter
        kNotAboveZero,  // 0 (in any number of zeros)
        kTooLarge,      // above kMaxPayPrice
    };
    Problem problem = Problem::kEmpty;
    int langdou = 0;  // the price when problem is kNone, else 0

    bool ok() const { return problem == Problem::kNone; }
};

// Reads the edit's text: blanks at both ends are ignored; the rest must be decimal digits (ASCII or
// full-width, as an input method in full-width mode gives them), leading zeros allowed, and make a
// number from 1 to kMaxPayPrice.
PayPrice ParsePayPrice(std::wstring_view text);

// The note beside the edit when its nine characters refused what was typed or pasted.
inline constexpr std::wstring_view kPayPriceLimitNote = L"最多9位数字（999999999朗豆）";

// The note shown beside the edit for a price that cannot be taken, saying what the edit accepts;
// empty when there is nothing to say (a price taken, or nothing typed yet).
std::wstring_view PayPriceNote(PayPrice::Problem problem);
