// The start-up check for planted system libraries: a file in the program folder named like one of
// the system libraries the original platform would load from there instead of the system's.
#pragma once

#include <string>

// The name, as listed, of the first listed library found in programDir (letter case ignored), or
// the empty text.
std::wstring FindPlantedDll(const std::wstring& programDir);
