// The message the main window shows for the result code of a conversion, upload, protection or
// preview task.
#pragma once

#include <optional>
#include <string>

// The component's results for an output that could not be written: its disk was full (no space
// left, or the quota used up), or any other refusal (folder missing, no rights, read-only). The
// write itself tells them apart (components/contract/vemra_component_api.h).
inline constexpr int kResultWriteFailed = 6;
inline constexpr int kResultDiskFull = 16;

// True for either of the component's write failures.
constexpr bool IsOutputWriteFailure(int code) {
    return code == kResultWriteFailed || code == kResultDiskFull;
}

// The component's result for a preview that took longer than its time limit (the page is too
// complex to draw in time).
inline constexpr int kResultPreviewTimedOut = 15;

std::wstring GetTaskErrorText(int code);

// The message for a task whose output was to be written to outputPath (a file path): a failed
// write names the output's folder and says what the write reported, a full disk or a folder that
// is missing or refuses the write; any other code reads as GetTaskErrorText says.
std::wstring GetOutputErrorText(int code, const std::wstring& outputPath);

// The message for a safe-box container whose new version could not be written into the folder of
// containerPath: the component's kResultDiskFull or kResultWriteFailed, or the store temporary's
// ERROR_DISK_FULL or ERROR_ACCESS_DENIED. Names the folder and what the write reported. nullopt
// for any other code, which the caller words itself.
std::optional<std::wstring> GetContainerWriteErrorText(int code, const std::wstring& containerPath);
