// URL checks and log redaction of the HTTP client.
#include "service/http_url.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/redact.h"

namespace service {

namespace {

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool IsLoopbackHost(const std::string& hostIn) {
    std::string host = Lower(hostIn);
    if (host == "localhost" || host == "[::1]" || host == "::1") return true;
    // 127.0.0.0/8 written as a dotted quad (libcurl has normalised other IPv4 forms by now).
    std::array<int, 4> octets{};
    size_t count = 0;
    size_t pos = 0;
    while (true) {
        size_t end = host.find('.', pos);
        if (end == std::string::npos) end = host.size();
        if (count == octets.size() || end == pos || end - pos > 3) return false;
        int v = 0;
        for (size_t i = pos; i < end; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(host[i]))) return false;
            v = v * 10 + (host[i] - '0');
        }
        if (v > 255) return false;
        octets[count++] = v;
        if (end == host.size()) break;
        pos = end + 1;
    }
    return count == 4 && octets[0] == 127;
}

}  // namespace

bool IsPermittedUrl(std::string_view url) {
    CURLU* u = curl_url();
    if (!u) return false;
    bool permitted = false;
    std::string text(url);
    if (curl_url_set(u, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
            std::string s = Lower(scheme);
            permitted = s == "https" || (s == "http" && IsLoopbackHost(host));
        }
        curl_free(scheme);
        curl_free(host);
    }
    curl_url_cleanup(u);
    return permitted;
}

std::string RedactUrl(std::string_view url) {
    // A fragment after a query is never logged; the query's secrets go as in every log line.
    const size_t q = url.find('?');
    if (q != std::string_view::npos) url = url.substr(0, url.find('#', q));
    return platform::RedactSecrets(url);
}

}  // namespace service
