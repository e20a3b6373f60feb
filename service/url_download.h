// DownloadUrlToFile: the program's one way of fetching a file from a web address (account
// pictures, cover templates, converted documents, mini-program code images).
//
// The body goes to a temporary file beside `path` (platform::ReplacingFile); only a complete
// download replaces `path` (synced and renamed over it), so a failure never leaves a partial or
// error file behind and never touches what `path` held before. Blocking: call it on a worker
// thread.
#pragma once

#include <cstdint>
#include <string>

class CHttpClient;

// Downloads url (http or https only; anything else is refused without a request) into path.
// False on a transfer error, an HTTP status of 400 or more, or once more than maxBytes have
// arrived; the temporary file is removed then. client: a cancellable client of the caller
// (another thread may Cancel it to stop the download), or null for a client of its own. The
// client's progress sink is used for the call and cleared afterwards.
[[nodiscard]] bool DownloadUrlToFile(const std::wstring& url, const std::wstring& path, std::int64_t maxBytes,
                                     CHttpClient* client = nullptr);
