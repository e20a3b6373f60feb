/*
 * Accepts the file only when its MD5 equals the expected digest, ignoring letter case, and
 * IsTrustedSigner then accepts it.
 */
#include "update/verify_update_installer.h"

#include "app/signer_check.h"
#include "app/text_utils.h"
#include "platform/text.h"

bool VerifyUpdateInstaller(const std::wstring& path, const std::wstring& md5) {
    if (path.empty() || md5.empty()) return false;
    const std::wstring actual = Md5OfFile(path);
    if (actual.empty() || !platform::EqualsNoCaseAscii(actual, md5)) return false;
    return IsTrustedSigner(path);
}
