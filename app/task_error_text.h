// The message the main window shows for the result code of a conversion, upload or protection task.
#pragma once

#include <cstdint>
#include <string>

// The component's result for an output that could not be written (missing folder, full disk, no
// rights).
inline constexpr int kResultWriteFailed = 6;

std::wstring GetTaskErrorText(int code);

// The message for a task whose output was to be written to outputPath (a file path), about
// expectedBytes long. A failed write names the output's folder and says whether its disk is
// full (less free space there than the output needs, plus a margin); any other code reads as
// GetTaskErrorText says.
std::wstring GetOutputErrorText(int code, const std::wstring& outputPath, std::uint64_t expectedBytes);
