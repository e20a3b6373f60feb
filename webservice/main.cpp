// vemra-webservice: the service stand-in's command line.
//   vemra-webservice --port <n> --data <folder> [--public-base <url>] [--conversion-token <t>]
//                    [--wxa-app-id <id>] [--token-ttl <s>] [--soffice <path>] [--test-control]
//                    [--tls-port <n> --tls-cert <pem> --tls-key <pem>] [--quiet] [limits, see Usage]
//   vemra-webservice add-user --data <folder> --account <a> --name <n>   (password on standard input)
//   vemra-webservice outbox --data <folder>
//   vemra-webservice set-balance --data <folder> --account <a> [--balance-useful <n>]
//                    [--balance <n>] [--income <n>]
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <thread>

#include "server.h"
#include "text_util.h"

using namespace vemra::webservice;

namespace {

int Usage(const char* why) {
    std::fprintf(
        stderr,
        "vemra-webservice: %s\n"
        "usage: vemra-webservice --port <n> --data <folder> [--public-base <url>] [--conversion-token <t>]\n"
        "         [--wxa-app-id <id>] [--token-ttl <seconds>] [--soffice <path>] [--test-control]\n"
        "         [--tls-port <n> --tls-cert <pem> --tls-key <pem>] [--quiet]\n"
        "         [--max-image-pixels <n>] [--max-text-pages <n>] [--office-memory <bytes>]\n"
        "         [--office-workers <n>] [--convert-workers <n>] [--http-workers <n>]\n"
        "         [--idle-ms <ms>] [--head-ms <ms>] [--max-connections <n>]\n"
        "         [--max-connections-per-address <n>] [--convert-queue <n>] [--convert-time-limit <s>]\n"
        "         [--convert-quota <bytes>]\n"
        "       vemra-webservice add-user --data <folder> --account <a> --name <n>  (password on stdin)\n"
        "       vemra-webservice outbox --data <folder>\n"
        "       vemra-webservice set-balance --data <folder> --account <a> [--balance-useful <n>]\n"
        "         [--balance <n>] [--income <n>]\n",
        why);
    return 2;
}

// Parses "--name value" pairs and bare flags.
bool ParseArgs(int argc, char** argv, int first, std::map<std::string, std::string>* values) {
    static const char* kFlags[] = {"--test-control", "--quiet"};
    for (int i = first; i < argc; ++i) {
        std::string a = argv[i];
        bool flag = false;
        for (const char* f : kFlags) flag = flag || a == f;
        if (flag) {
            (*values)[a] = "1";
        } else if (a.rfind("--", 0) == 0 && i + 1 < argc) {
            (*values)[a] = argv[++i];
        } else {
            return false;
        }
    }
    return true;
}

using Args = std::map<std::string, std::string>;

// Prints what a command wrote: to standard output when it succeeded, else to standard error.
int Report(int rc, const std::string& out) {
    std::fputs(out.c_str(), rc == 0 ? stdout : stderr);
    return rc;
}

int AddUser(Args& v) {
    if (v["--data"].empty() || v["--account"].empty()) return Usage("add-user needs --data and --account");
    std::string password;
    std::getline(std::cin, password);
    std::string out;
    const int rc = AddUserCommand(v["--data"], v["--account"], v["--name"], password, &out);
    return Report(rc, out);
}

int Outbox(Args& v) {
    if (v["--data"].empty()) return Usage("outbox needs --data");
    std::string out;
    const int rc = OutboxCommand(v["--data"], &out);
    return Report(rc, out);
}

int SetBalance(Args& v) {
    std::int64_t values[3] = {-1, -1, -1};
    const char* names[3] = {"--balance-useful", "--balance", "--income"};
    bool any = false;
    for (int i = 0; i < 3; ++i) {
        if (!v.count(names[i])) continue;
        auto n = ParseInt64(v[names[i]]);
        if (!n || *n < 0 || *n > 2147483647) return Usage((std::string("bad ") + names[i]).c_str());
        values[i] = *n;
        any = true;
    }
    if (v["--data"].empty() || v["--account"].empty() || !any)
        return Usage("set-balance needs --data, --account and at least one balance");
    std::string out;
    const int rc = SetBalanceCommand(v["--data"], v["--account"], values[0], values[1], values[2], &out);
    return Report(rc, out);
}

// This program's path, for the children it starts; empty when it cannot be read.
std::string SelfPath() {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.string();
}

// The server's options from the command line; false with why (for Usage) when one is bad.
bool ServerOptions(Args& v, Options* options, std::string* why) {
    Options& o = *options;
    o.dataDir = v["--data"];
    if (o.dataDir.empty()) {
        *why = "--data is required";
        return false;
    }
    auto number = [&](const char* name, std::int64_t fallback, std::int64_t min, std::int64_t max,
                      std::int64_t* out) {
        if (!v.count(name)) {
            *out = fallback;
            return true;
        }
        auto n = ParseInt64(v[name]);
        if (!n || *n < min || *n > max) {
            *why = std::string("bad ") + name;
            return false;
        }
        *out = *n;
        return true;
    };
    std::int64_t port = 0, ttl = 0, tls = -1;
    if (!number("--port", 0, 0, 65535, &port) ||
        !number("--token-ttl", 604800, 1, 10LL * 365 * 24 * 3600, &ttl) ||
        !number("--tls-port", -1, 0, 65535, &tls))
        return false;
    struct Limit {
        const char* name;
        std::int64_t min, max;
        std::function<void(std::int64_t)> set;
        std::int64_t fallback;
    } limits[] = {
        {"--max-image-pixels", 1, 1LL << 40, [&](std::int64_t v) { o.maxImagePixels = v; }, o.maxImagePixels},
        {"--max-text-pages", 1, 1000000, [&](std::int64_t v) { o.maxTextPages = static_cast<int>(v); },
         o.maxTextPages},
        {"--office-memory", 64LL << 20, 1LL << 44, [&](std::int64_t v) { o.officeMemoryBytes = v; },
         o.officeMemoryBytes},
        {"--office-workers", 1, 64, [&](std::int64_t v) { o.officeWorkers = static_cast<int>(v); },
         o.officeWorkers},
        {"--convert-workers", 1, 64, [&](std::int64_t v) { o.builtinWorkers = static_cast<int>(v); },
         o.builtinWorkers},
        {"--http-workers", 1, 1024, [&](std::int64_t v) { o.httpWorkers = static_cast<int>(v); },
         o.httpWorkers},
        {"--idle-ms", 100, 3600000, [&](std::int64_t v) { o.idleMs = static_cast<int>(v); }, o.idleMs},
        {"--head-ms", 100, 3600000, [&](std::int64_t v) { o.headMs = static_cast<int>(v); }, o.headMs},
        {"--convert-queue", 1, 100000, [&](std::int64_t v) { o.convertQueue = static_cast<int>(v); },
         o.convertQueue},
        {"--convert-quota", 1, 1LL << 44, [&](std::int64_t v) { o.convertQuotaBytes = v; },
         o.convertQuotaBytes},
        {"--convert-time-limit", 1, 3600,
         [&](std::int64_t v) { o.builtinTimeoutSeconds = static_cast<int>(v); }, o.builtinTimeoutSeconds},
        {"--max-connections", 0, 1000000, [&](std::int64_t v) { o.maxConnections = static_cast<int>(v); },
         o.maxConnections},
        {"--max-connections-per-address", 0, 1000000,
         [&](std::int64_t v) { o.maxConnectionsPerAddress = static_cast<int>(v); },
         o.maxConnectionsPerAddress},
    };
    for (const Limit& l : limits) {
        std::int64_t value = 0;
        if (!number(l.name, l.fallback, l.min, l.max, &value)) return false;
        l.set(value);
    }
    o.port = static_cast<int>(port);
    o.tokenTtlSeconds = ttl;
    o.tlsPort = static_cast<int>(tls);
    o.publicBase = v["--public-base"];
    if (v.count("--conversion-token")) o.conversionToken = v["--conversion-token"];
    if (v.count("--wxa-app-id")) o.wxaAppId = v["--wxa-app-id"];
    o.soffice = v["--soffice"];
    const std::string self = SelfPath();
    o.cutProgram =
        self.empty() ? self : (std::filesystem::path(self).parent_path() / "vemra-cut-trial").string();
    o.testControl = v.count("--test-control") != 0;
    o.logRequests = v.count("--quiet") == 0;
    o.tlsCert = v["--tls-cert"];
    o.tlsKey = v["--tls-key"];
    if (o.tlsPort >= 0 && (o.tlsCert.empty() || o.tlsKey.empty())) {
        *why = "--tls-port needs --tls-cert and --tls-key";
        return false;
    }
    return true;
}

// Runs the server until SIGINT or SIGTERM.
int Serve(Args& v) {
    Options o;
    std::string why;
    if (!ServerOptions(v, &o, &why)) return Usage(why.c_str());

    // Signals are taken by a thread of their own, which stops the server cleanly.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    // A write past the file size limit fails (EFBIG) and is handled as a write error, as one on a full disk:
    // it does not end the server.
    ::signal(SIGXFSZ, SIG_IGN);

    Server server(o);
    std::string error;
    if (!server.Start(&error)) {
        std::fprintf(stderr, "vemra-webservice: %s\n", error.c_str());
        return 1;
    }
    std::printf("LISTENING %d\n", server.Port());
    if (server.TlsPort() > 0) std::printf("LISTENING-TLS %d\n", server.TlsPort());
    std::fflush(stdout);
    std::thread waiter([&] {
        int sig = 0;
        sigwait(&signals, &sig);
        server.Stop();
    });
    server.Wait();
    if (waiter.joinable()) {
        // Stopped without a signal (cannot happen today): wake the waiter.
        pthread_kill(waiter.native_handle(), SIGTERM);
        waiter.join();
    }
    return 0;
}

// The verbs of the command line; the first argument names one, none (an option first) serves.
struct Verb {
    const char* name;
    int (*run)(Args& args);
};
constexpr Verb kVerbs[] = {
    {"", Serve},
    {"add-user", AddUser},
    {"outbox", Outbox},
    {"set-balance", SetBalance},
};

}  // namespace

int main(int argc, char** argv) {
    Args args;
    const std::string verb = argc > 1 && std::strncmp(argv[1], "--", 2) != 0 ? argv[1] : "";
    if (!ParseArgs(argc, argv, verb.empty() ? 1 : 2, &args)) return Usage("bad arguments");
    for (const Verb& v : kVerbs)
        if (verb == v.name) return v.run(args);
    return Usage("unknown command");
}

#ifdef __SANITIZE_ADDRESS__
// Font configuration and cairo keep process-wide caches until exit: not leaks of this program.
extern "C" const char* __lsan_default_suppressions() { return "leak:libcairo.so\nleak:libfontconfig.so\n"; }
#endif
