/*
 * Backs the address-picture control. A cached file named by the MD5 of the address is shown at
 * once; otherwise the default skin shows while a worker thread downloads the file. Each download
 * is an entry in a global list, holding its thread, its running client and a cancel flag.
 * Shut-down empties the list, cancels every entry and joins every thread.
 */
#include "uicontrol/url_img.h"

#include <filesystem>
#include <list>
#include <memory>
#include <mutex>

#include "app/app_context.h"
#include "app/log.h"
#include "app/text_utils.h"
#include "platform/owned_thread.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "service/http_client.h"
#include "service/url_download.h"
#include "toolkit/ui/res_provider.h"

namespace SOUI {

namespace {

// One download on its worker thread. The client lives on the worker's stack; it is published
// here while it runs so that shut-down can cancel it.
struct Download {
    platform::OwnedThread thread;
    // Guards client and cancelled between the worker and CancelAndJoinDownloads.
    std::mutex lock;
    CHttpClient* client = nullptr;
    bool cancelled = false;
};

std::mutex g_downloadsLock;
std::list<std::shared_ptr<Download>> g_downloads;

// Joins the threads that have finished. Called with g_downloadsLock held.
void ReapFinished() {
    // Runs at each new download, so finished threads stay in the list only until the next one
    // starts.
    for (auto it = g_downloads.begin(); it != g_downloads.end();) {
        if (!(*it)->thread.Running()) {
            (*it)->thread.Stop();
            it = g_downloads.erase(it);
        } else {
            ++it;
        }
    }
}

std::string Utf8(const std::wstring& w) { return platform::WideToUtf8(w); }

}  // namespace

std::wstring SUrlImg::CacheFileOf(const SStringW& url) {
    return CAppContext::Instance().GetIconDir() + Md5OfText(std::wstring(url.c_str()));
}

void SUrlImg::CancelAndJoinDownloads() {
    std::list<std::shared_ptr<Download>> all;
    {
        std::lock_guard<std::mutex> g(g_downloadsLock);
        // The list is taken whole under its lock, so cancelling and joining run without holding
        // that lock.
        all.swap(g_downloads);
    }
    for (auto& d : all) {
        std::lock_guard<std::mutex> g(d->lock);
        d->cancelled = true;
        if (d->client) d->client->Cancel();
    }
    // Threads are joined only after all downloads are cancelled, so the downloads end together
    // rather than one after another.
    for (auto& d : all) d->thread.Stop();
}

size_t SUrlImg::RunningDownloads() {
    std::lock_guard<std::mutex> g(g_downloadsLock);
    size_t n = 0;
    for (auto& d : g_downloads)
        if (d->thread.Running()) ++n;
    return n;
}

HRESULT SUrlImg::OnAttrDefIcon(const SStringW& value, BOOL) {
    SApplication* app = SApplication::GetInstance();
    // The value goes through the resource provider's string lookup when an application exists.
    defIcon_ = app ? app->GetResProviderMgr().GetString(value) : value;
    return S_FALSE;
}

bool SUrlImg::ShowFile(const std::wstring& path) {
    SAutoRefPtr<IBitmap> bmp;
    bmp.Attach(SResLoadFromFile::LoadImage(path.c_str()));
    if (!bmp) return false;
    SSkinImgList* skin = new SSkinImgList();
    skin->SetImage(bmp);
    skin->SetStates(1);
    SetSkin(skin, 0, TRUE);
    skin->Release();  // the control holds it now
    return true;
}

HRESULT SUrlImg::OnAttrUrl(const SStringW& value, BOOL) {
    url_ = value;
    const std::wstring path = CacheFileOf(url_);
    std::error_code ec;
    // Because the error code is passed, a failed check counts as no cache file.
    if (std::filesystem::exists(platform::NativePath(path), ec)) {
        if (ShowFile(path)) return S_FALSE;
        // Not a picture (a damaged or foreign file): it goes, and the address is fetched again.
        VLOG_WARN("cached picture does not decode, fetching it again: %s", Utf8(path).c_str());
        std::filesystem::remove(platform::NativePath(path), ec);
    }
    if (!defIcon_.IsEmpty())
        if (ISkinObj* skin = GETSKIN(defIcon_, GetScale())) SetSkin(skin, 0);
    StartDownload(path);
    return S_FALSE;
}

void SUrlImg::StartDownload(const std::wstring& path) {
    auto d = std::make_shared<Download>();
    const std::wstring url = url_.c_str();
    // The handle, not the pointer, goes to the worker. The show task can then look the control up
    // and skip it once it is gone.
    const SWND self = swnd_;
    SMessageLoop* loop = SMessageLoop::ForCurrentThread();
    std::lock_guard<std::mutex> g(g_downloadsLock);
    ReapFinished();
    g_downloads.push_back(d);
    // The worker holds the download's state but never its last reference: a download leaves the
    // list only once its thread is joined.
    d->thread.Start([d, url, path, self, loop](std::stop_token) {
        VLOG_INFO("URLDownloadToFile url = %s", Utf8(url).c_str());
        VLOG_INFO("URLDownloadToFile path = %s", Utf8(path).c_str());
        CHttpClient client(true);
        bool ok = false;
        {
            std::lock_guard<std::mutex> lk(d->lock);
            // A download cancelled before it began leaves the client null and skips the fetch.
            d->client = d->cancelled ? nullptr : &client;
        }
        if (d->client) ok = DownloadUrlToFile(UrlEncode(url), path, kMaxPictureBytes, &client);
        {
            std::lock_guard<std::mutex> lk(d->lock);
            d->client = nullptr;
            // A cancel that arrives during the fetch turns a finished download into a failure, so
            // nothing is shown.
            ok = ok && !d->cancelled;
        }
        if (!ok) {
            VLOG_ERROR("URLDownloadToFile fail %s", Utf8(path).c_str());
        } else {
            VLOG_INFO("URLDownloadToFile success %s", Utf8(path).c_str());
            loop->RunOnLoopThread([self, path] {
                if (auto* img = dynamic_cast<SUrlImg*>(SWindowMgr::GetWindow(self))) img->ShowFile(path);
            });
        }
    });
}

}  // namespace SOUI
