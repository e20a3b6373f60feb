// Reference-counted, copy-on-write strings of the toolkit: SStringW (wide), SStringA (narrow).
//
// A string is one pointer wide: it points at the characters of a shared buffer whose header (an
// atomic reference count, the length and the capacity) sits just before them. Copies share the
// buffer; the first change made through a copy that is not the only owner clones it first. So a
// string may be copied freely across threads (records, closures); one string object itself must not
// be changed by two threads at once, as with any value type.
//
// Format follows the Windows printf rules on both widths: in a wide format "%s" takes a wide string
// and "%S" a narrow (UTF-8) one; in a narrow format it is the other way round. See sstring_format.cpp.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <functional>
#include <new>
#include <string>
#include <string_view>

#include "platform/win32_types.h"

namespace SOUI {

namespace detail {

// Sits directly before the characters in the single block NewBuffer allocates. Capacity counts
// characters without the terminator, so the block holds capacity + 1 of them; the string keeps
// length within capacity and writes a 0 at data_[length].
struct StringHeader {
    std::atomic<long> refs;  // < 0 marks the shared empty buffer, never freed
    int length;
    int capacity;
};

// Character traits the string needs beyond std::char_traits.
template <class T>
struct StrTraits;

template <>
struct StrTraits<char> {
    // A null pointer counts as length 0, so constructing from, assigning or comparing with null
    // behaves like the empty string.
    static int Length(const char* s) { return s ? static_cast<int>(std::strlen(s)) : 0; }
    // Only ASCII letters change. Bytes of UTF-8 multibyte sequences (0x80 and up) pass through
    // untouched, so lowering or uppercasing never breaks the encoding.
    static char ToLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
    static char ToUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
    // The range '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage return.
    static bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
};

template <>
struct StrTraits<wchar_t> {
    static int Length(const wchar_t* s) { return s ? static_cast<int>(std::wcslen(s)) : 0; }
    // towlower and towupper follow the current C locale, so results for non-ASCII letters depend
    // on it.
    static wchar_t ToLower(wchar_t c) { return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c))); }
    static wchar_t ToUpper(wchar_t c) { return static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c))); }
    static bool IsSpace(wchar_t c) { return std::iswspace(static_cast<wint_t>(c)) != 0; }
};

// Appends the formatted text to out (Windows printf rules); defined for char and wchar_t.
template <class T>
void FormatAppendV(std::basic_string<T>& out, const T* format, va_list args);

}  // namespace detail

// The whole state is data_. It points either at the shared empty buffer or at a counted buffer.
// Every method that writes first calls CopyBeforeWrite, Reserve or AllocFresh, so a buffer with
// more than one owner is cloned before anything in it changes.
template <class T>
class TStringT {
public:
    using XCHAR = T;
    using Traits = detail::StrTraits<T>;

    // Allocates nothing; it points at the static empty buffer, whose count is never touched.
    TStringT() noexcept : data_(EmptyData()) {}
    TStringT(const T* s) : TStringT(s, Traits::Length(s)) {}  // NOLINT: implicit like the Windows type
    TStringT(const T* s, int len) : data_(EmptyData()) { Assign(s, len); }
    // Being explicit, a lone character does not turn into a string implicitly. repeat <= 0 gives
    // the empty string; TStringT('-', 3) gives "---".
    explicit TStringT(T ch, int repeat = 1) : data_(EmptyData()) {
        if (repeat > 0) {
            AllocFresh(repeat);
            std::fill(data_, data_ + repeat, ch);
            SetLength(repeat);
        }
    }
    TStringT(const std::basic_string<T>& s) : TStringT(s.data(), static_cast<int>(s.size())) {}  // NOLINT
    TStringT(std::basic_string_view<T> s) : TStringT(s.data(), static_cast<int>(s.size())) {}    // NOLINT
    // The copy shares the buffer and only raises its count, so copying costs no allocation.
    TStringT(const TStringT& o) noexcept : data_(o.data_) { AddRefData(); }
    // The source is left on the empty buffer, so its destructor releases nothing.
    TStringT(TStringT&& o) noexcept : data_(o.data_) { o.data_ = EmptyData(); }
    ~TStringT() { ReleaseData(data_); }

    // Skips strings that already share the buffer, including self-assignment. Otherwise it takes a
    // reference on the new buffer before dropping the old one.
    TStringT& operator=(const TStringT& o) noexcept {
        if (data_ != o.data_) {
            T* old = data_;
            data_ = o.data_;
            AddRefData();
            ReleaseData(old);
        }
        return *this;
    }
    // The self check matters: without it the buffer would be released and then kept as data_.
    TStringT& operator=(TStringT&& o) noexcept {
        if (this != &o) {
            ReleaseData(data_);
            data_ = o.data_;
            o.data_ = EmptyData();
        }
        return *this;
    }
    TStringT& operator=(const T* s) { return Assign(s, Traits::Length(s)); }
    TStringT& operator=(T ch) { return Assign(&ch, 1); }
    TStringT& operator=(const std::basic_string<T>& s) {
        return Assign(s.data(), static_cast<int>(s.size()));
    }

    // Sets the content to len characters from s (s may point into this string).
    TStringT& Assign(const T* s, int len) {
        // A null source or len <= 0 empties the string instead of allocating.
        if (!s || len <= 0) {
            Empty();
            return *this;
        }
        // The text is copied into a fresh string before the old buffer is released. That is what
        // lets s point into this string: for "hello".Assign(c_str() + 1, 3) the source is still
        // alive during memcpy, and the result is "ell".
        TStringT tmp;
        tmp.AllocFresh(len);
        std::memcpy(tmp.data_, s, sizeof(T) * static_cast<size_t>(len));
        tmp.SetLength(len);
        *this = std::move(tmp);
        return *this;
    }

    // Access.
    int GetLength() const noexcept { return Header()->length; }
    bool IsEmpty() const noexcept { return GetLength() == 0; }
    // Drops any capacity too; the next write allocates anew.
    void Empty() noexcept {
        ReleaseData(data_);
        data_ = EmptyData();
    }
    const T* c_str() const noexcept { return data_; }
    // Lets a string go straight to C APIs. The pointer can move on the next change made through
    // this object, because a write may reallocate.
    operator const T*() const noexcept { return data_; }  // NOLINT
    std::basic_string<T> ToStd() const {
        return std::basic_string<T>(data_, static_cast<size_t>(GetLength()));
    }
    // Out of range gives 0 rather than reading past the buffer.
    T GetAt(int i) const noexcept { return (i >= 0 && i < GetLength()) ? data_[i] : T(0); }
    T operator[](int i) const noexcept { return GetAt(i); }
    // Out-of-range indexes are ignored. A shared buffer is cloned before the write, so copies keep
    // the old character.
    void SetAt(int i, T ch) {
        if (i < 0 || i >= GetLength()) return;
        CopyBeforeWrite();
        data_[i] = ch;
    }

    // Comparison.
    int Compare(const T* s) const noexcept {
        return CompareRange(data_, GetLength(), s, Traits::Length(s), false);
    }
    // Code units are compared as unsigned values, then lengths decide. So "ab" < "abc", and in
    // narrow strings bytes of 0x80 and up sort after ASCII.
    int Compare(const TStringT& s) const noexcept {
        return CompareRange(data_, GetLength(), s.data_, s.GetLength(), false);
    }
    // Each pair of characters is lowered through Traits before comparing, so narrow strings fold
    // only ASCII letters.
    int CompareNoCase(const T* s) const noexcept {
        return CompareRange(data_, GetLength(), s, Traits::Length(s), true);
    }
    int CompareNoCase(const TStringT& s) const noexcept {
        return CompareRange(data_, GetLength(), s.data_, s.GetLength(), true);
    }
    friend bool operator==(const TStringT& a, const TStringT& b) noexcept { return a.Compare(b) == 0; }
    friend bool operator==(const TStringT& a, const T* b) noexcept { return a.Compare(b) == 0; }
    friend bool operator==(const T* a, const TStringT& b) noexcept { return b.Compare(a) == 0; }
    friend bool operator!=(const TStringT& a, const TStringT& b) noexcept { return a.Compare(b) != 0; }
    friend bool operator!=(const TStringT& a, const T* b) noexcept { return a.Compare(b) != 0; }
    friend bool operator!=(const T* a, const TStringT& b) noexcept { return b.Compare(a) != 0; }
    friend bool operator<(const TStringT& a, const TStringT& b) noexcept { return a.Compare(b) < 0; }
    friend bool operator>(const TStringT& a, const TStringT& b) noexcept { return a.Compare(b) > 0; }
    friend bool operator<=(const TStringT& a, const TStringT& b) noexcept { return a.Compare(b) <= 0; }
    friend bool operator>=(const TStringT& a, const TStringT& b) noexcept { return a.Compare(b) >= 0; }

    // Concatenation.
    TStringT& Append(const T* s, int len) {
        // Appending null or len <= 0 leaves the string and its sharing unchanged.
        if (!s || len <= 0) return *this;
        const int old = GetLength();
        // Reserve may free or move the buffer that s points into, so such a source is copied
        // first. s.Append(s) turns "ab" into "abab". The check also accepts the terminator's
        // address.
        if (IsInside(s)) {  // appending (part of) itself: copy first
            TStringT tmp(s, len);
            return Append(tmp.data_, len);
        }
        // Clones a shared buffer. A sole owner grows by at least half its capacity, so repeated
        // appends reallocate only now and then.
        Reserve(old + len);
        std::memcpy(data_ + old, s, sizeof(T) * static_cast<size_t>(len));
        SetLength(old + len);
        return *this;
    }
    TStringT& Append(const T* s) { return Append(s, Traits::Length(s)); }
    TStringT& Append(const TStringT& s) { return Append(s.data_, s.GetLength()); }
    TStringT& AppendChar(T ch) { return Append(&ch, 1); }
    TStringT& operator+=(const TStringT& s) { return Append(s); }
    TStringT& operator+=(const T* s) { return Append(s); }
    TStringT& operator+=(T ch) { return AppendChar(ch); }
    friend TStringT operator+(const TStringT& a, const TStringT& b) { return TStringT(a).Append(b); }
    friend TStringT operator+(const TStringT& a, const T* b) { return TStringT(a).Append(b); }
    friend TStringT operator+(const T* a, const TStringT& b) { return TStringT(a).Append(b); }
    friend TStringT operator+(const TStringT& a, T b) { return TStringT(a).AppendChar(b); }
    friend TStringT operator+(T a, const TStringT& b) { return TStringT(a).Append(b); }

    // Editing. Indexes are clamped to the string like the Windows type does; all return the new length.
    int Insert(int index, const T* s) {
        // Builds a new buffer holding prefix, inserted text and suffix, so s may point into this
        // string. The index is clamped, so -5 prepends and 99 appends; "abc".Insert(1, "XY") gives
        // "aXYbc".
        const int len = Traits::Length(s);
        if (len == 0) return GetLength();
        index = std::clamp(index, 0, GetLength());
        TStringT out;
        out.AllocFresh(GetLength() + len);
        std::memcpy(out.data_, data_, sizeof(T) * static_cast<size_t>(index));
        std::memcpy(out.data_ + index, s, sizeof(T) * static_cast<size_t>(len));
        std::memcpy(out.data_ + index + len, data_ + index,
                    sizeof(T) * static_cast<size_t>(GetLength() - index));
        out.SetLength(GetLength() + len);
        *this = std::move(out);
        return GetLength();
    }
    // A zero character inserts nothing, since it would cut the C string short.
    int Insert(int index, T ch) {
        const T s[2] = {ch, T(0)};
        return ch ? Insert(index, s) : GetLength();
    }
    // A negative index counts as 0 and count is cut to what remains. "hello".Delete(3, 10) leaves
    // "hel" and returns 3.
    int Delete(int index, int count = 1) {
        const int len = GetLength();
        if (index < 0) index = 0;
        if (count <= 0 || index >= len) return len;
        count = std::min(count, len - index);
        CopyBeforeWrite();
        std::memmove(data_ + index, data_ + index + count,
                     sizeof(T) * static_cast<size_t>(len - index - count));
        SetLength(len - count);
        return GetLength();
    }
    // The buffer is cloned only at the first hit, so a string with no match stays shared. Returns
    // the number of characters replaced.
    int Replace(T oldCh, T newCh) {
        int n = 0;
        for (int i = 0; i < GetLength(); ++i) {
            if (data_[i] == oldCh) {
                if (n++ == 0) CopyBeforeWrite();
                data_[i] = newCh;
            }
        }
        return n;
    }
    // Scanning resumes after each hit, so inserted text is never searched again. Replacing "aa" by
    // "b" in "aaa" gives "ba" and returns 1. An empty oldText returns 0 and changes nothing.
    int Replace(const T* oldText, const T* newText) {
        const int oldLen = Traits::Length(oldText);
        if (oldLen == 0) return 0;
        const int newLen = Traits::Length(newText);
        std::basic_string<T> out;
        int n = 0, pos = 0;
        for (int hit; (hit = Find(oldText, pos)) >= 0; pos = hit + oldLen, ++n) {
            out.append(data_ + pos, static_cast<size_t>(hit - pos));
            if (newLen) out.append(newText, static_cast<size_t>(newLen));
        }
        if (n == 0) return 0;
        out.append(data_ + pos, static_cast<size_t>(GetLength() - pos));
        *this = TStringT(out);
        return n;
    }
    // After one clone, a read index and a write index compact the kept characters in place.
    // Returns how many were removed; with no match the buffer stays shared.
    int Remove(T ch) {
        if (Find(ch) < 0) return 0;
        CopyBeforeWrite();
        const int len = GetLength();
        int w = 0;
        for (int i = 0; i < len; ++i)
            if (data_[i] != ch) data_[w++] = data_[i];
        SetLength(w);
        return len - w;
    }
    TStringT& MakeLower() {
        CopyBeforeWrite();
        for (int i = 0; i < GetLength(); ++i) data_[i] = Traits::ToLower(data_[i]);
        return *this;
    }
    TStringT& MakeUpper() {
        CopyBeforeWrite();
        for (int i = 0; i < GetLength(); ++i) data_[i] = Traits::ToUpper(data_[i]);
        return *this;
    }
    // Truncate clones and cuts only when trailing characters were actually found.
    TStringT& TrimRight() {
        int end = GetLength();
        while (end > 0 && Traits::IsSpace(data_[end - 1])) --end;
        return Truncate(end);
    }
    TStringT& TrimRight(T ch) {
        int end = GetLength();
        while (end > 0 && data_[end - 1] == ch) --end;
        return Truncate(end);
    }
    // Delete(0, 0) returns at once, so a string with no leading match stays shared.
    TStringT& TrimLeft() {
        int b = 0;
        while (b < GetLength() && Traits::IsSpace(data_[b])) ++b;
        return Delete(0, b), *this;
    }
    TStringT& TrimLeft(T ch) {
        int b = 0;
        while (b < GetLength() && data_[b] == ch) ++b;
        return Delete(0, b), *this;
    }
    TStringT& Trim() { return TrimRight().TrimLeft(); }
    TStringT& Trim(T ch) { return TrimRight(ch).TrimLeft(ch); }

    // Search: index of the first match at or after start, -1 when none.
    int Find(T ch, int start = 0) const noexcept {
        // A negative start counts as 0; a start past the end finds nothing.
        for (int i = std::max(start, 0); i < GetLength(); ++i)
            if (data_[i] == ch) return i;
        return -1;
    }
    // An empty needle matches at the clamped start. "abc".Find("", 3) is 3 and Find("", 4) is -1.
    // Matching compares raw code units with memcmp.
    int Find(const T* s, int start = 0) const noexcept {
        const int len = Traits::Length(s);
        if (start < 0) start = 0;
        if (start > GetLength()) return -1;
        if (len == 0) return start;
        for (int i = start; i + len <= GetLength(); ++i)
            if (std::memcmp(data_ + i, s, sizeof(T) * static_cast<size_t>(len)) == 0) return i;
        return -1;
    }
    int ReverseFind(T ch) const noexcept {
        for (int i = GetLength() - 1; i >= 0; --i)
            if (data_[i] == ch) return i;
        return -1;
    }

    // Extraction; counts and indexes out of range are clamped.
    TStringT Left(int count) const { return Mid(0, count); }
    // The count is clamped: "hello".Right(3) is "llo", and Right(9) is all of "hello".
    TStringT Right(int count) const {
        count = std::clamp(count, 0, GetLength());
        return TStringT(data_ + GetLength() - count, count);
    }
    TStringT Mid(int first) const { return Mid(first, GetLength()); }
    // first is clamped to the string, then count to what follows it. "hello".Mid(1, 2) is "el".
    // Asking for the whole string returns a copy sharing the buffer, with no allocation.
    TStringT Mid(int first, int count) const {
        first = std::clamp(first, 0, GetLength());
        count = std::clamp(count, 0, GetLength() - first);
        if (first == 0 && count == GetLength()) return *this;
        return TStringT(data_ + first, count);
    }

    // Formatting (Windows printf rules, see the file comment). Format returns the new length.
    int Format(const T* format, ...) {
        va_list args;
        va_start(args, format);
        FormatV(format, args);
        va_end(args);
        return GetLength();
    }
    // Formats into a separate std::basic_string before assigning. So an argument may be this
    // string's own text, as in s.Format(L"%s!", s.c_str()).
    void FormatV(const T* format, va_list args) {
        std::basic_string<T> out;
        detail::FormatAppendV(out, format, args);
        *this = TStringT(out);
    }
    // The text is formatted fully before Append, so arguments taken from this string are read
    // before its buffer can move.
    void AppendFormat(const T* format, ...) {
        std::basic_string<T> out;
        va_list args;
        va_start(args, format);
        detail::FormatAppendV(out, format, args);
        va_end(args);
        Append(out.data(), static_cast<int>(out.size()));
    }

    // Direct buffer access for Win32-style fills: GetBuffer(n) gives room for n characters plus the
    // terminator; ReleaseBuffer(len) sets the length (-1: up to the first 0, at most the room given).
    T* GetBuffer(int minLength) {
        // Asking for less than the current length still keeps the whole text. The buffer is left
        // solely owned, so the caller may write minLength characters and a terminator.
        const int len = GetLength();
        Reserve(std::max(minLength, len));
        CopyBeforeWrite();
        return data_;
    }
    // The length is set at once, with a negative value taken as 0. Characters past the old length
    // hold whatever the buffer had until the caller writes them.
    T* GetBufferSetLength(int length) {
        T* p = GetBuffer(length);
        SetLength(std::max(length, 0));
        return p;
    }
    // With -1 the length is found by scanning for a 0 within the capacity; an explicit length is
    // clamped to the capacity. After GetBuffer(10) and writing "abc" with its 0, ReleaseBuffer()
    // sets the length to 3.
    void ReleaseBuffer(int newLength = -1) {
        CopyBeforeWrite();
        const int cap = Header()->capacity;
        if (newLength < 0) {
            newLength = 0;
            while (newLength < cap && data_[newLength]) ++newLength;
        }
        SetLength(std::min(newLength, cap));
    }

    // Hashes only the characters, so equal strings hash alike whether or not they share a buffer.
    size_t Hash() const noexcept {
        return std::hash<std::basic_string_view<T>>()(std::basic_string_view<T>(data_, GetLength()));
    }

private:
    // The shared empty buffer: allocated once, marked with a negative count, never freed.
    static T* EmptyData() noexcept {
        // The function-local static is built once and thread-safely. The count -1 makes AddRefData
        // and ReleaseData skip it, so threads share it without writing to it.
        static T* const empty = [] {
            T* d = NewBuffer(0);
            HeaderOf(d)->refs.store(-1, std::memory_order_relaxed);
            return d;
        }();
        return empty;
    }
    detail::StringHeader* Header() const noexcept {
        return reinterpret_cast<detail::StringHeader*>(reinterpret_cast<char*>(data_) -
                                                       sizeof(detail::StringHeader));
    }
    static detail::StringHeader* HeaderOf(T* d) noexcept {
        return reinterpret_cast<detail::StringHeader*>(reinterpret_cast<char*>(d) -
                                                       sizeof(detail::StringHeader));
    }
    // The header's size keeps the characters after it aligned for wchar_t, and so for char too.
    static_assert(sizeof(detail::StringHeader) % alignof(wchar_t) == 0);

    // A relaxed increment is enough: the caller already holds a reference that keeps the buffer
    // alive.
    void AddRefData() noexcept {
        detail::StringHeader* h = Header();
        if (h->refs.load(std::memory_order_relaxed) >= 0) h->refs.fetch_add(1, std::memory_order_relaxed);
    }
    // acq_rel on the decrement makes every owner's writes visible to the one that frees the block.
    // Being static, it can release a pointer after data_ was replaced.
    static void ReleaseData(T* d) noexcept {
        detail::StringHeader* h = HeaderOf(d);
        if (h->refs.load(std::memory_order_relaxed) < 0) return;
        if (h->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            h->~StringHeader();
            ::operator delete(h);
        }
    }
    // The new block has count 1, length 0 and a terminator at index 0; the other characters are
    // uninitialised.
    static T* NewBuffer(int capacity) {
        const size_t bytes = sizeof(detail::StringHeader) + sizeof(T) * (static_cast<size_t>(capacity) + 1);
        void* mem = ::operator new(bytes);
        auto* h = new (mem) detail::StringHeader{{1}, 0, capacity};
        T* d = reinterpret_cast<T*>(reinterpret_cast<char*>(h) + sizeof(detail::StringHeader));
        d[0] = T(0);
        return d;
    }
    // Replaces the buffer by a fresh one of the given capacity (content dropped).
    void AllocFresh(int capacity) {
        // The new buffer is allocated before the old one is released, so a throwing allocation
        // leaves the string unchanged.
        T* d = NewBuffer(capacity);
        ReleaseData(data_);
        data_ = d;
    }
    // Makes this string the only owner of a buffer with room for capacity characters, keeping the text.
    void Reserve(int capacity) {
        // The empty buffer's count is -1, which counts as shared, so the first write to an empty
        // string allocates. A sole owner with capacity 10 asked for 11 gets max(11, 15) = 15; a
        // shared clone gets just max(capacity, length).
        detail::StringHeader* h = Header();
        const bool shared = h->refs.load(std::memory_order_acquire) != 1;
        if (!shared && h->capacity >= capacity) return;
        const int len = h->length;
        int cap = std::max(capacity, len);
        if (!shared) cap = std::max(cap, h->capacity + h->capacity / 2);
        T* d = NewBuffer(cap);
        std::memcpy(d, data_, sizeof(T) * (static_cast<size_t>(len) + 1));
        HeaderOf(d)->length = len;
        ReleaseData(data_);
        data_ = d;
    }
    // Costs nothing for a sole owner and clones a shared buffer at its current length.
    void CopyBeforeWrite() { Reserve(GetLength()); }
    // The caller must already have room for len characters plus the terminator.
    void SetLength(int len) {
        Header()->length = len;
        data_[len] = T(0);
    }
    TStringT& Truncate(int end) {
        if (end < GetLength()) {
            CopyBeforeWrite();
            SetLength(end);
        }
        return *this;
    }
    // The terminator's position also counts as inside.
    bool IsInside(const T* p) const noexcept { return p >= data_ && p <= data_ + GetLength(); }
    static int CompareRange(const T* a, int la, const T* b, int lb, bool noCase) noexcept {
        const int n = std::min(la, lb);
        for (int i = 0; i < n; ++i) {
            T ca = a[i], cb = b[i];
            if (noCase) {
                ca = Traits::ToLower(ca);
                cb = Traits::ToLower(cb);
            }
            if (ca != cb) {
                using U = std::make_unsigned_t<T>;
                return static_cast<U>(ca) < static_cast<U>(cb) ? -1 : 1;
            }
        }
        return la == lb ? 0 : (la < lb ? -1 : 1);
    }

    // Never null: it points at the characters of a counted buffer or of the empty one.
    T* data_;
};

using SStringW = TStringT<wchar_t>;
using SStringA = TStringT<char>;
using SStringT = SStringW;  // the program is a wide-character build

}  // namespace SOUI

// Lets SStringW and SStringA be keys of unordered containers.
template <class T>
struct std::hash<SOUI::TStringT<T>> {
    size_t operator()(const SOUI::TStringT<T>& s) const noexcept { return s.Hash(); }
};
