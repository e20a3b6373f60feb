// Small helpers shared by the document tasks' sources (not for use outside task/).
#pragma once

#include <string>

// Removes the file when it exists; errors are ignored (the caller checks what it needs).
void RemoveFileIfExists(const std::wstring& path);
// True when a regular file is at the path.
bool RegularFileExists(const std::wstring& path);
// Size of the regular file at the path; -1 when there is none.
long long RegularFileSize(const std::wstring& path);

// The component's progress callback of the conversions and previews (user: the CTask): goes on
// until the task is cancelled, true without a task; reports nothing.
bool ContinueUnlessCancelled(int done, int total, void* user);

// Inside a catch block: logs the exception being handled and returns the result a task reports
// for it (-1), so that no exception leaves a task's Run without its end report.
int TaskExceptionResult() noexcept;
