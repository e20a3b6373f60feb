// Service base URLs and transport settings from the program folder's Config.ini.
#include "service/service_settings.h"

#include <mutex>
#include <optional>

#include "app/log.h"
#include "app/text_utils.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "service/http_url.h"

namespace {

// Guards g_settings. The first GetServiceSettings fills it from Config.ini unless
// SetServiceSettings has already put a value there.
std::mutex g_mutex;
std::optional<ServiceSettings> g_settings;

std::string LocalBase(const char* mount) {
    return "http://127.0.0.1:" + std::to_string(kDefaultServicePort) + mount;
}

// One Config.ini key and the ServiceSettings string it fills through a member pointer. isBase
// marks the service base URLs, which get the empty-value and URL checks in LoadFromIni.
struct Key {
    const wchar_t* name;
    std::string ServiceSettings::*field;
    bool isBase;
};

const Key kKeys[] = {
    {L"api_base", &ServiceSettings::apiBase, true},
    {L"conversion_base", &ServiceSettings::conversionBase, true},
    {L"wxa_base", &ServiceSettings::wxaBase, true},
    {L"update_base", &ServiceSettings::updateBase, true},
    {L"web_base", &ServiceSettings::webBase, true},
    {L"agreement_base", &ServiceSettings::agreementBase, true},
    {L"maker_base", &ServiceSettings::makerBase, true},
    {L"member_base", &ServiceSettings::memberBase, true},
    {L"weibo_base", &ServiceSettings::weiboBase, true},
    {L"ca_file", &ServiceSettings::caFile, false},
    {L"http_proxy", &ServiceSettings::httpProxy, false},
    {L"conversion_token", &ServiceSettings::conversionToken, false},
    {L"wxa_app_id", &ServiceSettings::wxaAppId, false},
};

}  // namespace

// Every base points at the loopback address on kDefaultServicePort with its own mount path; the
// API, for example, is at that port plus "/api". The two identifiers get built-in values.
ServiceSettings ServiceSettings::Defaults() {
    ServiceSettings s;
    s.apiBase = LocalBase("/api");
    s.conversionBase = LocalBase("/convert");
    s.wxaBase = LocalBase("/wxa");
    s.updateBase = LocalBase("/update");
    s.webBase = LocalBase("/web");
    s.agreementBase = LocalBase("/legal");
    s.makerBase = LocalBase("/maker");
    s.memberBase = LocalBase("/member");
    s.weiboBase = LocalBase("/ext/weibo");
    s.conversionToken = "5e0a7d19b3c84f62a9d0e4b7c1f8a236";
    s.wxaAppId = "wx0123456789abcdef";
    return s;
}

ServiceSettings ServiceSettings::LoadFromIni(const std::wstring& iniPath) {
    ServiceSettings s = Defaults();
    for (const Key& key : kKeys) {
        auto value = platform::ReadPrivateProfileValue(L"Service", key.name, iniPath);
        // A missing key keeps the default. An empty value is skipped for base URLs only, so a
        // non-base key such as http_proxy can be set to empty text.
        if (!value || (key.isBase && value->empty())) continue;
        s.*key.field = platform::WideToUtf8(*value);
        // A base that fails IsPermittedUrl is still stored and only logged, so its requests fail
        // instead of falling back to the default.
        if (key.isBase && !service::IsPermittedUrl(s.*key.field)) {
            VLOG_ERROR(
                "Config.ini [Service] %s is not usable (plain http is allowed to loopback only); "
                "its requests will fail",
                platform::WideToUtf8(key.name).c_str());
        }
    }
    return s;
}

const std::string& ServiceSettings::BaseUrl(ServiceKind kind) const {
    switch (kind) {
        case ServiceKind::kApi:
            return apiBase;
        case ServiceKind::kConversion:
            return conversionBase;
        case ServiceKind::kWxa:
            return wxaBase;
        case ServiceKind::kUpdate:
            return updateBase;
        case ServiceKind::kWeb:
            return webBase;
        case ServiceKind::kAgreement:
            return agreementBase;
        case ServiceKind::kMaker:
            return makerBase;
        case ServiceKind::kMember:
            return memberBase;
        case ServiceKind::kWeibo:
            return weiboBase;
    }
    // Reached only for a value outside the enumerators, which gets the API base.
    return apiBase;
}

ServiceSettings GetServiceSettings() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_settings) {
        g_settings =
            ServiceSettings::LoadFromIni(platform::JoinPath(platform::GetProgramDir(), L"Config.ini"));
    }
    // Returns a copy, so callers keep one consistent set after the lock is released, even if
    // SetServiceSettings replaces the stored one.
    return *g_settings;
}

void SetServiceSettings(const ServiceSettings& settings) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_settings = settings;
}

std::string JoinServiceUrl(std::string_view base, std::string_view pathAndQuery) {
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    while (!pathAndQuery.empty() && pathAndQuery.front() == '/') pathAndQuery.remove_prefix(1);
    std::string url(base);
    url += '/';
    url += pathAndQuery;
    return url;
}

std::string ServiceUrl(ServiceKind kind, std::string_view pathAndQuery) {
    // Takes a fresh settings copy on each call, so a SetServiceSettings call takes effect for the
    // next URL built.
    return JoinServiceUrl(GetServiceSettings().BaseUrl(kind), pathAndQuery);
}

std::string QueryValue(const std::wstring& text) { return platform::WideToUtf8(UrlEncode(text)); }

// The UTF-8 overload widens first, so both forms go through the same UrlEncode.
std::string QueryValue(const std::string& utf8) { return QueryValue(platform::Utf8ToWide(utf8)); }
