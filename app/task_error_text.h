// The message the main window shows for the result code of a conversion, upload, protection or
// preview task.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The component's result for an output that could not be written (missing folder, full disk, no
// rights).
inline constexpr int kResultWriteFailed = 6;
// The component's result for a preview that took longer than its time limit (the page is too
// complex to draw in time).
inline constexpr int kResultPreviewTimedOut = 15;

std::wstring GetTaskErrorText(int code);

// The message for a task whose output was to be written to outputPath (a file path), about
// expectedBytes long. A failed write names the output's folder and says whether its disk is
// full (less free space there than the output needs, plus a margin); any other code reads as
// GetTaskErrorText says.
std::wstring GetOutputErrorText(int code, const std::wstring& outputPath, std::uint64_t expectedBytes);

// The message for a safe-box container whose new version could not be written into the folder of
// containerPath (the component's kResultWriteFailed, or the store temporary's ERROR_DISK_FULL or
// ERROR_ACCESS_DENIED); expectedBytes is about what the new version needs. Names the folder and,
// when the disk lacks the room, says so. nullopt for any other code, which the caller words itself.
std::optional<std::wstring> GetContainerWriteErrorText(int code, const std::wstring& containerPath,
                                                       std::uint64_t expectedBytes);
