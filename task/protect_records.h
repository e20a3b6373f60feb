// The protection job's records (the component's contract, components/contract/protect_records.h)
// and the program's own words for them: the conversion modes, and the protection modes' names on
// the wire.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "components/contract/protect_records.h"

// The kind of source document a conversion task turns into PDF.
enum ConvertMode : int {
    kConvertImage = 0,
    kConvertText = 1,
    kConvertPowerPoint = 2,
    kConvertWord = 3,
    kConvertExcel = 4,
};

// The mode for a file extension (without the dot, any case); nullopt for a type that is not
// converted ("pdf" included).
std::optional<ConvertMode> ConvertModeForExtension(std::wstring_view extension);
// The job type the conversion web API expects for the mode (16, 0, 14, 12, 13); -1 for others.
int ConvertApiJobType(int mode);
// The wire name of the mode sent to the web service ("CUSTOMIZE", ...); empty for other values.
std::wstring ProtectModeWireName(int mode);
