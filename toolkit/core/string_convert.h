// Text conversions between wide strings (UTF-32 wchar_t here) and narrow ones.
// The "system ANSI code page" is UTF-8 on this platform, so CP_ACP and CP_UTF8 convert alike.
// Invalid input never fails: a malformed UTF-8 sequence or a lone surrogate becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

#include "platform/win32_types.h"
#include "toolkit/core/sstring.h"

namespace SOUI {

namespace detail {
std::wstring Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::wstring_view wide);
}  // namespace detail

// The code page argument is accepted for the program's calls; every code page is UTF-8 here.
SStringA S_CW2A(const SStringW& s, unsigned codePage = CP_ACP);
SStringW S_CA2W(const SStringA& s, unsigned codePage = CP_ACP);
inline SStringA S_CT2A(const SStringT& s, unsigned codePage = CP_ACP) { return S_CW2A(s, codePage); }
inline SStringT S_CA2T(const SStringA& s, unsigned codePage = CP_ACP) { return S_CA2W(s, codePage); }
inline SStringW S_CT2W(const SStringT& s) { return s; }
inline SStringT S_CW2T(const SStringW& s) { return s; }

}  // namespace SOUI
