/*
 * Builds the automatic password by drawing each of kAutoPasswordLength characters from
 * kAutoPasswordAlphabet through platform::RandomBelow.
 */
#include "page/auto_password.h"

#include <cwchar>

#include "platform/crypto.h"

std::wstring MakeAutoPassword() {
    const auto alphabetSize = static_cast<std::uint32_t>(std::wcslen(kAutoPasswordAlphabet));
    std::wstring password;
    for (int i = 0; i < kAutoPasswordLength; ++i)
        password += kAutoPasswordAlphabet[platform::RandomBelow(alphabetSize)];
    return password;
}
