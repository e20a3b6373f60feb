/*
 * Turns the safe box's request parameters into paths under one prefix, each value escaped by
 * QueryValue, and into a compact JSON body for binding. Call joins a path onto the API base and
 * sends it with CHttpClient, so the path builders and the body feed Call. ForgotPasswordUrl
 * instead goes to the web base.
 */
#include "safebox/safebox_service.h"

#include <json/json.h>

#include "app/log.h"
#include "platform/text.h"
#include "service/http_client.h"
#include "service/json_text.h"
#include "service/service_settings.h"

namespace safebox_service {

namespace {
// Every path starts with this prefix, and Call places the API base before it.
constexpr char kBase[] = "v2/strongbox/";
}

std::string BindStatePath(const std::wstring& token) {
    return std::string(kBase) + "getBindMsg?plateForm=PC&token=" + QueryValue(token);
}

std::string PasswordStatePath(const std::wstring& token) {
    return std::string(kBase) + "isSetPasswd?plateForm=PC&token=" + QueryValue(token);
}

// For example, byPhone true with address "123" ends the path with "&tel=123"; false would give
// "&email=123".
std::string CodePath(const std::wstring& token, bool byPhone, const std::wstring& address) {
    return std::string(kBase) + "getVerificationCode?plateForm=PC&token=" + QueryValue(token) +
           (byPhone ? "&tel=" : "&email=") + QueryValue(address);
}

std::string BindPath(const std::wstring& token) {
    return std::string(kBase) + "bind?plateForm=PC&token=" + QueryValue(token);
}

std::string SetPasswordPath(const std::wstring& password, const std::wstring& token) {
    return std::string(kBase) + "nowPasswd?plateForm=PC&passwd=" + QueryValue(password) +
           "&token=" + QueryValue(token);
}

std::string VerifyPasswordPath(const std::wstring& password, const std::wstring& token) {
    return std::string(kBase) + "verifyPasswd?plateForm=PC&passwd=" + QueryValue(password) +
           "&token=" + QueryValue(token);
}

std::string BindBody(bool byPhone, const std::wstring& address, const std::wstring& code) {
    Json::Value body(Json::objectValue);
    // "account" always stays empty and "bindType" is always 1; only one of "email" and "tel" holds
    // the address.
    body["account"] = "";
    body["bindType"] = 1;
    body["email"] = byPhone ? std::string() : platform::WideToUtf8(address);
    body["tel"] = byPhone ? platform::WideToUtf8(address) : std::string();
    body["verificationCode"] = platform::WideToUtf8(code);
    return service::WriteCompactJson(body);
}

std::string ForgotPasswordUrl(const std::wstring& token) {
    return ServiceUrl(ServiceKind::kWeb, "changePassword/?token=" + QueryValue(token));
}

std::optional<std::string> Call(Method method, const std::string& pathAndQuery, const std::string& body) {
    const std::string url = ServiceUrl(ServiceKind::kApi, pathAndQuery);
    CHttpClient client(false);
    bool sent = false;
    // A GET never sends the body. A PATCH with an empty body goes through PatchEmpty without a
    // Content-Type header.
    if (method == Method::kGet) {
        sent = client.Get(url);
    } else if (body.empty()) {
        sent = client.PatchEmpty(url);
    } else {
        client.AddHeader("Content-Type", "application/json");
        sent = client.Patch(url, body);
    }
    // The path holds the token and may hold a password or an address: only its first segment is logged.
    const std::string what = pathAndQuery.substr(0, pathAndQuery.find('?'));
    // An empty reply counts as a failure too, so callers get nullopt for it, the same as for a
    // failed transfer.
    if (!sent || client.GetResponse().empty()) {
        VLOG_WARN("safe box call %s: no reply (%s)", what.c_str(), client.GetErrorText().c_str());
        return std::nullopt;
    }
    return client.GetResponse();
}

}  // namespace safebox_service
