// A preloaded library that sees every removal a process makes (unlink, unlinkat, rmdir, remove,
// rename, renameat, renameat2 of a name that is there), as the uninstall kill tests need:
//   VEMRA_REMOVAL_LOG=<file>  each removal is appended as "<n> <call> <path>", n counting from 1;
//   VEMRA_REMOVAL_KILL=<n>    the process ends by SIGKILL just before its n-th removal, as a power
//                             cut or a kill would;
//   VEMRA_NO_EXCHANGE=1       renameat2 refuses to exchange two names (EINVAL), as a file system
//                             without that does.
// Only the process it was preloaded into counts: the variable is taken from the environment at
// load, so the programs it starts run without the library.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

namespace {

char g_log[PATH_MAX];
long g_killAt = 0;
bool g_noExchange = false;
pid_t g_pid = 0;
std::atomic<long> g_count{0};

__attribute__((constructor)) void Load() {
    g_pid = getpid();
    if (const char* log = getenv("VEMRA_REMOVAL_LOG")) snprintf(g_log, sizeof g_log, "%s", log);
    if (const char* kill = getenv("VEMRA_REMOVAL_KILL")) g_killAt = strtol(kill, nullptr, 10);
    g_noExchange = getenv("VEMRA_NO_EXCHANGE") != nullptr;
    unsetenv("LD_PRELOAD");
    unsetenv("VEMRA_REMOVAL_LOG");
    unsetenv("VEMRA_REMOVAL_KILL");
    unsetenv("VEMRA_NO_EXCHANGE");
}

template <typename F>
F Next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Called before a removal of path (relative to dir): counts it when the name is there, logs it,
// and ends the process at the removal asked for.
void Before(const char* call, int dir, const char* path) {
    if (getpid() != g_pid || path == nullptr) return;
    struct stat st {};
    if (fstatat(dir, path, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    const long n = ++g_count;
    char where[PATH_MAX] = "";
    if (path[0] != '/' && dir != AT_FDCWD) {
        char link[64];
        snprintf(link, sizeof link, "/proc/self/fd/%d", dir);
        const ssize_t len = readlink(link, where, sizeof where - 2);
        if (len > 0) {
            where[len] = '/';
            where[len + 1] = '\0';
        } else {
            where[0] = '\0';
        }
    }
    if (g_log[0] != '\0') {
        char line[PATH_MAX * 2 + 64];
        const int len = snprintf(line, sizeof line, "%ld %s %s%s\n", n, call, where, path);
        const int fd = open(g_log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            if (write(fd, line, static_cast<size_t>(len > 0 ? len : 0)) < 0) {
            }
            close(fd);
        }
    }
    if (n == g_killAt) raise(SIGKILL);
}

}  // namespace

extern "C" {

int unlink(const char* path) {
    Before("unlink", AT_FDCWD, path);
    return Next<int (*)(const char*)>("unlink")(path);
}

int unlinkat(int dir, const char* path, int flags) {
    Before("unlinkat", dir, path);
    return Next<int (*)(int, const char*, int)>("unlinkat")(dir, path, flags);
}

int rmdir(const char* path) {
    Before("rmdir", AT_FDCWD, path);
    return Next<int (*)(const char*)>("rmdir")(path);
}

int remove(const char* path) {
    Before("remove", AT_FDCWD, path);
    return Next<int (*)(const char*)>("remove")(path);
}

int rename(const char* from, const char* to) {
    Before("rename", AT_FDCWD, from);
    return Next<int (*)(const char*, const char*)>("rename")(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    Before("renameat", fromDir, from);
    return Next<int (*)(int, const char*, int, const char*)>("renameat")(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) {
    if (g_noExchange && (flags & RENAME_EXCHANGE) != 0 && getpid() == g_pid) {
        errno = EINVAL;
        return -1;
    }
    Before("renameat2", fromDir, from);
    return Next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2")(fromDir, from, toDir,
                                                                                        to, flags);
}

}  // extern "C"
