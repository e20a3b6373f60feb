// Fuzz entry point of what publishing reads from outside: the mini-program code reply and the
// Base64 text inside it. Neither may crash, hang, throw or write outside its buffer. Build with
// -fsanitize=fuzzer to fuzz; the replay runner feeds the committed seeds to it under ctest.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "task/publish.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string reply(reinterpret_cast<const char*>(data), size);
    const std::string image = MiniProgramCodeImage(reply);
    if (!image.empty()) {
        std::vector<unsigned char> out(image.size() * 3 / 4 + 4);
        int length = 0;
        if (Base64Decode(image.data(), static_cast<int>(image.size()), out.data(), &length) != 0)
            __builtin_trap();
    }
    if (size > 0 && size < (1u << 20)) {
        // The buffer is exactly as large as the contract asks, so an overrun shows under ASan.
        std::vector<unsigned char> out(size * 3 / 4 + 4);
        int length = 0;
        if (Base64Decode(reply.data(), static_cast<int>(size), out.data(), &length) == 0 &&
            (length < 0 || static_cast<std::size_t>(length) > out.size()))
            __builtin_trap();
    }
    return 0;
}
