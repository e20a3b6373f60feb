// Credentials out of log lines. Every line the program logs or prints for a person to read passes
// through RedactSecrets on its way out: the logger for every line whoever wrote it, the debug
// output, the log manager component and the HTTP client's own lines. A secret value becomes "***";
// the name it goes by and the rest of the line stay, so the line still says what happened.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The text with the values of its credentials and personal data replaced by "***":
// - name=value pairs (query strings, form bodies, cookies, key=value notes) whose name is a secret
//   one (IsSecretName); a quoted value loses what is between its quotes;
// - JSON members "name": value with a secret name (string, number or literal; also inside an
//   escaped JSON text, \"name\":\"value\");
// - the headers Authorization and Proxy-Authorization (their whole value), Cookie (every value)
//   and Set-Cookie (the cookie's value, not its attributes), wherever they appear in the line; a
//   header line "Name: value" with a secret name;
// - the password of a URL's user part (scheme://user:password@host);
// - a service ticket ("ST-" and at least 20 base64url characters) standing on its own.
// Masked text stays masked when it passes again. Any thread.
std::string RedactSecrets(std::string_view text);

// A name (of a query parameter, a JSON member, a header, a cookie) whose value is a secret,
// compared without letter case and ignoring '-' and '_': token, ticket, tickets, sign, signature,
// passwd, password, pwd, secret, email, tel, appid, session, sessionid, the service's reader
// session cookie vemra_reader, and any name ending in token, ticket, passwd, password or secret
// (access_token, docPasswd, nowPasswd). Not: tokens, signal, design, version.
bool IsSecretName(std::string_view name);

}  // namespace platform
