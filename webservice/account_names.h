// Account names as the service compares them: one key per name however it is typed.
//
// The key is the name trimmed of white space, in NFKC and case-folded, so "Alice", "ALICE", "Ａｌｉｃｅ" and
// the composed or decomposed forms of an accented name are one account. Names that could pass for another are
// refused outright: invisible characters (zero-width, joiners, direction marks, variation selectors,
// controls) and letters of scripts that are confusable when mixed (Latin with Cyrillic or Greek, say; Latin
// with the Chinese, Japanese and Korean scripts is fine). The look-alike skeleton of a name (its confusable
// skeleton as typed, case-folded, taken twice) lets the store refuse a name that looks like an existing one
// in any mix of capitals ("AIice" with a capital I beside "alice", "b0b" beside "bob") or is a whole-script
// copy of it.
#pragma once

#include <string>
#include <string_view>

namespace vemra::webservice {

struct AccountName {
    std::string shown;     // trimmed, as typed
    std::string key;       // what logins match
    std::string skeleton;  // equal for names that look alike
};

// False with a message for the user when the name cannot be an account's.
bool ReadAccountName(std::string_view text, AccountName* out, std::string* error);

// The key a login name is looked up by; "" when it cannot be any account's name.
std::string AccountKeyOf(std::string_view text);

}  // namespace vemra::webservice
