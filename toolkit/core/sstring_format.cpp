// The string formatter with Windows printf rules.
//
// glibc's wide printf reads "%s" as a narrow string; the program's formats ("CmdLine:%s", "%d页") are
// written for Windows, where "%s" in a wide format is a wide string. So conversions are parsed here:
// strings and characters are written by this code (with width, precision and '-'), numbers are handed
// to snprintf one conversion at a time and widened (their output is plain ASCII).
#include <cstdio>
#include <string>

#include "toolkit/core/sstring.h"
#include "toolkit/core/string_convert.h"

namespace SOUI::detail {
namespace {

// Parsed length modifiers. kWide comes from the Windows 'w' modifier and, for %s and %c, forces a
// wide argument.
enum class Size {
    kNone,
    kChar,
    kShort,
    kLong,
    kLongLong,
    kLongDouble,
    kSizeT,
    kIntMax,
    kPtrDiff,
    kWide,
    kNarrow
};

// flags keeps '+', ' ', '#' and '0' in order so AppendNumber can rebuild the conversion. '-' is
// kept apart because string padding needs it too. -1 means no width or precision was given.
struct Spec {
    std::string flags;
    int width = -1;
    int precision = -1;
    bool leftAlign = false;
    Size size = Size::kNone;
    char conv = 0;
};

// Precision caps the characters taken and width pads with spaces; the '0' flag has no effect here.
// For "%-5.2s" with "abc" the output is "ab" and three spaces.
template <class T>
void AppendPadded(std::basic_string<T>& out, const T* text, size_t len, const Spec& spec) {
    if (spec.precision >= 0 && static_cast<size_t>(spec.precision) < len)
        len = static_cast<size_t>(spec.precision);
    const size_t pad = (spec.width > 0 && static_cast<size_t>(spec.width) > len) ? spec.width - len : 0;
    if (!spec.leftAlign) out.append(pad, T(' '));
    out.append(text, len);
    if (spec.leftAlign) out.append(pad, T(' '));
}

// Writes a wide or narrow string argument in the output's width.
void AppendWideArg(std::basic_string<wchar_t>& out, const wchar_t* s, const Spec& spec) {
    // A null string argument prints "(null)" rather than being read.
    if (!s) s = L"(null)";
    AppendPadded(out, s, std::wcslen(s), spec);
}
// Converting first to UTF-8 means width and precision count bytes, not characters.
void AppendWideArg(std::basic_string<char>& out, const wchar_t* s, const Spec& spec) {
    std::string u = s ? WideToUtf8(s) : std::string("(null)");
    AppendPadded(out, u.data(), u.size(), spec);
}
// The UTF-8 argument is decoded first, so width and precision count wide units.
void AppendNarrowArg(std::basic_string<wchar_t>& out, const char* s, const Spec& spec) {
    std::wstring w = s ? Utf8ToWide(s) : std::wstring(L"(null)");
    AppendPadded(out, w.data(), w.size(), spec);
}
void AppendNarrowArg(std::basic_string<char>& out, const char* s, const Spec& spec) {
    if (!s) s = "(null)";
    AppendPadded(out, s, std::strlen(s), spec);
}

// The cast to unsigned char stops bytes above 0x7F from being sign-extended when widened.
template <class T>
void AppendAscii(std::basic_string<T>& out, const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i) out.push_back(static_cast<T>(static_cast<unsigned char>(s[i])));
}

// Formats one numeric argument through snprintf.
template <class T, class V>
void AppendNumber(std::basic_string<T>& out, const Spec& spec, const char* lengthMod, V value) {
    // Rebuilds one conversion: flags "0", width 5 and conv 'd' give "%05d", and '-' goes after the
    // other flags.
    std::string f = "%" + spec.flags + (spec.leftAlign ? "-" : "");
    if (spec.width >= 0) f += std::to_string(spec.width);
    if (spec.precision >= 0) f += "." + std::to_string(spec.precision);
    f += lengthMod;
    f += spec.conv;
    // snprintf returns the full length it needs, so output of 128 characters or more is formatted
    // again into an exact-size buffer. A negative result drops the conversion.
    char small[128];
    int n = std::snprintf(small, sizeof small, f.c_str(), value);
    if (n < 0) return;
    if (static_cast<size_t>(n) < sizeof small) {
        AppendAscii(out, small, static_cast<size_t>(n));
        return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), f.c_str(), value);
    AppendAscii(out, big.data(), static_cast<size_t>(n));
}

// Digits keep being consumed, but adding stops once the value reaches 100000, so a huge width
// cannot overflow. "1234567" reads as 123456.
template <class T>
int ReadNumber(const T*& p) {
    long v = 0;
    while (*p >= T('0') && *p <= T('9')) {
        if (v < 100000) v = v * 10 + (*p - T('0'));
        ++p;
    }
    return static_cast<int>(v);
}

// Also takes the Windows modifiers: "I64" as long long, "I32" as none, and a lone 'I' as size_t.
template <class T>
Size ReadSize(const T*& p) {
    switch (*p) {
        case T('h'):
            ++p;
            if (*p == T('h')) {
                ++p;
                return Size::kChar;
            }
            return Size::kShort;
        case T('l'):
            ++p;
            if (*p == T('l')) {
                ++p;
                return Size::kLongLong;
            }
            return Size::kLong;
        case T('w'):
            ++p;
            return Size::kWide;
        case T('L'):
            ++p;
            return Size::kLongDouble;
        case T('z'):
            ++p;
            return Size::kSizeT;
        case T('j'):
            ++p;
            return Size::kIntMax;
        case T('t'):
            ++p;
            return Size::kPtrDiff;
        case T('I'):
            if (p[1] == T('6') && p[2] == T('4')) {
                p += 3;
                return Size::kLongLong;
            }
            if (p[1] == T('3') && p[2] == T('2')) {
                p += 3;
                return Size::kNone;
            }
            ++p;
            return Size::kSizeT;
        default:
            return Size::kNone;
    }
}

// Each argument is read at the type its modifier implies. short and char arrive promoted to int
// and are printed with "h" or "hh", so snprintf narrows them. size_t and ptrdiff_t are widened to
// long long and printed with "ll".
template <class T>
void AppendInteger(std::basic_string<T>& out, const Spec& spec, va_list& args) {
    const bool isSigned = spec.conv == 'd' || spec.conv == 'i';
    switch (spec.size) {
        case Size::kLongLong:
        case Size::kIntMax:
            if (isSigned)
                AppendNumber(out, spec, "ll", va_arg(args, long long));
            else
                AppendNumber(out, spec, "ll", va_arg(args, unsigned long long));
            break;
        case Size::kLong:
            if (isSigned)
                AppendNumber(out, spec, "l", va_arg(args, long));
            else
                AppendNumber(out, spec, "l", va_arg(args, unsigned long));
            break;
        case Size::kSizeT:
        case Size::kPtrDiff:
            if (isSigned)
                AppendNumber(out, spec, "ll", static_cast<long long>(va_arg(args, std::ptrdiff_t)));
            else
                AppendNumber(out, spec, "ll", static_cast<unsigned long long>(va_arg(args, size_t)));
            break;
        case Size::kShort:
            AppendNumber(out, spec, "h", va_arg(args, int));
            break;
        case Size::kChar:
            AppendNumber(out, spec, "hh", va_arg(args, int));
            break;
        default:
            if (isSigned)
                AppendNumber(out, spec, "", va_arg(args, int));
            else
                AppendNumber(out, spec, "", va_arg(args, unsigned int));
            break;
    }
}

template <class T>
constexpr bool kWideOutput = sizeof(T) == sizeof(wchar_t);

template <class T>
void AppendConversion(std::basic_string<T>& out, const Spec& spec, va_list& args) {
    switch (spec.conv) {
        case 'd':
        case 'i':
        case 'u':
        case 'o':
        case 'x':
        case 'X':
            AppendInteger(out, spec, args);
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            if (spec.size == Size::kLongDouble)
                AppendNumber(out, spec, "L", va_arg(args, long double));
            else
                AppendNumber(out, spec, "", va_arg(args, double));
            break;
        case 'p':
            AppendNumber(out, spec, "", va_arg(args, void*));
            break;
        case 's':
        case 'S': {
            // 's' is the output's own width, 'S' the other one; h/l/w force narrow/wide.
            bool wide = (spec.conv == 's') == kWideOutput<T>;
            if (spec.size == Size::kShort) wide = false;
            if (spec.size == Size::kLong || spec.size == Size::kWide) wide = true;
            if (wide)
                AppendWideArg(out, va_arg(args, const wchar_t*), spec);
            else
                AppendNarrowArg(out, va_arg(args, const char*), spec);
            break;
        }
        case 'c':
        case 'C': {
            // The character arrives promoted to int whatever its width, then becomes a
            // one-character string so it pads like %s.
            bool wide = (spec.conv == 'c') == kWideOutput<T>;
            if (spec.size == Size::kShort) wide = false;
            if (spec.size == Size::kLong || spec.size == Size::kWide) wide = true;
            const int v = va_arg(args, int);
            if (wide) {
                const wchar_t s[2] = {static_cast<wchar_t>(v), 0};
                AppendWideArg(out, s, spec);
            } else {
                const char s[2] = {static_cast<char>(v), 0};
                AppendNarrowArg(out, s, spec);
            }
            break;
        }
        case 'n':
            // Writing through a pointer taken from the argument list is never wanted: the argument is
            // consumed and nothing is written.
            (void)va_arg(args, void*);
            break;
        default:
            break;
    }
}

}  // namespace

template <class T>
void FormatAppendV(std::basic_string<T>& out, const T* format, va_list argsIn) {
    // A null format appends nothing.
    if (!format) return;
    va_list args;
    // Works on a copy, so the caller's va_list can still be used and ended by the caller.
    va_copy(args, argsIn);
    for (const T* p = format; *p;) {
        if (*p != T('%')) {
            out.push_back(*p++);
            continue;
        }
        const T* start = p++;
        // "%%" writes one percent sign.
        if (*p == T('%')) {
            out.push_back(T('%'));
            ++p;
            continue;
        }
        Spec spec;
        for (;; ++p) {
            if (*p == T('-'))
                spec.leftAlign = true;
            else if (*p == T('+') || *p == T(' ') || *p == T('#') || *p == T('0'))
                spec.flags.push_back(static_cast<char>(*p));
            else
                break;
        }
        // A width from '*' is read from the arguments; a negative one means left alignment at its
        // absolute value.
        if (*p == T('*')) {
            ++p;
            spec.width = va_arg(args, int);
            if (spec.width < 0) {
                spec.leftAlign = true;
                spec.width = -spec.width;
            }
        } else if (*p >= T('0') && *p <= T('9')) {
            spec.width = ReadNumber(p);
        }
        if (*p == T('.')) {
            ++p;
            if (*p == T('*')) {
                ++p;
                spec.precision = va_arg(args, int);
                // A negative precision from '*' counts as none given.
                if (spec.precision < 0) spec.precision = -1;
            } else {
                spec.precision = ReadNumber(p);
            }
        }
        spec.size = ReadSize(p);
        const T c = *p;
        // c > 0 matters because strchr also finds the string's own terminator. An unknown letter
        // is not consumed: "%q" copies "%" here and then 'q' as plain text.
        if (c > 0 && c < 128 && std::strchr("diuoxXeEfFgGaApsScCn", static_cast<char>(c))) {
            spec.conv = static_cast<char>(c);
            ++p;
            AppendConversion(out, spec, args);
        } else {
            // Unknown conversion: keep the text as written.
            out.append(start, static_cast<size_t>(p - start));
        }
    }
    va_end(args);
}

// The two instantiations supply the definitions that sstring.h only declares.
template void FormatAppendV<char>(std::basic_string<char>&, const char*, va_list);
template void FormatAppendV<wchar_t>(std::basic_string<wchar_t>&, const wchar_t*, va_list);

}  // namespace SOUI::detail
