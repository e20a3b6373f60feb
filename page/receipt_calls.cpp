/*
 * Builds and sends the receipt-address requests to the service and reads their replies. Each
 * blocking call adds the JSON headers and sends one GET or POST to the API address with the
 * service token in the query. Transport failures, empty bodies and unreadable or refusing replies
 * become a result value, and a warning is logged. FetchReceiptEmailBlocking uses the caller's
 * client; the other two make their own.
 */
#include "page/receipt_calls.h"

#include "app/log.h"
#include "app/text_utils.h"
#include "platform/text.h"
#include "service/http_client.h"
#include "service/json_text.h"
#include "service/reply_parsers.h"
#include "service/service_settings.h"
#include "service/service_token.h"

namespace {

std::string TokenQuery() { return "plateForm=PC&token=" + QueryValue(GetServiceToken(false)); }

}  // namespace

std::string ReceiptCodeRequestPath(const std::wstring& token, const std::wstring& email) {
    return "v2/receipt/getVerificationCode?plateForm=PC&token=" + QueryValue(token) +
           "&email=" + QueryValue(email);
}

std::string ReceiptBindBody(const std::wstring& email, const std::wstring& code) {
    Json::Value body(Json::objectValue);
    body["email"] = platform::WideToUtf8(email);
    // tel is always sent, as an empty string.
    body["tel"] = "";
    body["verificationCode"] = platform::WideToUtf8(code);
    return service::WriteCompactJson(body);
}

std::optional<std::wstring> ReadBoundReceiptEmail(const std::string& body) {
    ReplyText reply;
    Json::Value root;
    // Only a successful reply names the address: an error's "data" is no address.
    if (body.empty() || !ParseReceiptReply(body, &reply) || reply.ret != 0 ||
        !service::ReadJson(body, &root) || !root["data"].isString()) {
        VLOG_WARN("receipt address reply refused (ret %d)", reply.ret);
        return std::nullopt;
    }
    // An empty text passes as it is, so a success with no address returns an empty string rather
    // than nullopt; any other text must look like an email address.
    if (!reply.text.empty() && !IsEmailAddress(reply.text)) {
        VLOG_WARN("receipt address reply holds no address");
        return std::nullopt;
    }
    return reply.text;
}

std::optional<std::wstring> FetchReceiptEmailBlocking(CHttpClient& client) {
    AddJsonHeaders(client);
    // The client comes from the caller and is used as it is, apart from the added headers.
    if (!client.Get(ServiceUrl(ServiceKind::kApi, "v2/receipt/sendReceiptInfo?" + TokenQuery()))) {
        VLOG_WARN("receipt address not fetched: %s", client.GetErrorText().c_str());
        return std::nullopt;
    }
    return ReadBoundReceiptEmail(client.GetResponse());
}

ReceiptCodeReply RequestReceiptCodeBlocking(const std::wstring& email) {
    CHttpClient client(false);
    AddJsonHeaders(client);
    ReceiptCodeReply out;
    if (!client.Get(ServiceUrl(ServiceKind::kApi, ReceiptCodeRequestPath(GetServiceToken(false), email)))) {
        VLOG_WARN("receipt code request failed: %s", client.GetErrorText().c_str());
        // A transport failure returns out untouched, with no kind set here.
        return out;
    }
    // An empty body and an unreadable one get kinds of their own, distinct from kRefused.
    if (client.GetResponse().empty()) {
        out.kind = ReceiptCodeReply::kEmptyBody;
        return out;
    }
    ReplyText reply;
    if (!ParseRetAndMsg(client.GetResponse(), &reply)) {
        out.kind = ReceiptCodeReply::kUnreadable;
        return out;
    }
    out.kind = reply.ret == 0 ? ReceiptCodeReply::kSent : ReceiptCodeReply::kRefused;
    // msg keeps the service's text for a refusal as well as for a success.
    out.msg = reply.text;
    if (reply.ret != 0) VLOG_WARN("receipt code refused: ret %d", reply.ret);
    return out;
}

ReceiptBindResult BindReceiptEmailBlocking(const std::wstring& email, const std::wstring& code) {
    CHttpClient client(false);
    AddJsonHeaders(client);
    if (!client.Post(ServiceUrl(ServiceKind::kApi, "v2/receipt/bind?" + TokenQuery()),
                     ReceiptBindBody(email, code))) {
        VLOG_WARN("receipt binding failed: %s", client.GetErrorText().c_str());
        return ReceiptBindResult::kFailed;
    }
    // An empty body is no answer, not a success.
    if (client.GetResponse().empty()) return ReceiptBindResult::kFailed;
    // Only ret 0, 1003 and 50004 have results of their own; every other value is logged and counts
    // as kFailed.
    switch (ParseRet(client.GetResponse())) {
        case 0:
            return ReceiptBindResult::kBound;
        case 1003:
            return ReceiptBindResult::kWrongCode;
        case 50004:
            return ReceiptBindResult::kRepeated;
        default:
            VLOG_WARN("receipt binding refused: ret %d", ParseRet(client.GetResponse()));
            return ReceiptBindResult::kFailed;
    }
}
