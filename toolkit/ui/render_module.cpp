// Export of the render component library ("render-gdi").
#include "toolkit/ui/components.h"

extern "C" __attribute__((visibility("default"))) BOOL SCreateInstance(SOUI::IObjRef** out) {
    return SOUI::CreateRenderFactory_Qt(out);
}
