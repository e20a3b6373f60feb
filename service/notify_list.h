// Notice lists: reading the service's notice replies and the notice cache files, and writing the
// cache files. Callable from any thread.
#pragma once

#include <string>

#include "service/service_records.h"

// Reads a notice reply or cache file into *list, appending to what it holds.
// listForm: the notices are in data.list (the history reply); otherwise "data" is an array of
// notices or one notice object. Returns 0 (and sets list->ret to 0 and currentTime when present);
// the reply's "ret" when it is not 0, the list untouched; -1 for an empty or unreadable text, a
// root that is not an object, a missing "ret" or a value of the wrong type. Notices whose
// createTime is 0 or missing are skipped.
int ParseNotificationList(const std::string& text, NotifyMsgList* list, bool listForm);

// The cache file text: {"data": [{"createTime", "msg"}, ...] or null when empty, "ret"} in the
// styled layout, raw UTF-8.
void SerializeNotificationList(std::string& out, const NotifyMsgList& list);

// Merges the new notices into *old: the items of fresh that *old does not already hold (same
// createTime and msg) are inserted as one block at the index equal to their number; when *old is
// shorter, it is first padded with empty items (createTime 0) up to that index. Returns how many
// were inserted (0: *old unchanged). The caches' reader drops the empty items again.
size_t MergeNotificationList(NotifyMsgList* old, const NotifyMsgList& fresh);
