// Starting a child process that can reach no network: it gets a network namespace of its own (with a user
// namespace when the server does not run as root), in which not even loopback is up.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vemra::webservice {

struct OfflineChild {
    std::string program;            // absolute path; run without a shell
    std::vector<std::string> args;  // argv[1..]
    std::vector<std::string> env;   // the whole environment
    std::int64_t memoryBytes = 0;   // RLIMIT_AS; 0: unlimited
};

// Starts the child in a process group of its own (its id is the pid), standard streams on /dev/null and no
// other descriptor of the server inherited. The pid is the group's guard, which runs the program and exits
// as it did; when the server ends (killed or not), the guard ends the whole group. -1 with `why` filled
// when it could not be started offline; nothing runs then.
pid_t SpawnOffline(const OfflineChild& child, std::string* why);

// Kills every process whose environment holds the entry `marker` ("NAME=value"), with its process group:
// children an earlier run of the server left. How many were found.
int EndMarkedProcesses(const std::string& marker);

// Whether children can be isolated from the network on this machine; `why` says why not.
bool CanSpawnOffline(std::string* why);

}  // namespace vemra::webservice
