#include "task/publish.h"

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "app/app_context.h"
#include "app/file_utils.h"
#include "app/log.h"
#include "app/text_utils.h"
#include "platform/file_write.h"
#include "platform/held_item.h"
#include "platform/private_folder.h"
#include "platform/text.h"
#include "service/http_client.h"
#include "service/json_text.h"
#include "service/reply_parsers.h"
#include "service/request_scope.h"
#include "service/service_settings.h"
#include "service/service_token.h"
#include "task/document_tasks_internal.h"

namespace fs = std::filesystem;

namespace {

const std::wstring kProtectedMarker = L"-已保护";
constexpr const char* kDataUrlPrefix = "data:image/";
constexpr const char* kBase64Marker = ";base64,";

// Dropping an unused upload at the service: the end of the publication waits for it.
constexpr int kDropUploadSeconds = 3;

std::mutex g_loginLock;
std::function<bool()> g_loginCheck;

std::string Utf8(const std::wstring& text) { return platform::WideToUtf8(text); }
fs::path FsPath(const std::wstring& path) { return fs::path(Utf8(path)); }

// The upload copies' folder in the cache folder, opened.
std::optional<std::string> UploadFolder(std::string* error) {
    return platform::OpenUserFolder(Utf8(CAppContext::Instance().GetCacheDir() + L"Upload"), error);
}
const char* Flag(bool on) { return on ? "true" : "false"; }

// The upload copy of the protected file, in a folder of its own under the cache folder, held by
// this run while it lives (platform/held_item.h); both go when the copy does, and what a killed
// run left (a readable copy) goes at the next start or publication (RemoveLeftUploadCopies).
class UploadCopy {
public:
    UploadCopy() = default;
    UploadCopy(const UploadCopy&) = delete;
    UploadCopy& operator=(const UploadCopy&) = delete;
    ~UploadCopy() { Remove(); }

    // Makes the copy of `protectedFile` named `name`; with `move` the protected file is moved
    // there (it is removed in any case then). False when no copy could be made.
    bool Make(const std::wstring& protectedFile, const std::wstring& name, bool move) {
        if (name.empty()) return false;
        std::string error;
        const std::optional<std::string> uploads = UploadFolder(&error);
        if (uploads) RemoveLeftUploadCopies();
        std::optional<platform::HeldItem> folder =
            uploads ? platform::HeldItem::MakeFolder(*uploads, "", &error) : std::nullopt;
        if (!folder) {
            VLOG_WARN("no folder for the upload copy: %s", error.c_str());
            if (move) RemoveFileIfExists(protectedFile);
            return false;
        }
        folder_ = std::move(*folder);
        const fs::path target = fs::path(folder_.path()) / fs::path(Utf8(name));
        const fs::path source = FsPath(protectedFile);
        std::error_code ec;
        bool made = false;
        if (move) {
            fs::rename(source, target, ec);
            made = !ec;
        }
        if (!made) made = fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec) && !ec;
        if (move) fs::remove(source, ec);
        if (made) path_ = platform::Utf8ToWide(target.string());
        return made;
    }
    const std::wstring& path() const { return path_; }
    void Remove() {
        folder_.Remove();
        path_.clear();
    }

private:
    platform::HeldItem folder_;
    std::wstring path_;
};

// Asks the service to drop an upload no registration took; false when the request did not get an
// answer. Best effort: a failure is only logged.
bool DropUnusedUpload(const std::wstring& storedPath, const std::wstring& token) {
    // A scope of its own, which the give-up that just ended the publication does not stop, and a
    // short one: the end of the task (and a program that quits) waits for it.
    const RequestScope own([] { return false; }, RequestLimits{kDropUploadSeconds, kDropUploadSeconds});
    CHttpClient client(false);
    client.SetTimeout(kDropUploadSeconds);
    const std::string url = ServiceUrl(ServiceKind::kApi, "v2/file/upload?token=" + QueryValue(token) +
                                                              "&filePath=" + QueryValue(storedPath));
    if (!client.Delete(url)) {
        VLOG_WARN("an unused upload could not be dropped at the service: %s", client.GetErrorText().c_str());
        return false;
    }
    // 40400: a registration whose answer was lost took it after all, or it is gone already.
    if (const int ret = ParseRet(client.GetResponse()); ret != 0)
        VLOG_INFO("the service did not drop an unused upload: %d", ret);
    return true;
}

// The uploads of one publication that no registration has taken yet. Those still held when the
// publication ends (given up, timed out, refused) are dropped at the service, so that they do not
// count against the account's upload space for a day.
class UnusedUploads {
public:
    explicit UnusedUploads(std::wstring token) : token_(std::move(token)) {}
    UnusedUploads(const UnusedUploads&) = delete;
    UnusedUploads& operator=(const UnusedUploads&) = delete;
    ~UnusedUploads() {
        try {
            // A service that did not answer one would not answer the next either.
            for (const std::wstring& path : paths_)
                if (!DropUnusedUpload(path, token_)) break;
        } catch (...) {
            VLOG_WARN("dropping the unused uploads failed");
        }
    }

    void Add(const std::wstring& storedPath) {
        if (!storedPath.empty()) paths_.push_back(storedPath);
    }
    // The registration took them.
    void Registered() { paths_.clear(); }

private:
    std::wstring token_;
    std::vector<std::wstring> paths_;
};

// "ret" of a reply the publishing reads itself; false when the reply is not an object with an
// integer "ret".
bool ReadRet(const std::string& body, int* ret) {
    Json::Value root;
    if (!service::ReadJson(body, &root) || !root.isObject() || !root.isMember("ret") || !root["ret"].isInt())
        return false;
    *ret = root["ret"].asInt();
    return true;
}

long long ParseDecimal(const std::wstring& text) {
    const std::string narrow = Utf8(text);
    long long value = 0;
    auto [end, ec] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), value);
    return ec == std::errc() && end == narrow.data() + narrow.size() && value >= 0 ? value : 0;
}

int RegisterLocalDocument(const ProtectSettingEx& r) {
    const std::wstring token = GetServiceToken(false);
    const std::string query =
        "createDocument?docId=" + QueryValue(r.wsDocId) + "&docInfoMd5=" + QueryValue(r.strDocInfoMd5) +
        "&docMd5=" + QueryValue(r.strFileMd5) + "&docName=" + QueryValue(GetFileName(r.strSrcPath)) +
        "&docPasswd=" + QueryValue(r.wsUserPassword) +
        "&docSize=" + std::to_string(ParseDecimal(r.strFileSize)) +
        "&pageSize=" + std::to_string(r.nPageCount) + "&price=" + std::to_string(r.nPrice) +
        "&token=" + QueryValue(token) + "&randomPwd=" + Flag(r.bRandomPassword) +
        "&expiredTime=" + QueryValue(r.strExpiredTime) + "&tinyUrl=" + QueryValue(r.strLink);
    CHttpClient client(false);
    if (!client.Get(ServiceUrl(ServiceKind::kApi, query)) || client.GetResponse().empty()) return -1;
    return ParseRet(client.GetResponse());
}

// Uploads one file; the service's "ret" (-1 without a usable reply), the stored path in *stored.
int UploadForPublishing(const std::wstring& path, const std::wstring& token, std::wstring* stored) {
    CHttpClient client(false);
    client.AddHeader("Content-Type", "multipart/form-data");
    const std::string url =
        ServiceUrl(ServiceKind::kApi, "v2/file/upload?plateForm=PC&token=" + QueryValue(token) +
                                          "&fileName=" + QueryValue(GetFileName(path)));
    if (!client.UploadFile(url, path))
        VLOG_WARN("upload failed in transport: %s", client.GetErrorText().c_str());
    return ParseRetAndData(client.GetResponse(), stored);
}

// POSTs the body with the JSON headers; false on a transport failure.
bool PostJson(CHttpClient& client, const std::string& pathAndQuery, const Json::Value& body) {
    AddJsonHeaders(client);
    return client.Post(ServiceUrl(ServiceKind::kApi, pathAndQuery), service::WriteCompactJson(body));
}

// Fetches the mini-program code of the link id (asked at most twice); the Base64 payload of the
// image, or empty.
std::string FetchMiniProgramCode(const std::wstring& linkId, int protectMode) {
    const std::string page =
        protectMode == kProtectPaidDocument ? "pages/reader/reader" : "pages/fileScan/fileScan";
    const std::string url = ServiceUrl(
        ServiceKind::kWxa, "wxacode/getUnlimited?appId=" + QueryValue(GetServiceSettings().wxaAppId) +
                               "&page=" + QueryValue(page) + "&scene=" + QueryValue(linkId));
    CHttpClient client(false);
    AddJsonHeaders(client);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!client.PostEmpty(url)) continue;
        std::string image = MiniProgramCodeImage(client.GetResponse());
        if (!image.empty()) return image;
    }
    return {};
}

// The mini-program code of a published link document; the result stays 0 unless insertQRCode
// answers with another "ret".
int PublishCodeImage(const ProtectSettingEx& r) {
    const std::wstring& link = r.strLink;
    const size_t slash = link.rfind(L'/');
    const std::wstring linkId = slash == std::wstring::npos ? link : link.substr(slash + 1);
    const std::wstring imagePath = CAppContext::Instance().GetCacheDir() + L"WeChat.png";

    const std::string image = FetchMiniProgramCode(linkId, r.nProtectMode);
    if (image.empty()) {
        VLOG_WARN("no mini-program code for the link; published without it");
        RemoveFileIfExists(imagePath);
        return 0;
    }
    if (!DecodeBase64ToFile(image, Utf8(imagePath))) VLOG_WARN("the mini-program code could not be written");

    Json::Value body(Json::objectValue);
    body["linkId"] = Utf8(linkId);
    body["qrCode"] = image;
    CHttpClient client(false);
    if (!PostJson(client, "v2/tinyUrl/insertQRCode?plateForm=PC&token=" + QueryValue(r.strToken), body))
        return 0;
    int ret = 0;
    return ReadRet(client.GetResponse(), &ret) ? ret : 0;
}

int PublishLinkDocument(ProtectSettingEx& r, std::wstring* link) {
    // An earlier document's code image must not pass for this link's.
    RemoveFileIfExists(CAppContext::Instance().GetCacheDir() + L"WeChat.png");
    UploadCopy copy;
    // The local protected file of a link document goes; the service keeps the document.
    if (!copy.Make(r.strOutPath, UploadCopyName(r.strOutPath), /*move=*/true)) {
        RemoveFileIfExists(r.strOutPath);
        return -1;
    }
    UnusedUploads unused(r.strToken);
    std::wstring filePath;
    if (int ret = UploadForPublishing(copy.path(), r.strToken, &filePath); ret != 0) return ret;
    unused.Add(filePath);
    std::wstring coverPath;
    if (r.bCoverUpload) {
        if (int ret = UploadForPublishing(r.wsCoverPdf, r.strToken, &coverPath); ret != 0) return ret;
        unused.Add(coverPath);
    }
    const Json::Value body =
        BuildGenerateDocBody(r, GetFileName(copy.path()), filePath, coverPath, GetProgramVersion());
    CHttpClient client(false);
    if (!PostJson(client, "v2/doc/generateDoc?plateForm=pc&token=" + QueryValue(r.strToken), body)) return -1;
    std::wstring shareLink;
    if (int ret = ParseRetAndData(client.GetResponse(), &shareLink); ret != 0) return ret;
    unused.Registered();
    r.strLink = shareLink;
    *link = shareLink;
    copy.Remove();
    return PublishCodeImage(r);
}

int PublishSpecialCodeDocument(const ProtectSettingEx& r) {
    UploadCopy copy;
    if (!copy.Make(r.strOutPath, UploadCopyName(r.strOutPath), /*move=*/false)) return -1;
    UnusedUploads unused(r.strToken);
    std::wstring filePath;
    if (int ret = UploadForPublishing(copy.path(), r.strToken, &filePath); ret != 0) return ret;
    unused.Add(filePath);
    const Json::Value body = BuildSpecialCodeBody(r, GetFileName(copy.path()), filePath);
    CHttpClient client(false);
    if (!PostJson(client, "v2/doc/specialCodeGenerate?plateForm=pc&token=" + QueryValue(r.strToken), body))
        return -1;
    int ret = -1;
    ReadRet(client.GetResponse(), &ret);
    if (ret == 0) unused.Registered();
    return ret;
}

int DecodeSextet(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

void RemoveLeftUploadCopies() {
    if (const std::optional<std::string> uploads = UploadFolder(nullptr))
        platform::RemoveUnheldItems(*uploads, "");
}

void SetLoginCheck(std::function<bool()> check) {
    std::lock_guard<std::mutex> lock(g_loginLock);
    g_loginCheck = std::move(check);
}

bool IsUserLoggedIn() {
    std::function<bool()> check;
    {
        std::lock_guard<std::mutex> lock(g_loginLock);
        check = g_loginCheck;
    }
    return check && check();
}

std::wstring UploadCopyName(const std::wstring& outPath) {
    const std::wstring name = GetFileName(outPath).empty() ? outPath : GetFileName(outPath);
    const size_t marker = name.find(kProtectedMarker);
    if (marker == std::wstring::npos || marker == 0) return {};
    return name.substr(0, marker) + L".pdf";
}

Json::Value BuildGenerateDocBody(const ProtectSettingEx& r, const std::wstring& addFileName,
                                 const std::wstring& filePath, const std::wstring& coverPath,
                                 const std::wstring& version) {
    Json::Value body(Json::objectValue);
    body["addFileName"] = Utf8(addFileName);
    body["coverPage"] = r.bCoverUpload ? Utf8(coverPath) : std::string();
    body["coverPageState"] = Flag(r.bCoverPageState);
    body["receiptType"] = Flag(r.bReceipt);
    if (r.bReceipt) body["receiptStyle"] = r.nReceiptStyle;
    body["expiredTime"] = r.bHasExpiry ? Utf8(r.strExpiredTime) : std::string();
    if (!r.bHasExpiry && r.bBurnAfterReading) body["burnAfterReading"] = "true";
    if (r.nPayPrice > 0) {
        body["price"] = r.nPayPrice;
        body["createVersion"] = Utf8(version);
    }
    body["docInfoMD5"] = Utf8(r.strDocInfoMd5);
    body["docMD5"] = Utf8(r.strFileMd5);
    body["emails"] = Utf8(r.strEmails);
    body["startPage"] = r.vecPreviewPages.empty() ? 0 : r.vecPreviewPages.front();
    body["endPage"] = r.vecPreviewPages.empty() ? 0 : r.vecPreviewPages.back();
    body["filePath"] = Utf8(filePath);
    body["permission"] = Json::UInt(static_cast<std::uint32_t>(r.nPermisson));
    body["preview"] = Flag(!r.vecPreviewPages.empty());
    body["protectMode"] = Utf8(ProtectModeWireName(r.nProtectMode));
    body["userPassword"] = Utf8(r.wsUserPassword);
    if (r.nProtectMode == kProtectPaidDocument) body["fileName"] = Utf8(r.strPayTitle);
    return body;
}

Json::Value BuildSpecialCodeBody(const ProtectSettingEx& r, const std::wstring& addFileName,
                                 const std::wstring& filePath) {
    Json::Value body(Json::objectValue);
    body["addFileName"] = Utf8(addFileName);
    body["expiredTime"] = r.bHasExpiry ? Utf8(r.strExpiredTime) : std::string();
    body["docInfoMD5"] = Utf8(r.strDocInfoMd5);
    body["docMD5"] = Utf8(r.strFileMd5);
    body["docId"] = Utf8(r.wsDocId);
    body["filePath"] = Utf8(filePath);
    body["page"] = r.nPageCount;
    body["permission"] = Json::UInt(static_cast<std::uint32_t>(r.nPermisson));
    body["receiptType"] = Flag(r.bReceipt);
    if (r.bReceipt) body["receiptStyle"] = r.nReceiptStyle;
    return body;
}

int ProtectAndPublish(ProtectSettingEx record, std::wstring* link) {
    if (!IsUserLoggedIn()) return -2;
    std::wstring ignored;
    if (link == nullptr) link = &ignored;
    if (record.bIsURL) return PublishLinkDocument(record, link);
    if (record.nProtectMode == kProtectSpecialCode) return PublishSpecialCodeDocument(record);
    return RegisterLocalDocument(record);
}

std::string MiniProgramCodeImage(const std::string& reply) {
    Json::Value root;
    if (!service::ReadJson(reply, &root) || !root.isString()) return {};
    const std::string url = root.asString();
    if (url.rfind(kDataUrlPrefix, 0) != 0) return {};
    const size_t marker = url.find(kBase64Marker);
    if (marker == std::string::npos) return {};
    std::string payload = url.substr(marker + std::char_traits<char>::length(kBase64Marker));
    if (payload.empty() || payload.size() > static_cast<size_t>(INT32_MAX / 2)) return {};
    std::vector<unsigned char> bytes(payload.size() * 3 / 4 + 4);
    int length = 0;
    if (Base64Decode(payload.data(), static_cast<int>(payload.size()), bytes.data(), &length) != 0 ||
        length == 0)
        return {};
    return payload;
}

int Base64Decode(const char* text, int length, unsigned char* out, int* outLength) {
    if (text == nullptr || out == nullptr || outLength == nullptr || length <= 0) return -1;
    std::uint32_t group = 0;
    int inGroup = 0;
    int padding = 0;
    int significant = 0;
    int written = 0;
    for (int i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || c == '\r' || c == ' ') continue;
        ++significant;
        if (c == '=') {
            // Padding only closes the last group: at most two, after at least two characters.
            if (inGroup < 2 || ++padding > 2) return -1;
            group <<= 6;
            ++inGroup;
        } else {
            const int value = DecodeSextet(c);
            if (value < 0 || padding > 0) return -1;
            group = (group << 6) | static_cast<std::uint32_t>(value);
            ++inGroup;
        }
        if (inGroup == 4) {
            const int bytes = 3 - padding;
            for (int b = 0; b < bytes; ++b)
                out[written++] = static_cast<unsigned char>(group >> (16 - 8 * b));
            group = 0;
            inGroup = 0;
            if (padding > 0) padding = 3;  // nothing may follow a padded group
        }
    }
    if (significant % 4 != 0) return -2;
    if (significant == 0) return -1;
    *outLength = written;
    return 0;
}

bool DecodeBase64ToFile(std::string text, const std::string& path) {
    if (text.empty() || text.size() > static_cast<size_t>(INT32_MAX / 2)) return false;
    std::vector<unsigned char> bytes(text.size() * 3 / 4 + 4, 0);
    int length = 0;
    if (Base64Decode(text.data(), static_cast<int>(text.size()), bytes.data(), &length) != 0) return false;
    return static_cast<bool>(platform::WriteFileReplacing(
        path, std::string_view(reinterpret_cast<const char*>(bytes.data()), static_cast<size_t>(length))));
}
