// The mini-program code service (a QR code of the share link) and the update host.
#include <fstream>
#include <sstream>

#include "crypto.h"
#include "png_image.h"
#include "service_internal.h"

namespace vemra::webservice {

namespace {

// The same name serves both the installer route and its .sig route, and ReadRelease looks for it.
constexpr const char* kSetupName = "VemraVaultrineSetup.exe";

Reply WxaCode(Service& s, Call& c) {
    std::string appId = c.Q("appId"), page = c.Q("page"), scene = c.Q("scene");
    // Every failed check gives the same errcode 40001 body.
    auto refuse = [] {
        Json::Value v(Json::objectValue);
        v["errcode"] = 40001;
        v["errmsg"] = "invalid request";
        return JsonReply(v);
    };
    // ConstantTimeEquals makes the comparison time independent of where the two app ids differ.
    if (!ConstantTimeEquals(appId, s.options().wxaAppId)) return refuse();
    if (page != "pages/reader/reader" && page != "pages/fileScan/fileScan") return refuse();
    // scene must be exactly 8 alphanumeric characters and the link_id of an active link document.
    if (scene.size() != 8 || !IsAlnum(scene)) return refuse();
    {
        auto db = s.db().Read();
        if (!db.Int("SELECT 1 FROM documents WHERE link_id=?1 AND kind='link' AND state='active'", scene))
            return refuse();
    }
    auto bitmap = QrBitmap(s.ShareUrl(scene), 300);
    if (!bitmap) return refuse();
    std::string png = EncodePng(*bitmap);
    // A failed PNG encoding gets the service's Ret(500) JSON rather than the refusal body.
    if (png.empty()) return Ret(500);
    // One JSON string and nothing else: the client cuts the Base64 out at fixed positions.
    Reply r;
    r.body = "\"data:image/png;base64," + Base64Encode(png) + "\"";
    return r;
}

// The MD5 of the installer is reused while the file's mtime and size are unchanged, and recomputed
// when either changes.
struct Md5Cache {
    std::mutex mutex;
    fs::file_time_type mtime{};
    std::uintmax_t size = 0;
    std::string md5;
};

Md5Cache& InstallerMd5Cache() {
    static Md5Cache cache;
    return cache;
}

std::string InstallerMd5(const fs::path& installer) {
    std::error_code ec;
    auto mtime = fs::last_write_time(installer, ec);
    if (ec) return {};
    auto size = fs::file_size(installer, ec);
    if (ec) return {};
    Md5Cache& cache = InstallerMd5Cache();
    // The lock is held across the hash, so concurrent requests for a changed file hash it once.
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (cache.md5.empty() || cache.mtime != mtime || cache.size != size) {
        // If hashing fails, md5 stays empty, which forces a new attempt on the next call.
        cache.md5 = Md5FileHex(installer.string()).value_or("");
        cache.mtime = mtime;
        cache.size = size;
    }
    return cache.md5;
}

bool FourNumericParts(const std::string& v, std::vector<std::int64_t>* parts) {
    std::stringstream in(v);
    std::string part;
    parts->clear();
    while (std::getline(in, part, '.')) {
        if (!IsDigits(part) || part.size() > 9) return false;
        parts->push_back(*ParseInt64(part));
    }
    return parts->size() == 4 && v.back() != '.';
}

Reply Offer(Service& s) {
    // When ReadRelease found nothing usable, the reply carries the default fields of ReleaseOffer.
    ReleaseOffer offer = ReadRelease(s);
    Json::Value v(Json::objectValue);
    v["version"] = offer.version;
    v["md5"] = offer.md5;
    v["information"] = offer.information;
    v["focus"] = offer.focus;
    v["slient"] = offer.slient;
    return JsonReply(v);
}

Reply ReleaseFile(Service& s, const fs::path& relative, const std::string& type) {
    fs::path path = s.Dir("release") / relative;
    std::error_code ec;
    // Only regular files under the release folder are served; anything else gets a plain-text 404.
    if (!fs::is_regular_file(path, ec)) return TextReply(404, "not found");
    Reply r;
    r.filePath = path.string();
    r.contentType = type;
    return r;
}

}  // namespace

std::optional<int> CompareVersions(const std::string& a, const std::string& b) {
    std::vector<std::int64_t> pa, pb;
    if (!FourNumericParts(a, &pa) || !FourNumericParts(b, &pb)) return std::nullopt;
    for (std::size_t i = 0; i < 4; ++i)
        if (pa[i] != pb[i]) return pa[i] < pb[i] ? -1 : 1;
    return 0;
}

ReleaseOffer ReadRelease(Service& s) {
    ReleaseOffer offer;
    fs::path notice = s.Dir("release") / "newversion.json";
    fs::path installer = s.Dir("release") / kSetupName;
    std::ifstream in(notice, std::ios::binary);
    if (!in) return offer;
    std::stringstream text;
    text << in.rdbuf();
    auto json = ParseJson(text.str());
    std::error_code ec;
    // An offer is made only when the notice is an object with a string version and the installer
    // file exists.
    if (!json || !json->isObject() || !(*json)["version"].isString() || !fs::is_regular_file(installer, ec))
        return offer;
    std::vector<std::int64_t> parts;
    if (!FourNumericParts((*json)["version"].asString(), &parts)) {
        std::fprintf(stderr,
                     "vemra-webservice: release/newversion.json: the version needs four numeric parts\n");
        return offer;
    }
    // The md5 is computed before version is set, so an unreadable installer leaves the offer
    // without a version.
    offer.md5 = InstallerMd5(installer);
    if (offer.md5.empty()) return offer;
    offer.version = (*json)["version"].asString();
    offer.information = (*json)["information"].isString() ? (*json)["information"].asString() : "";
    offer.focus = (*json)["focus"].isBool() && (*json)["focus"].asBool();
    offer.slient = (*json)["slient"].isBool() && (*json)["slient"].asBool();
    // The offer time is the notice file's mtime, turned into milliseconds since the system clock's
    // epoch. It stays at its default if the mtime cannot be read.
    auto written = fs::last_write_time(notice, ec);
    if (!ec) {
        auto sys = std::chrono::file_clock::to_sys(written);
        offer.timeMs = std::chrono::duration_cast<std::chrono::milliseconds>(sys.time_since_epoch()).count();
    }
    return offer;
}

void AddWxaAndUpdateRoutes(Service& s) {
    s.Post("/wxa/wxacode/getUnlimited", [&s](Call& c) { return WxaCode(s, c); });
    s.Get("/update/cavendrel/update/newversion.htm", [&s](Call&) { return Offer(s); });
    s.Get("/update/cavendrel/update/VemraVaultrineSetup.exe",
          [&s](Call&) { return ReleaseFile(s, kSetupName, "application/octet-stream"); });
    s.Get("/update/cavendrel/update/VemraVaultrineSetup.exe.sig", [&s](Call&) {
        return ReleaseFile(s, std::string(kSetupName) + ".sig", "application/octet-stream");
    });
    // httplib hands over the percent-decoded path, so the route is the UTF-8 name.
    s.Get("/update/cavendrel/封面模板.pdf",
          [&s](Call&) { return ReleaseFile(s, fs::path("cavendrel") / "封面模板.pdf", "application/pdf"); });
}

}  // namespace vemra::webservice
