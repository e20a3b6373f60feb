// The program's single-instance lock: an advisory lock on a file in the per-user runtime folder,
// named after the program's lock name. The lock is held until the process ends (the kernel
// releases it then, also after a crash).
#pragma once

#include <string>

enum class InstanceLockResult {
    kFirstInstance,   // this process now holds the lock
    kAlreadyRunning,  // another live process holds it
    kFailed,          // the lock file could not be made
};

// Takes the lock named name (e.g. "{c4e1a9d2-...}"). The file descriptor stays open for the
// whole run on success.
InstanceLockResult AcquireInstanceLock(const std::wstring& name);
