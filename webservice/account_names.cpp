/*
 * Turns a typed account name into three forms with ICU: the trimmed text as shown, a key folded
 * with NFKC case folding, and a look-alike form for names that differ only in confusable
 * characters. Fold does the trimming, the refusal of invisible characters and the folding for both
 * ReadAccountName and AccountKeyOf, so a key from AccountKeyOf matches the key stored for the same
 * text. ReadAccountName adds a spoof check on the key, refusing mixed scripts, mixed digit sets
 * and invisible marks, then derives the look-alike form from the shown text. Each thread opens its
 * own spoof checker once.
 */
#include "account_names.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/uspoof.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <memory>
#include <vector>

namespace vemra::webservice {

namespace {

std::u16string ToUtf16(std::string_view text, bool* ok) {
    // Each UTF-8 byte yields at most one UTF-16 unit, so the size plus one holds any result;
    // invalid UTF-8 sets ok to false and gives an empty string.
    std::u16string out(text.size() + 1, u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &length,
                  text.data(), static_cast<int32_t>(text.size()), &status);
    *ok = U_SUCCESS(status);
    out.resize(*ok ? static_cast<std::size_t>(length) : 0);
    return out;
}

std::string ToUtf8(const std::u16string& text) {
    // A UTF-16 unit needs at most three UTF-8 bytes (a surrogate pair needs four for its two
    // units); on failure the result is empty, with no other signal.
    std::string out(text.size() * 3 + 1, '\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &length,
                reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()), &status);
    out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
    return out;
}

// Whether a code point has no place in a name: invisible, a control or a format character, unassigned.
bool Invisible(UChar32 c) {
    // Default-ignorable points are refused whatever their category, so a filler drawn as a letter
    // is caught too.
    if (u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) return true;
    switch (u_charType(c)) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_UNASSIGNED:
        case U_PRIVATE_USE_CHAR:
        case U_SURROGATE:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
            return true;
        default:
            return false;
    }
}

struct SpoofCloser {
    void operator()(USpoofChecker* s) const { uspoof_close(s); }
};

// One checker per thread: a checker is not safe to share while it checks.
USpoofChecker* Checker() {
    // Built once per thread; if opening or configuring fails, the null pointer is kept, and every
    // later call on that thread also gets null.
    thread_local std::unique_ptr<USpoofChecker, SpoofCloser> checker = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<USpoofChecker, SpoofCloser> c(uspoof_open(&status));
        if (U_FAILURE(status)) return std::unique_ptr<USpoofChecker, SpoofCloser>();
        uspoof_setChecks(c.get(), USPOOF_RESTRICTION_LEVEL | USPOOF_MIXED_NUMBERS | USPOOF_INVISIBLE,
                         &status);
        uspoof_setRestrictionLevel(c.get(), USPOOF_HIGHLY_RESTRICTIVE);
        if (U_FAILURE(status)) return std::unique_ptr<USpoofChecker, SpoofCloser>();
        return c;
    }();
    return checker.get();
}

// Trims, refuses invisible characters and folds; false when the text is no name.
bool Fold(std::string_view text, std::string* shown, std::u16string* key) {
    bool ok = false;
    std::u16string wide = ToUtf16(text, &ok);
    if (!ok) return false;
    // Trimming tests both ICU whitespace predicates; spaces inside the name are kept and pass the
    // invisible check.
    std::size_t begin = 0, end = wide.size();
    auto at = [&](std::size_t i) {
        UChar32 c;
        U16_GET(wide.data(), 0, i, wide.size(), c);
        return c;
    };
    while (begin < end && (u_isUWhiteSpace(at(begin)) || u_isspace(at(begin)))) ++begin;
    while (end > begin && (u_isUWhiteSpace(at(end - 1)) || u_isspace(at(end - 1)))) --end;
    wide = wide.substr(begin, end - begin);
    if (wide.empty()) return false;
    for (std::size_t i = 0; i < wide.size();) {
        UChar32 c;
        U16_NEXT(wide.data(), i, wide.size(), c);
        if (Invisible(c)) return false;
    }
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfkcCf = unorm2_getNFKCCasefoldInstance(&status);
    if (U_FAILURE(status)) return false;
    // A result longer than this buffer ends with an overflow status, and the name is refused.
    std::u16string folded(wide.size() * 4 + 16, u'\0');
    int32_t length = unorm2_normalize(
        nfkcCf, reinterpret_cast<const UChar*>(wide.data()), static_cast<int32_t>(wide.size()),
        reinterpret_cast<UChar*>(folded.data()), static_cast<int32_t>(folded.size()), &status);
    if (U_FAILURE(status) || length <= 0) return false;
    folded.resize(static_cast<std::size_t>(length));
    *shown = ToUtf8(wide);
    *key = std::move(folded);
    // Example: "  Ｂｏｂ  " in full-width letters gives shown "Ｂｏｂ" and key "bob".
    return true;
}

std::u16string Skeleton(USpoofChecker* checker, const std::u16string& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::u16string out(text.size() * 4 + 16, u'\0');
    int32_t length = uspoof_getSkeleton(
        checker, 0, reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
        reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &status);
    // Skeleton type 0; any failure, an overflow included, returns an empty form.
    if (U_FAILURE(status)) return {};
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::u16string CaseFold(const std::u16string& text) {
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfkcCf = unorm2_getNFKCCasefoldInstance(&status);
    if (U_FAILURE(status)) return {};
    std::u16string out(text.size() * 4 + 16, u'\0');
    int32_t length = unorm2_normalize(nfkcCf, reinterpret_cast<const UChar*>(text.data()),
                                      static_cast<int32_t>(text.size()), reinterpret_cast<UChar*>(out.data()),
                                      static_cast<int32_t>(out.size()), &status);
    if (U_FAILURE(status)) return {};
    out.resize(static_cast<std::size_t>(length));
    return out;
}

// The form two names share when they look alike in any mix of capitals: the confusable skeleton of the name
// as typed, case-folded, and the same again. The skeleton comes first, as folding alone loses what the
// capitals look like: "AIice" (a capital I) folds to "aiice", yet looks like "Alice"; its skeleton is
// "Alice", which folds to "alice". Digits that pass for letters ("b0b") meet them the same way.
std::u16string LookAlikeForm(USpoofChecker* checker, const std::u16string& shown) {
    std::u16string form = CaseFold(Skeleton(checker, shown));
    // An empty first round, which marks a failure, is passed on rather than folded again.
    return form.empty() ? form : CaseFold(Skeleton(checker, form));
}

}  // namespace

bool ReadAccountName(std::string_view text, AccountName* out, std::string* error) {
    std::u16string key;
    // out->shown is written here and stays set even when a later check refuses the name.
    if (!Fold(text, &out->shown, &key)) {
        *error = "the account name is empty or holds invisible characters";
        return false;
    }
    USpoofChecker* checker = Checker();
    if (!checker) {
        *error = "account names cannot be checked";
        return false;
    }
    UErrorCode status = U_ZERO_ERROR;
    // The check runs on the folded key; a nonzero result means one of the enabled checks failed,
    // and the name is refused.
    int32_t result = uspoof_check2(checker, reinterpret_cast<const UChar*>(key.data()),
                                   static_cast<int32_t>(key.size()), nullptr, &status);
    if (U_FAILURE(status) || result != 0) {
        *error = "the account name mixes scripts that look alike";
        return false;
    }
    bool ok = false;
    // Built from the shown text rather than the key, as the order in LookAlikeForm requires.
    std::u16string skeleton = LookAlikeForm(checker, ToUtf16(out->shown, &ok));
    if (!ok || skeleton.empty()) {
        *error = "account names cannot be checked";
        return false;
    }
    out->key = ToUtf8(key);
    out->skeleton = ToUtf8(skeleton);
    // A folded key that converts to empty UTF-8 refuses the name without setting an error.
    return !out->key.empty();
}

std::string AccountKeyOf(std::string_view text) {
    std::string shown;
    std::u16string key;
    // Any name that Fold refuses gives an empty key.
    return Fold(text, &shown, &key) ? ToUtf8(key) : std::string();
}

}  // namespace vemra::webservice
