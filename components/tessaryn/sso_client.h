// The stand-in user system's three calls to the service: sso/login, sso/session, sso/logout.
#pragma once

#include <string>

namespace tessaryn {

struct SsoReply {
    bool answered = false;  // the service replied with JSON
    int ret = -1;           // "ret" of the reply (401 also for an HTTP 401)
    std::string ticket;     // sso/login only
    std::string userId, userName, headImgUrl;
};

// POSTs {api}/sso/<call> with a JSON body. Plain http only to a loopback host; no proxy, no
// redirects. Callable from any thread.
SsoReply PostSso(const std::string& apiBase, const std::string& call, const std::string& jsonBody);

std::string LoginBody(const std::string& account, const std::string& password);
std::string TicketBody(const std::string& ticket);

}  // namespace tessaryn
