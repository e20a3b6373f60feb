/*
 * Builds ResourceLookup callables that fetch a resource's raw bytes by type and numeric id, either
 * from one fixed provider or from whichever provider the application's manager finds for that
 * resource. Both paths end in ReadResource, which yields nothing when the provider is null, the
 * resource is empty or the read fails.
 */
#include "app/composition/resource_lookup.h"

#include "toolkit/ui/app.h"
#include "toolkit/ui/res_provider.h"

namespace {

std::optional<std::string> ReadResource(SOUI::IResProvider* res, const std::wstring& type, int id) {
    if (res == nullptr) return std::nullopt;
    // The id is looked up by its decimal text, so 120 is asked for under the name "120".
    const std::wstring name = std::to_wstring(id);
    const size_t size = res->GetRawBufferSize(type.c_str(), name.c_str());
    if (size == 0) return std::nullopt;
    std::string data(size, '\0');
    if (!res->GetRawBuffer(type.c_str(), name.c_str(), data.data(), size)) return std::nullopt;
    return data;
}

}  // namespace

ResourceLookup ResourceLookupIn(SOUI::IResProvider* provider) {
    return [provider](const std::wstring& type, int id) { return ReadResource(provider, type, id); };
}

ResourceLookup ResourceLookupIn(SOUI::SApplication* app) {
    return [app](const std::wstring& type, int id) {
        return ReadResource(app->GetResProviderMgr().FindProvider(type.c_str(), std::to_wstring(id).c_str()),
                            type, id);
    };
}
