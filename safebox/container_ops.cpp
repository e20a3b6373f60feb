/*
 * Runs the two container edits through the component gateway singleton. Each hands
 * ReplaceContainer a lambda that has the gateway read the container and write the changed document
 * to the temporary path it is given. With no gateway instance, both return kNoComponent before any
 * file step runs.
 */
#include "safebox/container_ops.h"

#include "app/component_gateway.h"
#include "safebox/container_files.h"

namespace safebox {

namespace {
constexpr int kNoComponent = 100;
}

int ChangeContainerPassword(const std::wstring& container, const std::wstring& oldPassword,
                            const std::wstring& newPassword) {
    CComponentGateway* gateway = CComponentGateway::Instance();
    if (!gateway) return kNoComponent;
    return ReplaceContainer(container, [&](const std::wstring& temp) {
        return gateway->Encrypt(container, temp, oldPassword, newPassword, L"", kContainerPermissions, true,
                                16, true);
    });
}

int DeleteContainerAttachment(const std::wstring& container, const std::wstring& password,
                              const std::wstring& name) {
    CComponentGateway* gateway = CComponentGateway::Instance();
    if (!gateway) return kNoComponent;
    return ReplaceContainer(container, [&](const std::wstring& temp) {
        return gateway->RemoveAttachmentAndSave(container, temp, password, name);
    });
}

}  // namespace safebox
