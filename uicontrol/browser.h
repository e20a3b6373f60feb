// The browser control ("iectrl"): shows the page of its "url". When the program has installed a
// page view (the web-view library, `SetPageViewFactory`), the page is shown inside the control,
// with the look switches ("disableScrollbar", "disable3DBorder", "disableContextMenu",
// "disableTextSelect") applied; the view is made when the control is first visible. Without one,
// the control shows a centred link, "在浏览器中打开页面", that opens the page in the desktop's
// browser. An instance without a url (the hidden "ie_contact") makes nothing at all. Nothing of a
// page reaches the program (no script bridge, no browser events). UI thread only.
#pragma once

#include "toolkit/ui/activex.h"

class QWidget;

namespace SOUI {

class SLink;
class SIECtrl;

// Makes the embedded page views; one for the process, installed before the first control is made.
class IPageViewFactory {
public:
    virtual ~IPageViewFactory() = default;
    // A child widget of `parent` that shows `ctrl`'s url with its switches; null when none can be made.
    virtual QWidget* Create(QWidget* parent, const SIECtrl& ctrl) = 0;
    // Shows another page in a view made by Create.
    virtual void Load(QWidget* view, const SStringW& url) = 0;
};

class SIECtrl : public SActiveX {
    SOUI_CLASS_NAME(SIECtrl, L"iectrl")
public:
    // The process's page views (not owned; null: the link form).
    static void SetPageViewFactory(IPageViewFactory* factory);
    static IPageViewFactory* GetPageViewFactory();

    // Stores the url and shows it (in the page view, or through the link from then on); false for
    // an empty url. With page views the view is made when the control is first visible.
    bool Navigate(const SStringW& url);
    const SStringW& GetUrl() const { return url_; }
    bool IsScrollbarDisabled() const { return disableScrollbar_ != 0; }
    bool Is3DBorderDisabled() const { return disable3DBorder_ != 0; }
    bool IsContextMenuDisabled() const { return disableContextMenu_ != 0; }
    bool IsTextSelectDisabled() const { return disableTextSelect_ != 0; }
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
    HWND CreateControl(HWND host) override;
    void OnRelayout(const CRect& rc) override;
    void OnShowWindow(BOOL show, UINT status) override;
    // Makes the page view (once visible and laid out) or, without page views, the link, when there
    // is a url.
    void ShowPage();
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
