#include "platform/redact.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace platform {

namespace {

constexpr std::string_view kMask = "***";

bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'; }

bool IsBase64UrlChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'; }

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

// Where an unquoted value ends: blanks, the separators of queries, cookies and JSON, quotes,
// brackets, a fragment and the backslash of an escaped quote.
bool EndsBareValue(char c) {
    return std::isspace(static_cast<unsigned char>(c)) ||
           std::string_view("&;,\"'<>()[]{}#\\").find(c) != std::string_view::npos;
}

std::string Lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool StartsWithNoCase(std::string_view text, size_t at, std::string_view word) {
    return text.size() - at >= word.size() && Lower(text.substr(at, word.size())) == word;
}

// The redaction of one text: copies it to out_, masking values on the way.
class Redactor {
public:
    explicit Redactor(std::string_view text) : text_(text) { out_.reserve(text.size()); }

    std::string Run() {
        while (pos_ < text_.size()) {
            if (Header() || JsonMember() || Pair() || UserPassword() || Ticket()) continue;
            out_ += text_[pos_++];
        }
        return std::move(out_);
    }

private:
    // Copies text up to `to`, then masks the value in [to, end) when it is not empty.
    void CopyThenMask(size_t to, size_t end) {
        out_.append(text_.substr(pos_, to - pos_));
        out_.append(end > to ? kMask : std::string_view());
        pos_ = end;
    }

    // The end of a value starting at `at`: a quoted one (with `quote`) ends before its closing
    // quote, a bare one at EndsBareValue.
    size_t ValueEnd(size_t at, char quote) const {
        if (quote != 0) {
            for (size_t i = at; i < text_.size() && !IsLineEnd(text_[i]); ++i) {
                if (text_[i] == '\\') {
                    if (quote == '"' && i + 1 < text_.size() && text_[i + 1] == '"' && escapedQuotes_)
                        return i;
                    ++i;
                    continue;
                }
                if (text_[i] == quote) return i;
            }
            return text_.size();
        }
        size_t i = at;
        while (i < text_.size() && !EndsBareValue(text_[i])) ++i;
        return i;
    }

    // name=value, at its '='.
    bool Pair() {
        if (text_[pos_] != '=') return false;
        size_t start = pos_;
        while (start > 0 && IsNameChar(text_[start - 1])) --start;
        if (start == pos_ || !IsSecretName(text_.substr(start, pos_ - start))) return false;
        size_t at = pos_ + 1;
        char quote = 0;
        escapedQuotes_ = false;
        if (at < text_.size() && (text_[at] == '"' || text_[at] == '\'')) quote = text_[at++];
        size_t end = ValueEnd(at, quote);
        if (end == at && quote == 0) return false;
        CopyThenMask(at, end);
        return true;
    }

    // "name": value (or \"name\": \"value\"), at the name's opening quote.
    bool JsonMember() {
        if (text_[pos_] != '"') return false;
        const bool escaped = pos_ > 0 && text_[pos_ - 1] == '\\';
        size_t i = pos_ + 1;
        while (i < text_.size() && IsNameChar(text_[i])) ++i;
        const std::string_view name = text_.substr(pos_ + 1, i - pos_ - 1);
        if (escaped) {
            if (i + 1 >= text_.size() || text_[i] != '\\' || text_[i + 1] != '"') return false;
            i += 2;
        } else {
            if (i >= text_.size() || text_[i] != '"') return false;
            ++i;
        }
        if (name.empty() || !IsSecretName(name)) return false;
        while (i < text_.size() && IsSpace(text_[i])) ++i;
        if (i >= text_.size() || text_[i] != ':') return false;
        ++i;
        while (i < text_.size() && IsSpace(text_[i])) ++i;
        char quote = 0;
        escapedQuotes_ = escaped;
        if (escaped && i + 1 < text_.size() && text_[i] == '\\' && text_[i + 1] == '"') {
            i += 2;
            quote = '"';
        } else if (!escaped && i < text_.size() && text_[i] == '"') {
            ++i;
            quote = '"';
        }
        const size_t end = ValueEnd(i, quote);
        CopyThenMask(i, end);
        return true;
    }

    // Authorization, Proxy-Authorization, Cookie and Set-Cookie anywhere; a header line with a
    // secret name at a line's start. At the header's name.
    bool Header() {
        if (pos_ > 0 && IsNameChar(text_[pos_ - 1])) return false;
        size_t i = pos_;
        while (i < text_.size() && IsNameChar(text_[i])) ++i;
        if (i == pos_ || i >= text_.size() || text_[i] != ':') return false;
        const std::string name = Lower(text_.substr(pos_, i - pos_));
        const bool lineStart = pos_ == 0 || IsLineEnd(text_[pos_ - 1]);
        size_t at = i + 1;
        while (at < text_.size() && IsSpace(text_[at])) ++at;
        size_t lineEnd = at;
        while (lineEnd < text_.size() && !IsLineEnd(text_[lineEnd])) ++lineEnd;
        if (name == "cookie" || name == "set-cookie") {
            out_.append(text_.substr(pos_, at - pos_));
            pos_ = at;
            CookieValues(lineEnd, name == "cookie");
            return true;
        }
        const bool whole = name == "authorization" || name == "proxy-authorization" ||
                           (lineStart && at > i + 1 && IsSecretName(name));
        if (!whole || at == lineEnd) return false;
        CopyThenMask(at, lineEnd);
        return true;
    }

    // The values of "a=1; b=2" up to lineEnd: every one, or only the first (a Set-Cookie's
    // attributes that follow are no secrets).
    void CookieValues(size_t lineEnd, bool every) {
        bool first = true;
        while (pos_ < lineEnd) {
            size_t pairEnd = text_.find(';', pos_);
            if (pairEnd == std::string_view::npos || pairEnd > lineEnd) pairEnd = lineEnd;
            const size_t eq = text_.find('=', pos_);
            if ((every || first) && eq != std::string_view::npos && eq < pairEnd) {
                CopyThenMask(eq + 1, pairEnd);
            }
            first = false;
            out_.append(text_.substr(pos_, pairEnd - pos_));
            pos_ = pairEnd;
            if (pos_ < lineEnd) out_ += text_[pos_++];
        }
    }

    // scheme://user:password@host, at the "://".
    bool UserPassword() {
        if (text_.compare(pos_, 3, "://") != 0) return false;
        const size_t start = pos_ + 3;
        size_t end = start;
        while (end < text_.size() &&
               std::string_view("/?# \t\r\n\"'<>").find(text_[end]) == std::string_view::npos)
            ++end;
        const size_t at = text_.rfind('@', end == 0 ? 0 : end - 1);
        if (at == std::string_view::npos || at < start) return false;
        const size_t colon = text_.find(':', start);
        if (colon == std::string_view::npos || colon > at || colon + 1 == at) return false;
        CopyThenMask(colon + 1, at);
        return true;
    }

    // ST-<20 or more base64url characters> on its own.
    bool Ticket() {
        if (text_.compare(pos_, 3, "ST-") != 0 || (pos_ > 0 && IsBase64UrlChar(text_[pos_ - 1])))
            return false;
        size_t end = pos_ + 3;
        while (end < text_.size() && IsBase64UrlChar(text_[end])) ++end;
        if (end - pos_ - 3 < 20) return false;
        CopyThenMask(pos_ + 3, end);
        return true;
    }

    std::string_view text_;
    std::string out_;
    size_t pos_ = 0;
    bool escapedQuotes_ = false;  // the value being read ends at \" (an escaped JSON text)
};

}  // namespace

bool IsSecretName(std::string_view name) {
    std::string key;
    for (char c : name)
        if (c != '-' && c != '_') key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static constexpr std::array<std::string_view, 15> kExact = {
        "token",  "ticket", "tickets", "sign",  "signature", "passwd",    "password",   "pwd",
        "secret", "email",  "tel",     "appid", "session",   "sessionid", "vemrareader"};
    static constexpr std::array<std::string_view, 5> kEndings = {"token", "ticket", "passwd", "password",
                                                                 "secret"};
    if (std::find(kExact.begin(), kExact.end(), key) != kExact.end()) return true;
    return std::any_of(kEndings.begin(), kEndings.end(), [&](std::string_view ending) {
        return key.size() >= ending.size() &&
               key.compare(key.size() - ending.size(), ending.size(), ending) == 0;
    });
}

std::string RedactSecrets(std::string_view text) { return Redactor(text).Run(); }

}  // namespace platform
