// URL rules of the HTTP client (internal to the service folder, public for tests).
#pragma once

#include <string>
#include <string_view>

namespace service {

// True for an https URL, and for an http URL whose host is loopback (localhost, 127.0.0.0/8,
// ::1). Everything else (other schemes, http to any other host, unparsable text) is refused:
// such requests would carry tokens, passwords and documents in the clear.
bool IsPermittedUrl(std::string_view url);

// The URL as it may appear in a log: the values of the query parameters that carry secrets or
// personal data (token, tickets, passwd, nowPasswd, docPasswd, email, tel, appId: the log's own
// rule, platform::RedactSecrets) become "***", and a fragment after the query is left out.
std::string RedactUrl(std::string_view url);

}  // namespace service
