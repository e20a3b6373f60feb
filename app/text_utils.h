// Text utilities shared by windows, tasks and reply parsers: percent-encoding, validators,
// display formats, version comparison, splitting, random passwords, GUID and MD5 texts.
// Stateless; callable from any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

// Percent-encoded UTF-8 form of the text: bytes '!'..'~' are kept except # % ^ & ; { } + = , [ ] @ $,
// a blank becomes '+', every other byte "%XX" (upper-case hex). "a b+c" -> "a+b%2Bc".
std::wstring UrlEncode(const std::wstring& text);

// True when the title holds none of / : * ? " < > | \ (and no NUL).
bool IsValidFileName(const std::wstring& title);
// The title check of the safe box and upload dialogs; the same rule.
bool IsLegalFileName(const std::wstring& title);
// Whole-text match of the e-mail address pattern; texts over 254 characters are refused.
bool IsEmailAddress(const std::wstring& text);
// A user id as the service hands it out: 1 to 32 ASCII digits, nothing else.
bool IsValidUserId(const std::wstring& text);

// What a number field (price, font size) should show for the typed text: only its decimal
// digits; nothing or zero gives defaultText; a leading "0" of a non-zero number is dropped.
std::wstring NormalizeNumberText(const std::wstring& typed, const std::wstring& defaultText);

// "%dB", "%.2fKB", "%.2fM" or "%.2fG" with two decimals cut off: 1023B, 1.00KB, 1.50M.
std::wstring FormatFileSize(unsigned int bytes);
// Decimal digits grouped by ",": 1,234.
std::wstring FormatThousands(int value);

// -1, 0 or 1 as the dotted version a sorts before, equal to or after b, comparing each part as
// a number; 2 when the two have different numbers of parts.
int CompareVersion(const std::wstring& a, const std::wstring& b);

// The pieces between separators, empty ones included; an empty text gives no pieces.
std::vector<std::wstring> SplitString(const std::wstring& text, const std::wstring& separator);

// A 16-character password from a cryptographic source: begins with a letter and holds at least
// two lower-case and two upper-case letters, one digit and one symbol of "!@#$%&".
std::wstring GenerateRandomPassword();

// A new GUID as "%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X" (third group lower-case);
// nullopt when no random GUID can be made.
std::optional<std::wstring> CreateGuidText();

// MD5 hex text of a text (over its UTF-8 bytes); empty for an empty text.
std::wstring Md5OfText(const std::wstring& text);
// MD5 hex text of a file's bytes; empty when the file cannot be read.
std::wstring Md5OfFile(const std::wstring& path);
