/*
 * Sends the user system's JSON requests to the service with libcurl and turns each reply into an
 * SsoReply. PostSso joins the base and call into a URL, refuses any URL that PermittedUrl rejects,
 * gathers the body through Collect, then reads "ret" and, only when ret is 0, the user fields from
 * "data". LoginBody and TicketBody build the bodies it sends.
 */
#include "components/tessaryn/sso_client.h"

#include <curl/curl.h>
#include <json/json.h>

#include <memory>
#include <mutex>

namespace tessaryn {
namespace {

// Returning fewer bytes than curl offered aborts the transfer, so a body past about 1 MiB makes
// curl_easy_perform fail and PostSso return an unanswered reply.
size_t Collect(char* data, size_t size, size_t count, void* target) {
    auto* body = static_cast<std::string*>(target);
    if (body->size() > (1u << 20)) return 0;  // no reply of ours is this long
    body->append(data, size * count);
    return size * count;
}

// https anywhere; http only to this machine.
bool PermittedUrl(const std::string& url) {
    // A URL curl cannot parse is refused. curl reports an IPv6 host with its brackets, which is
    // why the loopback test compares against "[::1]".
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
    char* scheme = nullptr;
    char* host = nullptr;
    curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0);
    curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0);
    const std::string s = scheme ? scheme : "", h = host ? host : "";
    curl_free(scheme);
    curl_free(host);
    if (s == "https") return !h.empty();
    return s == "http" && (h == "127.0.0.1" || h == "localhost" || h == "[::1]");
}

// A numeric value such as 42 becomes "42". Null, bool, array or object values give an empty
// string.
std::string Text(const Json::Value& object, const char* key) {
    const Json::Value& v = object[key];
    if (v.isString()) return v.asString();
    if (v.isIntegral()) return std::to_string(v.asLargestInt());
    return {};
}

}  // namespace

std::string LoginBody(const std::string& account, const std::string& password) {
    Json::Value body(Json::objectValue);
    body["account"] = account;
    body["password"] = password;
    return Json::FastWriter().write(body);
}

std::string TicketBody(const std::string& ticket) {
    Json::Value body(Json::objectValue);
    body["ticket"] = ticket;
    return Json::FastWriter().write(body);
}

SsoReply PostSso(const std::string& apiBase, const std::string& call, const std::string& jsonBody) {
    static std::once_flag once;
    // curl_global_init is not thread-safe, so call_once runs it exactly once even when the first
    // calls arrive on several threads.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    SsoReply reply;
    std::string base = apiBase;
    while (!base.empty() && base.back() == '/') base.pop_back();
    const std::string url = base + "/sso/" + call;
    if (!PermittedUrl(url)) return reply;

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) return reply;
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
        curl_slist_append(nullptr, "Content-Type: application/json"), &curl_slist_free_all);
    std::string body;
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // The protocol list and the empty proxy keep the request on the URL just checked. NOSIGNAL
    // lets the timeouts work without signals, which matters when the caller is not the main
    // thread.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    // POSTFIELDS keeps only the pointer, so jsonBody must outlive curl_easy_perform. It does here,
    // because it is the caller's argument.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, jsonBody.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(jsonBody.size()));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    if (curl_easy_perform(c) != CURLE_OK) return reply;
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // A 401 counts as answered without parsing the body, so a plain-text 401 page still reads as
    // ret 401.
    if (status == 401) {
        reply.answered = true;
        reply.ret = 401;
        return reply;
    }
    Json::Value json;
    // A body that is not JSON, or has no integral "ret", is treated the same as a network failure.
    if (!Json::Reader().parse(body, json) || !json.isObject() || !json["ret"].isIntegral()) return reply;
    reply.answered = true;
    reply.ret = json["ret"].asInt();
    const Json::Value& data = json["data"];
    if (reply.ret == 0 && data.isObject()) {
        reply.ticket = Text(data, "ticket");
        reply.userId = Text(data, "userId");
        reply.userName = Text(data, "userName");
        reply.headImgUrl = Text(data, "headImgUrl");
    }
    return reply;
}

}  // namespace tessaryn
