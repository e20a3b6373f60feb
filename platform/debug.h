// Debug output: the counterpart of the debugger output stream is standard error. What is written
// loses its credentials first (redact.h).
#pragma once

#include <string_view>

namespace platform {

void OutputDebugStringW(std::wstring_view text);
void OutputDebugStringA(std::string_view text);

}  // namespace platform
