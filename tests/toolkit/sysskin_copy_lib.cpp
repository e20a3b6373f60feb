// A shared library with its own static copy of the toolkit, built as the setup library is: only
// SysSkinCopyImageCount leaves it. It starts the toolkit on a thread of its own and counts the
// built-in skins whose images the copy finds.
#include <memory>
#include <thread>

#include "toolkit/ui/app.h"
#include "toolkit/ui/components.h"
#include "toolkit/ui/skin.h"

extern "C" int SysSkinCopyImageCount() {
    using namespace SOUI;
    int count = -1;
    std::thread ui([&count] {
        SAutoRefPtr<IObjRef> render, decoder;
        if (!CreateRenderFactory_Qt(&render) || !CreateImgDecoderFactory_Qt(&decoder)) return;
        auto* rf = static_cast<IRenderFactory*>(render.get());
        rf->SetImgDecoderFactory(static_cast<IImgDecoderFactory*>(decoder.get()));
        auto app = std::make_unique<SApplication>(rf, nullptr, L"SysSkinCopy_Class");
        SAutoRefPtr<IObjRef> sys;
        CreateResProvider(RES_PE, &sys);
        auto* provider = static_cast<IResProvider*>(sys.get());
        provider->Init(0, 0);  // no resources of a deliverable: the toolkit's own set serves
        app->LoadSystemNamedResource(provider);
        count = 0;
        for (int i = 0; i < SKIN_SYS_COUNT; ++i) {
            auto* skin = dynamic_cast<SSkinImgList*>(GETBUILTINSKIN(i, 200));
            if (skin && skin->GetImage()) ++count;
        }
    });
    ui.join();
    return count;
}
