// Lookups of the program's binary resources ("PDF" 120, "PNG" 121, ...) for SetResourceLookup,
// reading through the toolkit's resource providers.
#pragma once

#include "app/resource_store.h"

namespace SOUI {
struct IResProvider;
class SApplication;
}  // namespace SOUI

// Reads through one provider, which must outlive the lookup.
ResourceLookup ResourceLookupIn(SOUI::IResProvider* provider);
// Reads through whichever of the application's providers holds the resource.
ResourceLookup ResourceLookupIn(SOUI::SApplication* app);
