// Binary resources compiled into the program ("PNG" 121, "PDF" 120, "XML" 118, ...), reached by
// type and numeric id. The headless layers see resources only through this lookup; start-up
// installs the one that reads the program's compiled-in resources.
#pragma once

#include <functional>
#include <optional>
#include <string>

using ResourceLookup = std::function<std::optional<std::string>(const std::wstring& type, int id)>;

void SetResourceLookup(ResourceLookup lookup);
// The resource's bytes, or nullopt when it is missing (or no lookup is installed).
std::optional<std::string> FindProgramResource(const std::wstring& type, int id);
