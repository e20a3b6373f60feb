// The browser control ("iectrl"): shows the page of its "url". This build has no embedded web
// engine: the control shows a centred link, "在浏览器中打开页面", that opens the page in the
// desktop's browser. An instance without a url (the hidden "ie_contact") makes nothing at all.
// The look switches ("disableScrollbar", "disable3DBorder", "disableContextMenu",
// "disableTextSelect") are read and kept for an embedded page; the link form has none of those
// parts. Nothing of a page reaches the program (no script bridge, no browser events).
// UI thread only.
#pragma once

#include "toolkit/ui/activex.h"

namespace SOUI {

class SLink;

class SIECtrl : public SActiveX {
    SOUI_CLASS_NAME(SIECtrl, L"iectrl")
public:
    // Stores the url and shows it (the link opens it from then on); false for an empty url.
    bool Navigate(const SStringW& url);
    const SStringW& GetUrl() const { return url_; }
    // The link that opens the page, null until there is a url.
    SLink* GetLink() const { return link_; }

    SOUI_ATTRS_BEGIN()
        ATTR_I18NSTRW(L"url", url_, FALSE)
        ATTR_INT(L"disableScrollbar", disableScrollbar_, FALSE)
        ATTR_INT(L"disable3DBorder", disable3DBorder_, FALSE)
        ATTR_INT(L"disableContextMenu", disableContextMenu_, FALSE)
        ATTR_INT(L"disableTextSelect", disableTextSelect_, FALSE)
    SOUI_ATTRS_END()

protected:
    BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
    void MakeLink();
    bool OnLinkClick(EventArgs* e);

    SStringW url_;
    int disableScrollbar_ = 0;
    int disable3DBorder_ = 0;
    int disableContextMenu_ = 0;
    int disableTextSelect_ = 0;
    SLink* link_ = nullptr;
};

}  // namespace SOUI
