// The listeners' connections: the epoll gate, the workers and the paced stream httplib reads
// and writes through.
#include "http_front.h"

#include <openssl/err.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "http_framing.h"

namespace vemra::webservice {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {
constexpr std::size_t kTlsRecordMax = 5 + 16384 + 2048;  // header and the largest record a peer may send
constexpr milliseconds kLinger{2000};
constexpr std::size_t kLingerBytes = 4 * 1024 * 1024;
constexpr std::size_t kReadChunk = 16 * 1024;
constexpr std::size_t kBufferedBody =
    64 * 1024;  // bodies up to this size wait in the socket, not on a worker
}  // namespace

struct HttpFront::Connection {
    int fd = -1;
    SSL* ssl = nullptr;
    bool handshaken = false;
    std::string buffer;  // read from the socket, not yet handed to httplib
    std::size_t offset = 0;
    Clock::time_point deadline;
    bool sawFirstByte = false;
    bool sawHead = false;
    Lane lane = Lane::kShort;  // of its current request
    std::string client;        // whose share of the lane its current request takes: an account or the address
    bool holdsSlot = false;    // of its lane, while a worker serves it
    bool lingering = false;
    std::size_t lingered = 0;
    std::size_t requests = 0;
    bool drop = false;
    bool closeAfterReply = false;
    std::string remoteIp, localIp;
    int remotePort = 0, localPort = 0;
    bool counted = false;  // against the connection caps
    milliseconds idle{5000};
};

namespace {

thread_local HttpFront::Connection* tCurrent = nullptr;
thread_local HttpFront* tFront = nullptr;  // the front tCurrent belongs to

class InlineQueue final : public httplib::TaskQueue {
public:
    // The accept loop's task only hands the socket to the gate, so it runs at once on the accepting thread.
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override {}
};

void Address(const sockaddr_storage& a, std::string* ip, int* port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (a.ss_family == AF_INET) {
        auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        *port = ntohs(v4->sin_port);
    } else if (a.ss_family == AF_INET6) {
        auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        *port = ntohs(v6->sin6_port);
    }
    *ip = text;
}

// Where a request head ends in `text`: just after its empty line; npos while incomplete. Lines end in CRLF;
// an empty line ended by a bare line feed ends the head too, for RequestFraming to refuse.
std::size_t HeadEnd(std::string_view text) {
    for (std::size_t nl = text.find('\n'); nl != std::string_view::npos; nl = text.find('\n', nl + 1)) {
        std::size_t next = nl + 1;
        if (next < text.size() && text[next] == '\n') return next + 1;
        if (next + 1 < text.size() && text[next] == '\r' && text[next + 1] == '\n') return next + 2;
    }
    return std::string_view::npos;
}

// The time a body or reply may still wait for the socket: at most the idle limit, and no longer than keeps
// its average rate above the minimum once the grace is over.
struct Pace {
    std::int64_t bytes = 0;
    milliseconds waited{0};

    milliseconds Allowance(const FrontLimits& l) const {
        auto byRate =
            l.grace + milliseconds(bytes * 1000 / std::max<std::int64_t>(1, l.minBytesPerSecond)) - waited;
        return std::min(l.idle, byRate);
    }
};

class PacedStream final : public httplib::Stream {
public:
    PacedStream(HttpFront::Connection& c, const FrontLimits& limits)
        : c_(c), limits_(limits), headDeadline_(Clock::now() + limits.head) {}

    bool is_readable() const override {
        if (c_.offset < c_.buffer.size() || (c_.ssl && SSL_pending(c_.ssl) > 0)) return true;
        return WaitFor(POLLIN);
    }
    bool is_writable() const override { return WaitFor(POLLOUT); }

    ssize_t read(char* ptr, size_t size) override {
        if (c_.offset >= c_.buffer.size()) {
            c_.buffer.resize(kReadChunk);
            c_.offset = 0;
            ssize_t n = Fill(c_.buffer.data(), c_.buffer.size());
            c_.buffer.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
            if (n <= 0) return n;
        }
        std::size_t n = std::min(size, c_.buffer.size() - c_.offset);
        std::memcpy(ptr, c_.buffer.data() + c_.offset, n);
        c_.offset += n;
        Scan(ptr, n);
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        std::size_t done = 0;
        while (done < size) {
            ssize_t n;
            short want = POLLOUT;
            if (c_.ssl) {
                ERR_clear_error();
                n = SSL_write(c_.ssl, ptr + done,
                              static_cast<int>(std::min<std::size_t>(size - done, 1 << 30)));
                if (n <= 0) {
                    int e = SSL_get_error(c_.ssl, static_cast<int>(n));
                    if (e != SSL_ERROR_WANT_WRITE && e != SSL_ERROR_WANT_READ) return -1;
                    want = e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
                }
            } else {
                n = ::send(c_.fd, ptr + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
            }
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                out_.bytes += n;
            } else if (!WaitFor(want)) {
                return -1;
            }
        }
        return static_cast<ssize_t>(size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = c_.remoteIp;
        port = c_.remotePort;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = c_.localIp;
        port = c_.localPort;
    }
    socket_t socket() const override { return c_.fd; }

private:
    // Reads what the socket has, waiting as the phase allows; 0 at the end of the stream, -1 on a
    // failure or time-out.
    ssize_t Fill(char* buf, std::size_t size) {
        for (;;) {
            short want = POLLIN;
            if (c_.ssl) {
                ERR_clear_error();
                int n = SSL_read(c_.ssl, buf, static_cast<int>(size));
                if (n > 0) return Got(n);
                int e = SSL_get_error(c_.ssl, n);
                if (e == SSL_ERROR_ZERO_RETURN || (e == SSL_ERROR_SYSCALL && errno == 0)) return 0;
                if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) return -1;
                want = e == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN;
            } else {
                ssize_t n = ::recv(c_.fd, buf, size, MSG_DONTWAIT);
                if (n >= 0) return Got(n);
                if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
            }
            if (!WaitFor(want)) return -1;
        }
    }
    ssize_t Got(ssize_t n) {
        if (!inHead_) in_.bytes += n;
        return n;
    }

    // Notes where the head ends in what httplib has read, so that its body is paced and not timed as a head.
    void Scan(const char* p, std::size_t n) {
        for (std::size_t i = 0; i < n && inHead_; ++i) {
            char ch = p[i];
            if (state_ == 0)
                state_ = ch == '\n' ? 1 : 0;
            else if (ch == '\n')
                inHead_ = false;
            else
                state_ = state_ == 1 && ch == '\r' ? 2 : 0;
        }
    }

    // Waits for the socket to be ready in `events` within what the current phase allows.
    bool WaitFor(short events) const {
        bool reading = events == POLLIN;
        Pace& pace = reading ? in_ : out_;
        milliseconds allowed = reading && inHead_
                                   ? std::chrono::duration_cast<milliseconds>(headDeadline_ - Clock::now())
                                   : pace.Allowance(limits_);
        if (allowed.count() <= 0) return false;
        pollfd p{c_.fd, events, 0};
        auto started = Clock::now();
        int rc;
        do {
            rc = ::poll(&p, 1, static_cast<int>(allowed.count()));
        } while (rc < 0 && errno == EINTR);
        if (!(reading && inHead_))
            pace.waited += std::chrono::duration_cast<milliseconds>(Clock::now() - started);
        return rc > 0;
    }

    HttpFront::Connection& c_;
    const FrontLimits& limits_;
    Clock::time_point headDeadline_;
    bool inHead_ = true;
    int state_ = 0;  // 1: after a line feed, 2: after a line feed and a carriage return
    mutable Pace in_, out_;
};

}  // namespace

HttpFront::HttpFront(FrontLimits limits, SSL_CTX* tls) : limits_(limits), tls_(tls) {
    new_task_queue = [] { return new InlineQueue; };
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = wake_;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev);
    const int workers = std::max(1, limits_.workers);
    const int forShort = workers >= 4 ? workers / 4 : workers - 1;
    longCap_ = std::max(1, workers - forShort);
    laneCap_[static_cast<std::size_t>(Lane::kUpload)] = std::max(1, workers / 4);
    laneCap_[static_cast<std::size_t>(Lane::kPublicUpload)] = std::max(1, workers / 4);
    laneCap_[static_cast<std::size_t>(Lane::kDownload)] = std::max(1, workers / 2);
    // Requests waiting for a trial cut have workers of their own, beyond the pool the other lanes share: a
    // cut that runs a minute holds neither a download's slot nor a short request's worker.
    const int forCuts = std::max(1, workers / 4);
    laneCap_[static_cast<std::size_t>(Lane::kCut)] = forCuts;
    // And so have readers who wait for a cut another reader started: as many as the pool, since a crowd of
    // first readers of one new link waits there together (each only until that cut's result is known).
    const int forWaiting = workers;
    laneCap_[static_cast<std::size_t>(Lane::kCutWait)] = forWaiting;
    gate_ = std::thread([this] { GateLoop(); });
    for (int i = 0; i < workers + forCuts + forWaiting; ++i) {
        slots_.push_back(std::make_unique<Worker>());
        workers_.emplace_back([this, w = slots_.back().get()] { WorkerLoop(*w); });
    }
}

HttpFront::~HttpFront() {
    Shutdown();
    ::close(epoll_);
    ::close(wake_);
    if (tls_) SSL_CTX_free(tls_);
}

void HttpFront::Shutdown() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_ && !gate_.joinable()) return;
        stopping_ = true;
    }
    Wake();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& w : slots_) w->cv.notify_all();
    }
    if (gate_.joinable()) gate_.join();
    for (auto& t : workers_)
        if (t.joinable()) t.join();
    workers_.clear();
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [fd, c] : waiting_) CloseNow(*c);
    waiting_.clear();
    for (auto& c : ready_) CloseNow(*c);
    ready_.clear();
    for (auto& c : parked_) CloseNow(*c);
    parked_.clear();
    for (auto& w : slots_)
        if (w->job) CloseNow(*w->job);
    idle_.clear();
}

FrontLoad HttpFront::Load() {
    FrontLoad load;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        load.held = held_;
        for (const auto& c : parked_) ++load.waiting[static_cast<std::size_t>(c->lane)];
    }
    std::lock_guard<std::mutex> lock(countMutex_);
    load.connections = connections_;
    return load;
}

void HttpFront::DropCurrentConnection() {
    if (!tCurrent) return;
    tCurrent->drop = true;
    ::shutdown(tCurrent->fd, SHUT_RDWR);
}

void HttpFront::CloseCurrentConnectionAfterReply() {
    if (tCurrent) tCurrent->closeAfterReply = true;
}

bool HttpFront::CurrentClientGone() {
    if (!tCurrent || tCurrent->fd < 0) return false;
    // A client closes its side only when it gives the request up; none half-closes to wait for the reply.
    pollfd p{tCurrent->fd, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

void HttpFront::Wake() {
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
}

bool HttpFront::process_and_close_socket(socket_t sock) {
    ::fcntl(sock, F_SETFL, ::fcntl(sock, F_GETFL) | O_NONBLOCK);
    int one = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto c = std::make_unique<Connection>();
    c->fd = sock;
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (::getpeername(sock, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        Address(a, &c->remoteIp, &c->remotePort);
    len = sizeof a;
    if (::getsockname(sock, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        Address(a, &c->localIp, &c->localPort);
    if (!Admit(c->remoteIp)) {
        static constexpr std::string_view kBusy =
            "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        [[maybe_unused]] auto n = ::send(sock, kBusy.data(), kBusy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        ::close(sock);
        return false;
    }
    c->counted = true;
    if (tls_) {
        c->ssl = SSL_new(tls_);
        if (!c->ssl || SSL_set_fd(c->ssl, sock) != 1) {
            CloseNow(*c);
            return false;
        }
        SSL_set_accept_state(c->ssl);
    }
    Wait(std::move(c));
    return true;
}

HttpFront::Readiness HttpFront::ShakeHands(Connection& c) {
    // The handshake runs here, on the non-blocking socket, a step whenever the client sends: a client that
    // never finishes it holds a socket until the head limit, never a worker.
    char first = 0;
    ssize_t n = ::recv(c.fd, &first, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0) return Readiness::kClose;
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? Readiness::kWait
                                                                         : Readiness::kClose;
    auto type = static_cast<unsigned char>(first);
    if (type < 0x14 || type > 0x17) return Readiness::kClose;  // not a TLS record
    if (!c.sawFirstByte) {
        c.sawFirstByte = true;
        c.deadline = Clock::now() + limits_.head;
    }
    ERR_clear_error();
    int r = SSL_do_handshake(c.ssl);
    if (r == 1) {
        c.handshaken = true;
        c.sawFirstByte = false;
        c.deadline = Clock::now() + limits_.idle;
        return Readiness::kReady;
    }
    int e = SSL_get_error(c.ssl, r);
    return e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE ? Readiness::kWait : Readiness::kClose;
}

HttpFront::Readiness HttpFront::Check(Connection& c) {
    c.lane = Lane::kShort;
    if (c.ssl && !c.handshaken) {
        Readiness shaken = ShakeHands(c);
        if (shaken != Readiness::kReady) return shaken;
    }
    const std::size_t want = limits_.maxHead + kBufferedBody;
    thread_local std::vector<char> peek;
    std::string_view text;
    bool ended = false;
    if (c.ssl) {
        // Decrypted here, into the connection's buffer, which the worker reads before the socket.
        if (c.offset > 0) {
            c.buffer.erase(0, c.offset);
            c.offset = 0;
        }
        char chunk[16384];
        while (c.buffer.size() < want) {
            ERR_clear_error();
            int n = SSL_read(c.ssl, chunk, sizeof chunk);
            if (n > 0) {
                c.buffer.append(chunk, static_cast<std::size_t>(n));
                continue;
            }
            int e = SSL_get_error(c.ssl, n);
            if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) break;
            if (e == SSL_ERROR_ZERO_RETURN || (e == SSL_ERROR_SYSCALL && errno == 0)) {
                ended = true;
                break;
            }
            return Readiness::kClose;
        }
        text = c.buffer;
    } else {
        peek.resize(want);
        std::size_t have = std::min(c.buffer.size() - c.offset, want);
        if (have > 0) std::memcpy(peek.data(), c.buffer.data() + c.offset, have);
        ssize_t n = have < want ? ::recv(c.fd, peek.data() + have, want - have, MSG_PEEK | MSG_DONTWAIT) : 0;
        ended = n == 0 && have < want;
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return Readiness::kClose;
            n = 0;
        }
        text = std::string_view(peek.data(), have + static_cast<std::size_t>(n));
    }
    auto now = Clock::now();
    if (!text.empty() && !c.sawFirstByte) {
        c.sawFirstByte = true;
        c.deadline = now + limits_.head;
    }
    std::size_t headEnd = HeadEnd(text);
    if (headEnd == std::string_view::npos)
        return ended || text.size() >= limits_.maxHead ? Readiness::kClose : Readiness::kWait;
    if (headEnd > limits_.maxHead) return Readiness::kClose;
    RequestFraming body = FramingOfHead(text.substr(0, headEnd));
    // On TLS the refusal is the handlers' (the gate writes no TLS records): the request goes on as short.
    if (body.kind == RequestFraming::Kind::kBad) return c.ssl ? Readiness::kReady : Readiness::kRefuse;
    bool streams = false;
    if (body.kind == RequestFraming::Kind::kLength &&
        static_cast<std::size_t>(body.length) <= kBufferedBody && !body.expectContinue) {
        if (text.size() < headEnd + static_cast<std::size_t>(body.length)) {
            if (!c.sawHead) {
                c.sawHead = true;
                c.deadline = now + limits_.idle;  // the small body's own allowance
            }
            return ended ? Readiness::kClose : Readiness::kWait;
        }
    } else if (body.kind != RequestFraming::Kind::kNone) {
        // A large or chunked body, or one the client sends only after "100 Continue": it streams on a worker.
        streams = true;
    }
    c.lane = LaneOfHead(text.substr(0, headEnd), streams);
    c.client = c.lane == Lane::kShort ? std::string() : ClientOfHead(c, text.substr(0, headEnd));
    return Readiness::kReady;
}

std::string HttpFront::ClientOfHead(const Connection& c, std::string_view head) const {
    std::string_view line = head.substr(0, head.find_first_of("\r\n"));
    std::size_t space = line.find(' ');
    std::string_view target = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    target = target.substr(0, target.find(' '));
    std::string account = limits_.clientOf ? limits_.clientOf(target) : std::string();
    return account.empty() ? c.remoteIp : account;
}

Lane HttpFront::LaneOfHead(std::string_view head, bool streams) const {
    std::string_view line = head.substr(0, head.find_first_of("\r\n"));
    std::size_t space = line.find(' ');
    std::string_view method = line.substr(0, space);
    std::string_view target;
    if (space != std::string_view::npos) {
        target = line.substr(space + 1);
        target = target.substr(0, target.find(' '));
    }
    Lane lane = limits_.laneOf ? limits_.laneOf(method, target, streams) : Lane::kShort;
    // A body that streams holds its worker for as long as it comes, whatever the route.
    if (streams && lane != Lane::kUpload && lane != Lane::kPublicUpload) lane = Lane::kUpload;
    return lane;
}

void HttpFront::Refuse(Connection& c) {
    // The framing cannot be read one way: the request is answered here and the connection ends, draining
    // what the client still sends so that it reads the answer rather than a reset.
    static constexpr std::string_view kReply =
        "HTTP/1.1 400 Bad Request\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: "
        "13\r\nConnection: close\r\n\r\n{\"ret\":40000}";
    [[maybe_unused]] auto n = ::send(c.fd, kReply.data(), kReply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(c.fd, SHUT_WR);
    c.lingering = true;
    c.deadline = Clock::now() + kLinger;
}

HttpFront::Readiness HttpFront::Drain(Connection& c) {
    // Reads and forgets what the client still sends after a refusal, until it stops or is cut off.
    char sink[16384];
    ssize_t got;
    while ((got = ::recv(c.fd, sink, sizeof sink, MSG_DONTWAIT)) > 0)
        c.lingered += static_cast<std::size_t>(got);
    bool open = got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    return open && c.lingered < kLingerBytes ? Readiness::kWait : Readiness::kClose;
}

namespace {
std::string ClientKey(Lane lane, const std::string& client) {
    return std::to_string(static_cast<int>(lane)) + client;
}
// Lanes whose workers are their own, beyond the pool the other long lanes share.
bool OwnWorkers(Lane lane) { return lane == Lane::kCut || lane == Lane::kCutWait; }
}  // namespace

bool HttpFront::SlotFree(const Connection& c) const {
    auto lane = static_cast<std::size_t>(c.lane);
    auto mine = heldBy_.find(ClientKey(c.lane, c.client));
    int perClient = std::max(1, laneCap_[lane] / 2);
    return (OwnWorkers(c.lane) || longHeld_ < longCap_) && held_[lane] < laneCap_[lane] &&
           (mine == heldBy_.end() || mine->second < perClient);
}

void HttpFront::Dispatch(std::unique_ptr<Connection> c) {
    if (c->lane != Lane::kShort) {
        if (!SlotFree(*c)) {
            parked_.push_back(std::move(c));
            return;
        }
        ++longHeld_;
        ++held_[static_cast<std::size_t>(c->lane)];
        ++heldBy_[ClientKey(c->lane, c->client)];
        c->holdsSlot = true;
    }
    Hand(std::move(c));
}

void HttpFront::Hand(std::unique_ptr<Connection> c) {
    if (idle_.empty()) {
        ready_.push_back(std::move(c));
        return;
    }
    Worker* w = idle_.back();
    idle_.pop_back();
    w->job = std::move(c);
    w->cv.notify_one();
}

void HttpFront::ReleaseSlot(const Connection& c) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!OwnWorkers(c.lane)) --longHeld_;
    --held_[static_cast<std::size_t>(c.lane)];
    auto mine = heldBy_.find(ClientKey(c.lane, c.client));
    if (mine != heldBy_.end() && --mine->second <= 0) heldBy_.erase(mine);
    if (stopping_) return;
    // The first waiting request whose lane and client have room now: a client with many waiting does not keep
    // the others' behind its own.
    for (auto it = parked_.begin(); it != parked_.end(); ++it) {
        if (!SlotFree(**it)) continue;
        auto next = std::move(*it);
        parked_.erase(it);
        Dispatch(std::move(next));
        return;
    }
}

bool HttpFront::MoveCurrentToLane(Lane lane, bool withinShare) {
    if (!tCurrent || !tFront) return true;
    return tFront->Move(*tCurrent, lane, withinShare);
}

bool HttpFront::Move(Connection& c, Lane lane, bool withinShare) {
    if (c.lane == lane) return true;
    if (c.holdsSlot) {
        ReleaseSlot(c);  // and hands it to the first request waiting that may take it
        c.holdsSlot = false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    c.lane = lane;
    if (lane == Lane::kShort) return true;
    if (c.client.empty()) c.client = c.remoteIp;
    const auto index = static_cast<std::size_t>(lane);
    if (stopping_ || (withinShare ? !SlotFree(c) : held_[index] >= laneCap_[index])) {
        c.lane = Lane::kShort;
        return false;
    }
    if (!OwnWorkers(lane)) ++longHeld_;
    ++held_[static_cast<std::size_t>(lane)];
    ++heldBy_[ClientKey(lane, c.client)];
    c.holdsSlot = true;
    return true;
}

void HttpFront::Wait(std::unique_ptr<Connection> c) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
        CloseNow(*c);
        return;
    }
    c->sawFirstByte = false;
    c->sawHead = false;
    c->deadline = Clock::now() + limits_.idle;
    Readiness r = c->lingering ? Readiness::kWait : Check(*c);
    if (r == Readiness::kRefuse) {
        Refuse(*c);
        r = Drain(*c);
    }
    switch (r) {
        case Readiness::kReady:
            Dispatch(std::move(c));
            return;
        case Readiness::kClose:
        case Readiness::kRefuse:
            CloseNow(*c);
            return;
        case Readiness::kWait:
            break;
    }
    if (c->lingering) c->deadline = Clock::now() + kLinger;
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
    ev.data.fd = c->fd;
    int fd = c->fd;
    waiting_[fd] = std::move(c);
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) != 0) {
        CloseNow(*waiting_[fd]);
        waiting_.erase(fd);
    }
}

void HttpFront::GateLoop() {
    std::array<epoll_event, 64> events;
    auto nextScan = Clock::now();
    for (;;) {
        int n = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), 100);
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return;
        for (int i = 0; i < n; ++i) {
            int fd = events[static_cast<std::size_t>(i)].data.fd;
            if (fd == wake_) {
                std::uint64_t v;
                [[maybe_unused]] auto r = ::read(wake_, &v, sizeof v);
                continue;
            }
            auto it = waiting_.find(fd);
            if (it == waiting_.end()) continue;
            Connection& c = *it->second;
            Readiness r;
            if (c.lingering) {
                r = Drain(c);
            } else {
                r = Check(c);
                if (r == Readiness::kRefuse) {
                    Refuse(c);
                    r = Drain(c);
                }
            }
            if (r == Readiness::kWait) continue;
            ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
            if (r == Readiness::kReady) {
                Dispatch(std::move(it->second));
            } else {
                CloseNow(c);
            }
            waiting_.erase(it);
        }
        auto now = Clock::now();
        if (now < nextScan) continue;
        nextScan = now + milliseconds(100);
        for (auto it = waiting_.begin(); it != waiting_.end();) {
            if (it->second->deadline > now) {
                ++it;
                continue;
            }
            ::epoll_ctl(epoll_, EPOLL_CTL_DEL, it->first, nullptr);
            CloseNow(*it->second);
            it = waiting_.erase(it);
        }
    }
}

void HttpFront::WorkerLoop(Worker& self) {
    for (;;) {
        std::unique_ptr<Connection> c;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!ready_.empty() && !stopping_) {
                c = std::move(ready_.front());
                ready_.pop_front();
            } else {
                idle_.push_back(&self);
                self.cv.wait(lock, [&] { return stopping_ || self.job; });
                if (stopping_) return;  // Shutdown closes a job handed over meanwhile
                c = std::move(self.job);
            }
        }
        bool keep = Serve(*c) && !c->drop && !c->closeAfterReply;
        if (c->holdsSlot) {
            ReleaseSlot(*c);
            c->holdsSlot = false;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            keep = keep && !stopping_;
        }
        if (keep) {
            Wait(std::move(c));
        } else {
            Close(std::move(c));
        }
    }
}

bool HttpFront::Serve(Connection& c) {
    ++c.requests;
    bool closeConnection = c.requests >= limits_.keepAliveRequests;
    bool connectionClosed = false;
    bool ok = false;
    PacedStream stream(c, limits_);
    c.idle = limits_.idle;
    tCurrent = &c;
    tFront = this;
    try {
        ok = process_request(stream, closeConnection, connectionClosed, nullptr);
    } catch (...) {
        ok = false;
    }
    tCurrent = nullptr;
    tFront = nullptr;
    return ok && !connectionClosed && !closeConnection;
}

void HttpFront::Close(std::unique_ptr<Connection> c) {
    if (c->closeAfterReply && !c->drop) {
        // Half-close and drain: closing with unread data would reset the connection before the client reads.
        if (c->ssl) SSL_shutdown(c->ssl);
        ::shutdown(c->fd, SHUT_WR);
        c->lingering = true;
        Wait(std::move(c));
        return;
    }
    CloseNow(*c);
}

void HttpFront::CloseNow(Connection& c) {
    if (c.ssl) SSL_free(c.ssl);
    c.ssl = nullptr;
    if (c.fd >= 0) ::close(c.fd);
    c.fd = -1;
    if (c.counted) Forget(c.remoteIp);
    c.counted = false;
}

bool HttpFront::Admit(const std::string& ip) {
    std::lock_guard<std::mutex> lock(countMutex_);
    int& mine = perAddress_[ip];
    if ((limits_.maxConnections > 0 && connections_ >= limits_.maxConnections) ||
        (limits_.maxPerAddress > 0 && mine >= limits_.maxPerAddress)) {
        if (mine == 0) perAddress_.erase(ip);
        return false;
    }
    ++connections_;
    ++mine;
    return true;
}

void HttpFront::Forget(const std::string& ip) {
    std::lock_guard<std::mutex> lock(countMutex_);
    --connections_;
    auto it = perAddress_.find(ip);
    if (it != perAddress_.end() && --it->second <= 0) perAddress_.erase(it);
}

}  // namespace vemra::webservice
