// The four operations on a shared document's link that the shared-documents list offers, as web
// requests: cancel read receipts, delete the source of a local special-code document, delete an
// expired link, cancel sharing. Headless.
#pragma once

#include <string>

namespace link_operations {

enum class LinkOp { kCancelReceipt, kDeleteSource, kDeleteById, kCancelShare };

// "GET" or "DELETE".
const char* Method(LinkOp op);
// The request's path and query on the API host: "v2/tinyUrl/<op>/<linkId>?token=<token>&plateForm=pc",
// the link id and token URL-encoded.
std::string PathAndQuery(LinkOp op, const std::wstring& linkId, const std::wstring& token);

// Sends the operation for linkId with the cached service token (fetched when there is none) to
// the configured API base. True only when the transfer succeeded and the reply's "ret" is 0; a
// transport failure, an empty body or any other "ret" is false (logged, nothing shown).
// Blocking (network): the list calls it on the UI thread, as its confirmations are modal anyway.
[[nodiscard]] bool RunBlocking(LinkOp op, const std::wstring& linkId);

}  // namespace link_operations
