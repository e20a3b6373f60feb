/*
 * Turns the price edit's text into a PayPrice and gives the note for each refusal. ParsePayPrice
 * trims blanks and walks the characters: a non-digit ends it with kNotWhole, digits build the
 * value, and only after the last character does it pick too large, zero or a taken price.
 */
#include "page/pay_price.h"

#include <cwctype>

namespace {

// The digit's value, or -1 for any other character.
int DigitValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    // Full-width digits U+FF10 to U+FF19 count the same as ASCII ones, so "１２" gives 12.
    if (c >= L'\uFF10' && c <= L'\uFF19') return c - L'\uFF10';
    return -1;
}

bool IsBlank(wchar_t c) { return std::iswspace(static_cast<wint_t>(c)) != 0; }

}  // namespace

PayPrice ParsePayPrice(std::wstring_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    PayPrice price;
    if (text.empty()) return price;
    long long value = 0;
    bool tooLarge = false;
    for (const wchar_t c : text) {
        const int digit = DigitValue(c);
        if (digit < 0) {
            price.problem = PayPrice::Problem::kNotWhole;
            return price;
        }
        // Stops growing once too large; the rest of the text is still checked for other characters.
        if (!tooLarge) value = value * 10 + digit;
        // Before the flag is set, value is at most 999999999, so one more step reaches at most
        // 9999999999, far inside long long.
        tooLarge = tooLarge || value > kMaxPayPrice;
    }
    if (tooLarge) {
        price.problem = PayPrice::Problem::kTooLarge;
    } else if (value == 0) {
        price.problem = PayPrice::Problem::kNotAboveZero;
    } else {
        price.problem = PayPrice::Problem::kNone;
        price.langdou = static_cast<int>(value);
    }
    return price;
}

std::wstring_view PayPriceNote(PayPrice::Problem problem) {
    switch (problem) {
        case PayPrice::Problem::kNotWhole:
            return L"需为整数朗豆（100朗豆=1元）";
        case PayPrice::Problem::kNotAboveZero:
            return L"需大于0朗豆";
        case PayPrice::Problem::kTooLarge:
            return L"最多999999999朗豆";
        case PayPrice::Problem::kNone:
        case PayPrice::Problem::kEmpty:
            break;
    }
    return {};
}
