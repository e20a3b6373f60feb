#include "platform/signer_keys.h"

#include <fstream>
#include <iterator>

#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/release_signer_key.h"

namespace platform {

std::vector<std::string> AcceptedSignerKeys(const std::wstring& programDir) {
    std::vector<std::string> keys{kReleaseSignerKey};
    const std::wstring names =
        GetPrivateProfileStringW(L"Security", L"SignerKeys", L"", programDir + L"/Config.ini");
    size_t start = 0;
    while (start <= names.size()) {
        size_t end = names.find(L';', start);
        if (end == std::wstring::npos) end = names.size();
        const std::wstring name = names.substr(start, end - start);
        // Only files inside the program folder: a name cannot climb out of it.
        if (!name.empty() && name.find(L'/') == std::wstring::npos && name != L"." && name != L"..") {
            std::ifstream in(NativePath(programDir + L"/" + name), std::ios::binary);
            std::string pem(std::istreambuf_iterator<char>(in), {});
            if (in) keys.push_back(pem);
        }
        start = end + 1;
    }
    return keys;
}

}  // namespace platform
