// Readers of the web service's JSON replies and builders of two request bodies.
//
// Every parser takes the reply body (UTF-8) and fails softly: an empty body, text that is not
// JSON, a root that is not an object, or a value of the wrong JSON type gives the parser's
// failure value (-1, or false for the bool parsers). Fields filled before such a value was met
// stay filled. Nothing here throws. Callable from any thread.
#pragma once

#include <string>
#include <vector>

#include "service/service_records.h"

// "ret" as int; -1 when absent.
int ParseRet(const std::string& body);
// "ret" (-1 when absent); "data" as text into *data when present, whatever "ret" says.
int ParseRetAndData(const std::string& body, std::wstring* data);
// True when "ret" is present: ret and "msg" (empty when absent) go into *reply.
bool ParseRetAndMsg(const std::string& body, ReplyText* reply);
// As ParseRetAndMsg with "data" in place of "msg".
bool ParseReceiptReply(const std::string& body, ReplyText* reply);
// "data" as bool; false when absent and on every failure (an empty body included).
bool ParseDataBool(const std::string& body);
// "data" as int; -1 when absent.
int ParseDataInt(const std::string& body);
// Copies the members of the object "data" that are present; 0 for any JSON object.
int ParseBindInfo(const std::string& body, BindInfo* info);
// "ret" (-1 when absent); on 0 the members of the object "data" that are present.
int ParseBalance(const std::string& body, BalanceInfo* info);
// "ret" (-1 when absent); on 0 appends one row per element of data.list (-1 when "data" is an
// object whose "list" is not an array). Reader and like counts are clamped to 0..INT_MAX.
int ParseShareList(const std::string& body, std::vector<CommonDocInfo>* rows);
// "ret" (-1 when absent); on 0 appends one row per element of the array "data".
int ParseDocumentList(const std::string& body, std::vector<DocumentListItem>* rows);
// "ret" (-1 when absent); on 0 the members of "data" and its certification object that are present.
int ParseUserInfo(const std::string& body, UserInfo* info);

// The conversion web API's upload and job replies. 0 when "code" is "SUCCESS" (then "data.id" and
// "data.key" when present); -2 for the size-rule refusal; -1 otherwise, "code" missing included.
int ParseUploadReply(const std::string& body, UploadReplyInfo* info);
inline constexpr const char* kUploadSizeRuleText =
    "Failid To Upload Docs,Single Doc Size Must Be Greater Then 0b And Less than 100M,"
    "And The Total Size Of Batch Files Must Be Less Than 200M ";
// The conversion job's status poll. *value is set to -1 on entry, so a reply without a usable
// state-map value never reads as success (10000). -1 when "code" is present and not "SUCCESS";
// else "data.state" into *state when present and the last signed-integer member of
// "data.docStateMap" (in name order) into *value; 0.
int ParseJobStatus(const std::string& body, std::wstring* state, int* value);

// The job request body: [{"id": docId}] in the styled layout.
std::wstring BuildJobRequest(const std::wstring& docId);
// The feedback body: {"body": body, "tag": tag} in the styled layout.
std::wstring BuildFeedbackJson(const std::wstring& body, const std::wstring& tag);

// Wide text to UTF-8 (the toolkit's wide strings are std::wstring at this layer).
std::string SStringWToUtf8(const std::wstring& text);
