// A host window built from inline XML that records the events reaching its event map, for the
// controls' tests.
#pragma once

#include <pugixml.hpp>

#include <string>
#include <vector>

#include "toolkit/ui/controls.h"
#include "toolkit/ui/host_wnd.h"
#include "toolkit/ui/testkit/testkit.h"

namespace uicontrol_test {

class EventHost : public SOUI::SHostWnd {
public:
    // Gone before the next test's window comes: a window left behind takes key input.
    ~EventHost() override {
        if (IsWindow()) DestroyWindow();
        SOUI::testkit::Pump();
    }

    struct Event {
        std::wstring name;
        int code;
        DWORD newState;  // for 8106
    };

    // body: the root's children. The window is created, shown and laid out.
    bool Build(const std::string& body, const char* size = "width=\"400\" height=\"300\"") {
        const std::string xml = std::string("<SOUI ") + size +
                                " resizable=\"0\"><root colorBkgnd=\"#ffffff\">" + body + "</root></SOUI>";
        if (!doc_.load_string(xml.c_str())) return false;
        InitFromXml(doc_.child("SOUI"));
        if (!Create(nullptr)) return false;
        ShowWindow(SW_SHOW);
        UpdateLayout();
        return true;
    }
    template <class T>
    T* Get(LPCWSTR name) const {
        return FindChildByName2<T>(name);
    }
    int Count(LPCWSTR name, int code) const {
        int n = 0;
        for (const Event& e : events)
            if (e.name == name && e.code == code) ++n;
        return n;
    }

    BOOL _HandleEvent(SOUI::EventArgs* e) override {
        DWORD state = 0;
        if (e->GetID() == SOUI::EVT_STATECHANGED)
            state = static_cast<SOUI::EventSwndStateChanged*>(e)->dwNewState;
        events.push_back({e->nameFrom ? e->nameFrom : L"", e->GetID(), state});
        return FALSE;
    }

    std::vector<Event> events;

private:
    pugi::xml_document doc_;
};

}  // namespace uicontrol_test
