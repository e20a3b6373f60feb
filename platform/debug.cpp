#include "platform/debug.h"

#include <unistd.h>

#include <string>

#include "platform/redact.h"
#include "platform/text.h"

namespace platform {

void OutputDebugStringA(std::string_view raw) {
    const std::string text = RedactSecrets(raw);
    // One write call per message keeps lines of different threads apart.
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

void OutputDebugStringW(std::wstring_view text) { OutputDebugStringA(WideToUtf8(text)); }

}  // namespace platform
