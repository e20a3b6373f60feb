// VemraTextShaper: the text module in a process of its own. Arguments: family, text, family,
// text, ... (UTF-8); writes the module's answer (text_wire.h) to its standard output and exits 0,
// or exits 2 on wrong arguments and 1 when the answer could not be written.
#include <unistd.h>

#include <cerrno>

#include "components/vemracomponent/component_util.h"
#include "components/vemracomponent/text_wire.h"

VEMRA_COMPONENT_EXPORT vemra_component::ITextModule* VemraTextModule();

int main(int argc, char** argv) {
    using namespace vemra_component;
    if (argc < 3 || argc % 2 == 0) return 2;
    std::vector<TextRequest> requests;
    for (int i = 1; i + 1 < argc; i += 2) requests.push_back({argv[i], argv[i + 1]});
    ShapedTexts shaped;
    bool drawable = false;
    Status s = VemraTextModule()->ShapeTexts(requests, &shaped, &drawable);
    std::string bytes = EncodeShaped(s, shaped, drawable);
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(1, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 1;
        done += static_cast<size_t>(n);
    }
    return 0;
}
