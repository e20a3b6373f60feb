// The read-receipt calls of the web service: the bound receipt address, the verification code
// sent to an address, and the binding of an address with that code. Each call takes the token of
// GetServiceToken (not forced), sends the JSON headers, puts every query value through
// QueryValue and goes to the API base of the service settings. No log line carries the token,
// the address or the code.
//
// Blocking (network); callable from any thread. Nothing here touches a window.
#pragma once

#include <optional>
#include <string>

class CHttpClient;

// The query of the code request: "v2/receipt/getVerificationCode?plateForm=PC&token=...&email=...".
std::string ReceiptCodeRequestPath(const std::wstring& token, const std::wstring& email);
// The body of a binding: {"email","tel" (empty),"verificationCode"} in the compact layout.
std::string ReceiptBindBody(const std::wstring& email, const std::wstring& code);

// The bound address in a sendReceiptInfo reply: "" when none is bound; nullopt for anything but
// "ret" 0 with a string "data" that is empty or an e-mail address.
std::optional<std::wstring> ReadBoundReceiptEmail(const std::string& body);
// The address bound to the account: "" when none is bound. nullopt for anything but a reply with
// "ret" 0 and a string "data" that is empty or an e-mail address (transfer failure, empty body,
// a refusal such as a bad token, garbage). client lets the caller cancel the transfer.
std::optional<std::wstring> FetchReceiptEmailBlocking(CHttpClient& client);

struct ReceiptCodeReply {
    enum Kind {
        kTransferFailed,  // nothing usable came back: no connection, time-out
        kEmptyBody,       // the service answered nothing
        kUnreadable,      // no reply object with "ret"
        kRefused,         // "ret" not 0; msg holds the service's text
        kSent,            // "ret" 0: the code is on its way
    };
    Kind kind = kTransferFailed;
    std::wstring msg;
};
ReceiptCodeReply RequestReceiptCodeBlocking(const std::wstring& email);

enum class ReceiptBindResult {
    kBound,      // "ret" 0
    kWrongCode,  // 1003
    kRepeated,   // 50004
    kFailed,     // a transfer failure, an empty body, garbage, any other code
};
ReceiptBindResult BindReceiptEmailBlocking(const std::wstring& email, const std::wstring& code);
