// Export of the image-decoder component library ("imgdecoder-gdip").
#include "toolkit/ui/components.h"

extern "C" __attribute__((visibility("default"))) BOOL SCreateInstance(SOUI::IObjRef** out) {
    return SOUI::CreateImgDecoderFactory_Qt(out);
}
