// The safe box's six calls to the web service ("v2/strongbox/..." on the API base): binding
// state, password state, verification code, binding, setting and checking the safe-box password.
// Tokens, passwords, phone numbers, addresses and codes go into the URL through QueryValue and are
// never logged. Blocking (network): the page calls them on a worker. Headless.
#pragma once

#include <optional>
#include <string>

namespace safebox_service {

// The request paths (with their queries) on the API base.
std::string BindStatePath(const std::wstring& token);
std::string PasswordStatePath(const std::wstring& token);
// byPhone: "&tel=" + address, else "&email=" + address.
std::string CodePath(const std::wstring& token, bool byPhone, const std::wstring& address);
std::string BindPath(const std::wstring& token);
std::string SetPasswordPath(const std::wstring& password, const std::wstring& token);
std::string VerifyPasswordPath(const std::wstring& password, const std::wstring& token);
// The binding body: {"account":"","bindType":1,"email":...,"tel":...,"verificationCode":...}
// (compact JSON; the address goes into "tel" or "email", the other stays empty).
std::string BindBody(bool byPhone, const std::wstring& address, const std::wstring& code);

// The forgot-password page on the web base, with the token.
std::string ForgotPasswordUrl(const std::wstring& token);

enum class Method { kGet, kPatch };
// Sends one call with the cached service token's path already in it; the body of the reply, or
// nullopt when the transfer failed or the body is empty. A PATCH with a body sends it as
// "application/json".
std::optional<std::string> Call(Method method, const std::string& pathAndQuery, const std::string& body = "");

}  // namespace safebox_service
