// What the safe box does to a container through the PDF component, each through a store
// temporary that replaces the container only when the component succeeded (container_files.h).
// The gateway's sequences open and close the document themselves. Results: 0 success, 100 no
// component, else the component's or the file step's code; on failure the container is unchanged.
#pragma once

#include <string>

namespace safebox {

// Re-encrypts the container with a new open password (empty owner password, permission word
// -1028, AES with a 16-byte key, metadata encrypted). A wrong old password gives the component's 3.
int ChangeContainerPassword(const std::wstring& container, const std::wstring& oldPassword,
                            const std::wstring& newPassword);

// Removes one attachment (by its name) from the container.
int DeleteContainerAttachment(const std::wstring& container, const std::wstring& password,
                              const std::wstring& name);

// The permission word of every container: all bits but 0x400 and the two lowest.
inline constexpr int kContainerPermissions = -1028;

}  // namespace safebox
