/*
 * Routes the toolkit's UTF-8 and wide conversions to the platform text functions, and wraps them
 * for SStringA and SStringW by passing each string's stored length rather than scanning for a
 * terminator.
 */
#include "toolkit/core/string_convert.h"

#include "platform/text.h"

namespace SOUI {
namespace detail {

std::wstring Utf8ToWide(std::string_view utf8) { return platform::Utf8ToWide(utf8); }

std::string WideToUtf8(std::wstring_view wide) { return platform::WideToUtf8(wide); }

}  // namespace detail

SStringA S_CW2A(const SStringW& s, unsigned) {
    return SStringA(detail::WideToUtf8(std::wstring_view(s.c_str(), static_cast<size_t>(s.GetLength()))));
}

SStringW S_CA2W(const SStringA& s, unsigned) {
    return SStringW(detail::Utf8ToWide(std::string_view(s.c_str(), static_cast<size_t>(s.GetLength()))));
}

}  // namespace SOUI
