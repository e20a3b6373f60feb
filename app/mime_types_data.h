// The built-in extension-to-MIME-type map, a JSON object generated from app/mime_types.json.
#pragma once

extern const char* const kMimeTypesJson;
