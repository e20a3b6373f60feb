// A second process for the cross-process window test: shows a host titled argv[1], writes the
// text of each WM_COPYDATA it gets (UTF-16 block) to the file argv[2], and ends on WM_CLOSE.
#include <fstream>

#include "toolkit/ui/components.h"
#include "toolkit/ui/host_wnd.h"

using namespace SOUI;

namespace {

class ReceiverHost : public SHostWnd {
public:
    explicit ReceiverHost(std::string out) : out_(std::move(out)) {}
    BEGIN_MSG_MAP_EX(ReceiverHost)
    MSG_WM_COPYDATA(OnCopyData)
    CHAIN_MSG_MAP(SHostWnd)
    END_MSG_MAP()

    BOOL OnCopyData(HWND, PCOPYDATASTRUCT cds) {
        std::u16string text;
        const auto* p = static_cast<const char16_t*>(cds->lpData);
        for (DWORD i = 0; i + 1 < cds->cbData && p[i / 2]; i += 2) text.push_back(p[i / 2]);
        std::wstring wide(text.begin(), text.end());
        std::ofstream(out_, std::ios::app) << S_CW2A(SStringW(wide.c_str()), CP_UTF8).c_str() << "\n";
        return TRUE;
    }

private:
    std::string out_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    SAutoRefPtr<IObjRef> render;
    CreateRenderFactory_Qt(&render);
    SApplication app(static_cast<IRenderFactory*>(render.get()), nullptr, L"VemraTest_Class");
    pugi::xml_document doc;
    doc.load_string("<SOUI width=\"100\" height=\"50\"><root/></SOUI>");
    ReceiverHost host(argv[2]);
    host.InitFromXml(doc.child("SOUI"));
    if (!host.Create(nullptr)) return 3;
    host.SetWindowText(S_CA2W(argv[1], CP_UTF8));
    return app.Run(host.m_hWnd);
}
