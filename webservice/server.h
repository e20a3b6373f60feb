// The service stand-in: the product's web service, conversion web API, mini-program code service,
// update host and pages on 127.0.0.1, with its data in SQLite under a data folder.
//
// Thread model: Start() binds and serves on background threads until Stop() (or the destructor).
// Failures to start come back as false with a message; the server never exits the process.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vemra::webservice {

inline constexpr const char* kDefaultConversionToken = "5e0a7d19b3c84f62a9d0e4b7c1f8a236";
inline constexpr const char* kDefaultWxaAppId = "wx0123456789abcdef";

struct Options {
    std::string dataDir;     // created with mode 0700
    int port = 0;            // 0: an ephemeral port
    std::string publicBase;  // empty: http://127.0.0.1:<port>
    std::string conversionToken = kDefaultConversionToken;
    std::string wxaAppId = kDefaultWxaAppId;
    std::int64_t tokenTtlSeconds = 604800;
    std::string soffice;  // empty: "soffice" on PATH, when there is one
    // The cut's own program (vemra-cut-trial), which cuts trial pages in a process of its own; empty: they
    // are cut in the request's thread.
    std::string cutProgram;
    int cutTimeoutSeconds = 60;  // time limit of one trial cut made apart; past it the document is refused
    // Address space of one trial cut or page count made apart (a document that needs more is refused).
    std::int64_t cutMemoryBytes = 2LL << 30;
    int convertTimeoutSeconds = 120;            // time limit of an office conversion
    int builtinTimeoutSeconds = 60;             // time limit of an image or text conversion
    std::int64_t uploadQuotaBytes = 1LL << 30;  // a user's uploads not yet made into documents, at most
    int convertQueue = 64;  // jobs of one client waiting per lane; past it its next job is refused at once
    std::int64_t convertQuotaBytes = 300LL << 20;  // conversion uploads one client keeps stored at once
    std::int64_t officeMemoryBytes = 2LL << 30;    // address-space limit of the office converter (RLIMIT_AS)
    int officeWorkers = 2;                         // office conversions at once
    int builtinWorkers = 2;  // image and text conversions at once, apart from the office ones
    std::int64_t maxImagePixels = 50'000'000;  // larger images are refused before they are decoded
    int maxTextPages = 2000;                   // a text job that needs more pages fails
    int httpWorkers = 32;                      // requests served at once per listener
    int idleMs = 5000;                         // keep-alive idle limit; longest pause in a body or a reply
    int headMs = 5000;                         // a request head must arrive within this
    // Open connections per listener (0: from the descriptor limit, which the server raises to its hard limit
    // at start) and from one address (0: no cap of its own). Past them a connection is refused at once.
    int maxConnections = 0;
    int maxConnectionsPerAddress = 0;
    bool testControl = false;  // mounts /_test
    bool logRequests = true;   // one line per request on standard error, never a query
    int tlsPort = -1;          // >= 0: a second, HTTPS listener (0: ephemeral)
    std::string tlsCert, tlsKey;
};

class Service;

class Server {
public:
    explicit Server(Options options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Opens the data folder and listens; false with `error` filled when it cannot.
    [[nodiscard]] bool Start(std::string* error);
    int Port() const;
    int TlsPort() const;
    std::string PublicBase() const;
    // Blocks until Stop() is called from another thread (or a signal handler's helper).
    void Wait();
    void Stop();

private:
    std::unique_ptr<Service> service_;
};

// Manual subcommands working on a data folder without HTTP. Both return a process exit code and
// write their output / errors to the given streams.
int AddUserCommand(const std::string& dataDir, const std::string& account, const std::string& name,
                   const std::string& password, std::string* out);
int OutboxCommand(const std::string& dataDir, std::string* out);
// Sets an account's balances (a value below 0 leaves that balance as it is): the usable balance readers pay
// with (balanceUseful), the pending balance (balance) and the total income (incomeAll).
int SetBalanceCommand(const std::string& dataDir, const std::string& account, std::int64_t balanceUseful,
                      std::int64_t balance, std::int64_t incomeAll, std::string* out);

}  // namespace vemra::webservice
