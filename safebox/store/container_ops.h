// What the safe box does to a container through the PDF component, each through a store
// temporary that replaces the container only when the component succeeded (container_files.h).
// The gateway's sequences open and close the document themselves. Results: 0 success, 100 no
// component, else the component's or the file step's code; on failure the container is unchanged.
#pragma once

#include <functional>
#include <string>

class CComponentGateway;

namespace safebox {

// Re-encrypts the container with a new open password (empty owner password, permission word
// -1028, AES with a 16-byte key, metadata encrypted). A wrong old password gives the component's 3.
int ChangeContainerPassword(const std::wstring& container, const std::wstring& oldPassword,
                            const std::wstring& newPassword);

// Removes one attachment (by its name) from the container.
int DeleteContainerAttachment(const std::wstring& container, const std::wstring& password,
                              const std::wstring& name);

// The last step of an upload into the store, on the document this thread has open on the
// gateway (which it closes): saves it into the temporary, and commits. With newPassword (a new
// container) it is encrypted as it is written, AES with a 16-byte key, metadata encrypted, and
// takes the free name target only; without, it keeps the opened container's encryption and
// replaces target. cancelled() is asked once the document is written: true leaves target as it
// was and gives kContainerWriteCancelled. 0 on success, else the failing step's code.
class ContainerTemp;
inline constexpr int kContainerWriteCancelled = 1223;
int SaveUploadedContainer(CComponentGateway& gateway, ContainerTemp& temp, const std::wstring& target,
                          const std::wstring* newPassword, const std::function<bool()>& cancelled);

// The permission word of every container: all bits but 0x400 and the two lowest.
inline constexpr int kContainerPermissions = -1028;
inline constexpr int kContainerKeyBytes = 16;

}  // namespace safebox
