// The password "自动生成密码" puts into both password edits. Any thread.
#pragma once

#include <string>

inline constexpr int kAutoPasswordLength = 18;
inline constexpr const wchar_t* kAutoPasswordAlphabet =
    L"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// kAutoPasswordLength characters of kAutoPasswordAlphabet, each drawn uniformly from a
// cryptographic source, so two passwords made in the same second differ.
std::wstring MakeAutoPassword();
