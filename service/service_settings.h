// Where the services live and how they are reached. The settings are read from the program
// folder's "Config.ini", section "Service"; every key is optional and defaults to the local
// service stand-in on 127.0.0.1:8931 with its mounts:
//   api_base, conversion_base, wxa_base, update_base, web_base, agreement_base, maker_base,
//   member_base, weibo_base   base URL of each service ("http://127.0.0.1:8931/api", ...)
//   ca_file            one more CA certificate file trusted beside the system's (PEM)
//   http_proxy         an explicit proxy ("host:port"); empty: none
//   conversion_token   the conversion API's access key
//   wxa_app_id         the mini-program app id
// A base URL may be plain http only when its host is loopback; the HTTP client refuses any other
// http request without sending it. Thread-safe; the settings are read once, on first use.
#pragma once

#include <string>
#include <string_view>

enum class ServiceKind { kApi, kConversion, kWxa, kUpdate, kWeb, kAgreement, kMaker, kMember, kWeibo };

struct ServiceSettings {
    std::string apiBase;
    std::string conversionBase;
    std::string wxaBase;
    std::string updateBase;
    std::string webBase;
    std::string agreementBase;
    std::string makerBase;
    std::string memberBase;
    std::string weiboBase;
    std::string caFile;     // UTF-8 path; empty: the system's CA store only
    std::string httpProxy;  // empty: no proxy (proxy variables of the environment are ignored too)
    std::string conversionToken;
    std::string wxaAppId;

    // The defaults: the local stand-in.
    static ServiceSettings Defaults();
    // The defaults overridden by the [Service] section of the ini file.
    static ServiceSettings LoadFromIni(const std::wstring& iniPath);

    const std::string& BaseUrl(ServiceKind kind) const;
};

inline constexpr int kDefaultServicePort = 8931;

// The process-wide settings (loaded from <program folder>/Config.ini on first use).
ServiceSettings GetServiceSettings();
// Replaces the process-wide settings (tests, and start-up after the program folder is known).
void SetServiceSettings(const ServiceSettings& settings);

// base without its trailing "/" + "/" + pathAndQuery without its leading "/".
std::string JoinServiceUrl(std::string_view base, std::string_view pathAndQuery);
// The URL of a call: the configured base of the service joined with the path and query.
std::string ServiceUrl(ServiceKind kind, std::string_view pathAndQuery);
// A query value or path parameter as it goes into a URL: UrlEncode of the text, as UTF-8. Every
// value a caller inserts (tokens, tickets, ids, e-mail addresses, passwords) goes through it.
std::string QueryValue(const std::wstring& text);
std::string QueryValue(const std::string& utf8);
