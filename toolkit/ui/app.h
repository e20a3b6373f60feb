// SApplication: the toolkit's application object. One per process, created on the thread that
// will be the UI thread (it need not be the process's main thread: the setup library makes it on
// a thread of its own). It creates the QApplication when none exists yet, keeps the render
// factory, the object factories, the resource providers with the UI definition (default font,
// string/colour/skin tables, style classes), the named-id table, the system resources and the
// optional log manager, tool-tip factory and real-window handler.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "toolkit/ui/interfaces.h"
#include "toolkit/ui/object.h"
#include "toolkit/ui/res_provider.h"

namespace SOUI {

class SWindow;
class SMessageLoop;
struct IRealWndHandler;

// Named-id table entry (the generated table of the program's widget names).
struct SNamedID {
    struct NAMEDVALUE {
        wchar_t strName[52];
        int value;
    };
};

// Registers the toolkit's own window and skin classes.
class SObjectDefaultRegister {
public:
    virtual ~SObjectDefaultRegister() = default;
    virtual void RegisterWindows(SObjectFactoryMgr& mgr) const;
    virtual void RegisterSkins(SObjectFactoryMgr& mgr) const;
};

class SApplication {
public:
    SApplication(IRenderFactory* renderFactory, HINSTANCE module, LPCWSTR hostClassName = L"SOUIHOST",
                 const SObjectDefaultRegister& reg = SObjectDefaultRegister());
    virtual ~SApplication();
    SApplication(const SApplication&) = delete;
    SApplication& operator=(const SApplication&) = delete;

    static SApplication* GetInstance();
    static SApplication& getSingleton() { return *GetInstance(); }
    static SApplication* getSingletonPtr() { return GetInstance(); }

    IRenderFactory* GetRenderFactory() const { return renderFactory_; }
    HINSTANCE GetModule() const { return module_; }
    LPCWSTR GetHostClassName() const { return hostClassName_; }

    void SetLogManager(ILogMgr* mgr) { logMgr_ = mgr; }
    ILogMgr* GetLogManager() const { return logMgr_; }
    void SetToolTipFactory(IToolTipFactory* f) { toolTipFactory_ = f; }
    IToolTipFactory* GetToolTipFactory() const { return toolTipFactory_; }
    void SetRealWndHandler(IRealWndHandler* h);
    IRealWndHandler* GetRealWndHandler() const { return realWndHandler_; }

    // Loads "SYS_XML_SKIN", "SYS_XML_MSGBOX" and "SYS_XML_EDITMENU" from the provider; a missing one
    // is taken from the toolkit's own copy. Returns FALSE when the provider is null.
    BOOL LoadSystemNamedResource(IResProvider* provider);
    // The named-id table: names to ids for layout elements with a name and no id.
    void InitXmlNamedID(const SNamedID::NAMEDVALUE* table, int count, BOOL sorted);
    // The id for a name, 0 when the table lacks it.
    int Name2ID(LPCWSTR name) const;

    // Resource providers, searched newest first; uidef ("TYPE:NAME", may be null) is the UI
    // definition loaded from this provider.
    void AddResProvider(IResProvider* provider, LPCWSTR uidef = L"uidef:xml_init");
    void RemoveResProvider(IResProvider* provider);
    SResProviderMgr& GetResProviderMgr() { return resMgr_; }

    // Object factories.
    SObjectFactoryMgr& GetFactoryMgr() { return factories_; }
    template <class T>
    bool RegisterWindowClass() {
        return T::GetClassType() == 1 && factories_.RegisterFactory(TplSObjectFactory<T>());
    }
    template <class T>
    bool RegisterSkinClass() {
        return T::GetClassType() == 2 && factories_.RegisterFactory(TplSObjectFactory<T>());
    }
    SWindow* CreateWindowByName(LPCWSTR tag) const;
    class ISkinObj* CreateSkinByName(LPCWSTR tag) const;  // new reference, or null

    // UI definition values.
    SStringW GetString(const SStringW& name) const;       // "" when unknown
    COLORREF GetColor(const SStringW& name) const;        // CR_INVALID when unknown
    pugi::xml_node GetStyle(const SStringW& name) const;  // style class, empty when unknown
    const LOGFONT& GetDefaultFont() const { return defaultFont_; }
    void SetDefaultFont(const SStringW& face, int size);
    pugi::xml_node GetMsgTemplate() const { return msgTemplate_.first_child(); }
    pugi::xml_node GetEditMenuTemplate() const { return editMenu_.first_child(); }
    SStringW tr(const SStringW& text, const SStringW& context) const { return text; }

    // Message loop of the calling thread (made on first use).
    SMessageLoop* GetMsgLoop();
    // Runs the loop until the main window is destroyed or PostQuitMessage; returns the exit code.
    int Run(HWND mainWnd);

    // Scale (percent) of the screen: forced by VEMRA_UI_SCALE, else the logical DPI snapped to
    // 100/125/150/200.
    int GetScreenScale() const;

private:
    void LoadUiDef(IResProvider* provider, LPCWSTR uidef);

    SAutoRefPtr<IRenderFactory> renderFactory_;
    HINSTANCE module_;
    SStringW hostClassName_;
    SAutoRefPtr<ILogMgr> logMgr_;
    SAutoRefPtr<IToolTipFactory> toolTipFactory_;
    SAutoRefPtr<IObjRef> realWndHandlerRef_;
    IRealWndHandler* realWndHandler_ = nullptr;
    SObjectFactoryMgr factories_;
    SResProviderMgr resMgr_;
    std::vector<SNamedID::NAMEDVALUE> namedIds_;
    std::map<std::wstring, SStringW> strings_;
    std::map<std::wstring, COLORREF> colors_;
    pugi::xml_document styles_;
    std::map<std::wstring, pugi::xml_node> styleIndex_;
    pugi::xml_document msgTemplate_;
    pugi::xml_document editMenu_;
    LOGFONT defaultFont_{};
    bool ownsQApp_ = false;
};

// Helpers of the program's code.
SStringW GETSTRING(LPCWSTR name);
COLORREF GETCOLOR(LPCWSTR name);

}  // namespace SOUI
