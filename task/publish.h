// Publishing of a protected document to the web service, run by the protection task on its
// worker after the component wrote the protected file:
// - a local document (not a link, not special-code mode) is registered with createDocument and
//   stays in the output folder;
// - a special-code document is uploaded and registered with specialCodeGenerate; the protected
//   file stays in the output folder;
// - a link document is uploaded and registered with generateDoc, which answers the share link;
//   the link then gets a mini-program code image ("WeChat.png" in the cache folder) that is
//   registered with insertQRCode. The local protected file of a link document is removed.
//
// The uploaded file is a copy of the protected file in a folder of its own under the cache
// folder, named "<title>.pdf" after the output's name cut before "-已保护"; it is removed when
// publishing ends. Nothing else in the output folder is written or deleted. An upload that no
// registration took (publishing given up, timed out or refused after it) is dropped at the service
// before publishing returns: best effort, with a request of its own that the give-up does not stop
// and that ends within about 3 s; its failure is logged and never changes the result.
//
// Every request uses a client of its own. Inside a RequestScope (the protection task's) a cancel of
// the job stops the running request and sends no further one, so nothing is registered or
// published once the user gave the job up. Blocking (network).
#pragma once

#include <functional>
#include <string>

#include <json/json.h>

#include "task/protect_records.h"

// Whether a user is logged in: the user system installs its check at start-up. Without one, no
// user counts as logged in. Any thread.
void SetLoginCheck(std::function<bool()> check);
bool IsUserLoggedIn();

// Publishes the protected document that the record describes. Returns 0 when published (also a
// link document whose code image could not be fetched or registered in transport); -2 no user
// logged in; -1 a transport failure, an empty body or a reply without "ret", or no upload copy
// could be made; otherwise the service's "ret" of the first refusal (a refused createDocument is
// returned as it is). *link receives the share link of a link document when generateDoc succeeded
// and is left untouched otherwise.
int ProtectAndPublish(ProtectSettingEx record, std::wstring* link);
// Removes the upload copies (cache folder's "Upload") no live run holds: what a publication killed
// while its upload waited left, readable without a password. A start and every publication call it.
void RemoveLeftUploadCopies();

// The name the upload copy goes by on the wire: the output's file name cut before the first
// "-已保护", followed by ".pdf"; empty when the name has no such marker.
std::wstring UploadCopyName(const std::wstring& outPath);

// The request bodies, as JSON objects (written compactly with sorted keys when sent).
// addFileName: UploadCopyName; filePath / coverPath: the stored paths the uploads answered;
// version: the program's file version.
Json::Value BuildGenerateDocBody(const ProtectSettingEx& record, const std::wstring& addFileName,
                                 const std::wstring& filePath, const std::wstring& coverPath,
                                 const std::wstring& version);
Json::Value BuildSpecialCodeBody(const ProtectSettingEx& record, const std::wstring& addFileName,
                                 const std::wstring& filePath);

// The Base64 payload of a mini-program code reply: the reply must be a JSON string holding a data
// URL "data:image/<type>;base64,<payload>" whose payload decodes. Empty otherwise.
std::string MiniProgramCodeImage(const std::string& reply);

// Standard Base64 (RFC 4648 alphabet, "=" padding; line feed, carriage return and blank skipped).
// out holds at least length * 3 / 4 + 4 bytes. 0 with *outLength set; -1 a missing argument, a
// length of 0 or below, a character outside the alphabet or misplaced padding; -2 when the count
// of Base64 characters is not a multiple of 4.
int Base64Decode(const char* text, int length, unsigned char* out, int* outLength);
// Decodes the text and replaces the file with the bytes, whole (platform::WriteFileReplacing).
// False, with the file as it was, when the text does not decode or the file cannot be written.
bool DecodeBase64ToFile(std::string text, const std::string& path);
