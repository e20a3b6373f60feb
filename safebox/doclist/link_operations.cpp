/*
 * Maps each LinkOp to a request against the service's tinyUrl endpoints: Method picks the HTTP
 * verb, and PathAndQuery picks the endpoint name and appends the encoded id and token. RunBlocking
 * fetches the token, builds the full URL, sends the request on the calling thread and reads "ret"
 * from the reply.
 */
#include "safebox/doclist/link_operations.h"

#include "app/log.h"
#include "service/http_client.h"
#include "service/reply_parsers.h"
#include "service/service_settings.h"
#include "service/service_token.h"

namespace link_operations {

// Only the receipt cancellation is a GET; RunBlocking picks Get or Delete by the same test.
const char* Method(LinkOp op) { return op == LinkOp::kCancelReceipt ? "GET" : "DELETE"; }

std::string PathAndQuery(LinkOp op, const std::wstring& linkId, const std::wstring& token) {
    // The initial value covers any op value outside the four cases below.
    const char* name = "cancelShare";
    switch (op) {
        case LinkOp::kCancelReceipt:
            name = "cancelReceipt";
            break;
        case LinkOp::kDeleteSource:
            name = "deleteSource";
            break;
        case LinkOp::kDeleteById:
            name = "deleteById";
            break;
        case LinkOp::kCancelShare:
            name = "cancelShare";
            break;
    }
    // Example: kDeleteById gives "v2/tinyUrl/deleteById/" followed by the encoded id, then
    // "?token=" with the encoded token, then "&plateForm=pc".
    return std::string("v2/tinyUrl/") + name + "/" + QueryValue(linkId) + "?token=" + QueryValue(token) +
           "&plateForm=pc";
}

bool RunBlocking(LinkOp op, const std::wstring& linkId) {
    const std::wstring token = GetServiceToken(false);
    const std::string url = ServiceUrl(ServiceKind::kApi, PathAndQuery(op, linkId, token));
    CHttpClient client(false);
    const bool sent = op == LinkOp::kCancelReceipt ? client.Get(url) : client.Delete(url);
    // A reply with an empty body counts as a failure, just like a failed transfer.
    if (!sent || client.GetResponse().empty()) {
        VLOG_WARN("link operation %s: no reply (%s)", Method(op), client.GetErrorText().c_str());
        return false;
    }
    const int ret = ParseRet(client.GetResponse());
    if (ret != 0) VLOG_WARN("link operation %s: ret %d", Method(op), ret);
    return ret == 0;
}

}  // namespace link_operations
