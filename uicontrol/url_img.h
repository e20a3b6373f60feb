// SUrlImg ("imgex"): an image given by a web address (account pictures). The picture is kept in
// the per-user Icon folder under the MD5 of the address, so it is downloaded once and later shown
// at once; until it is there the "defIcon" skin shows (set "defIcon" before "Url"). A cached file
// that is no picture is deleted and the address handled as uncached. Downloads run on worker
// threads through DownloadUrlToFile (at most kMaxPictureBytes, so an error page is never cached);
// the picture is put in on the loop of the thread that set "Url", and only when the control still
// exists then. UI thread only, except the two static functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "toolkit/ui/controls.h"

namespace SOUI {

class SUrlImg : public SImageWnd {
    SOUI_CLASS_NAME(SUrlImg, L"imgex")
public:
    static constexpr std::int64_t kMaxPictureBytes = 5 << 20;

    // The cache file of an address: the Icon folder followed by the MD5 text of the address.
    static std::wstring CacheFileOf(const SStringW& url);
    // Stops every running download and waits for its thread (shut-down, before libcurl's global
    // clean-up and before the UI thread's loop goes). Any thread.
    static void CancelAndJoinDownloads();
    // Downloads not yet finished. Any thread.
    static size_t RunningDownloads();

    const SStringW& GetUrl() const { return url_; }

    SOUI_ATTRS_BEGIN()
    ATTR_CUSTOM(L"Url", OnAttrUrl)
    ATTR_CUSTOM(L"defIcon", OnAttrDefIcon)
    SOUI_ATTRS_END()

protected:
    HRESULT OnAttrUrl(const SStringW& value, BOOL loading);
    HRESULT OnAttrDefIcon(const SStringW& value, BOOL loading);
    // Shows the picture file as a one-image skin; false when it is no picture.
    bool ShowFile(const std::wstring& path);
    void StartDownload(const std::wstring& path);

    SStringW url_;
    SStringW defIcon_;
};

}  // namespace SOUI
