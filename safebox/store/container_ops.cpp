/*
 * Runs container edits through the component gateway singleton. Each edit hands ReplaceContainer a
 * progress text built from the container's title and a callback that writes the changed document
 * to the temporary path it is given. SaveUploadedContainer works differently: it takes a document
 * the caller already opened and a temporary the caller already holds. It closes the gateway before
 * judging the result, then commits either without replacing (new container) or by replacing.
 */
#include "safebox/store/container_ops.h"

#include "app/component_gateway.h"
#include "safebox/store/container_files.h"
#include "safebox/store/dialog_checks.h"

namespace safebox {

namespace {
constexpr int kNoComponent = 100;

// Keeps only the part after the last '/' and strips the container suffix from it, so
// "/r/.u/a_保险箱.pdf" gives "a"; a path without '/' is used whole.
std::wstring TitleOf(const std::wstring& container) {
    const size_t slash = container.find_last_of(L'/');
    return ContainerTitle(slash == std::wstring::npos ? container : container.substr(slash + 1));
}
}  // namespace

int ChangeContainerPassword(const std::wstring& container, const std::wstring& oldPassword,
                            const std::wstring& newPassword) {
    CComponentGateway* gateway = CComponentGateway::Instance();
    // Returning here means no temporary is made, so the container stays untouched.
    if (!gateway) return kNoComponent;
    // The callback captures the gateway, container and passwords by reference.
    return ReplaceContainer(container, PasswordChangeText(TitleOf(container)), [&](const std::wstring& temp) {
        return gateway->Encrypt(container, temp, oldPassword, newPassword, L"", kContainerPermissions, true,
                                kContainerKeyBytes, true);
    });
}

int DeleteContainerAttachment(const std::wstring& container, const std::wstring& password,
                              const std::wstring& name) {
    CComponentGateway* gateway = CComponentGateway::Instance();
    if (!gateway) return kNoComponent;
    return ReplaceContainer(container, RemovedFilesText(TitleOf(container), 1),
                            [&](const std::wstring& temp) {
                                return gateway->RemoveAttachmentAndSave(container, temp, password, name);
                            });
}

int SaveUploadedContainer(CComponentGateway& gateway, ContainerTemp& temp, const std::wstring& target,
                          const std::wstring* newPassword, const std::function<bool()>& cancelled) {
    // A temporary that failed to prepare gives its error as the result and skips the save, but the
    // gateway is still closed below.
    int result = temp.error();
    if (temp.ok()) {
        result = newPassword ? gateway.SaveAsEncrypted(temp.path(), *newPassword, L"", kContainerPermissions,
                                                       true, kContainerKeyBytes, true)
                             : gateway.SaveAs(temp.path());
    }
    // Close runs on every path, whether the temporary failed, the save failed or the save
    // succeeded, before any early return.
    gateway.Close();
    if (result != 0) return result;
    // Asked only after a successful write; an empty std::function counts as not cancelled.
    if (cancelled && cancelled()) return kContainerWriteCancelled;
    // On failure, each commit writes its failure code into result, which is returned; no-replace
    // keeps an existing file at target intact.
    if (newPassword ? temp.CommitNoReplace(target, &result) : temp.CommitReplace(target, &result)) return 0;
    return result;
}

}  // namespace safebox
