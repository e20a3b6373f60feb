// The listeners' connection handling: httplib parses requests and routes them, but connections are ours.
//
// A connection holds a worker only while it has a whole request to serve. Until then (a new connection, an
// idle keep-alive connection, a request head or small body arriving byte by byte) it waits in one epoll
// thread, with deadlines: an idle limit before the first byte of a request, a head limit from that byte to
// the end of the head, and the idle limit again for a small body. Requests whose body cannot wait in the
// socket (a large or chunked body, or one sent only after "100 Continue") stream it on a worker; they and
// downloads take slots of their lane (Lane): at most a quarter of the workers per kind of upload, half for
// downloads, half of a lane's slots per client (the account a request carries, else its address: on one
// machine every user has the same address), and never the quarter of the workers kept for short
// requests. A request whose lane is full waits in the gate, holding no worker, and the next slot goes to the
// first waiting request whose client is under its share. Bodies and all replies must keep moving: a pause
// longer than the idle limit, or an average below a minimum rate after a short grace, ends the connection.
// So idle, trickling or long transfers cannot take the worker pool, however many there are.
//
// A request whose body framing cannot be read one way (RequestFraming) is answered 400 by the gate itself.
//
// TLS (when given a context) is done here as well, with the same deadlines and lanes: the gate runs the
// handshake a step at a time on the non-blocking socket, then decrypts each request's head (and a small body)
// before it hands the connection to a worker.
//
// Thread model: Start the httplib listener as usual (listen_after_bind on a thread of its own); Shutdown()
// after stop() ends the gate and the workers. Handlers run on the workers.
#pragma once

#include <httplib.h>
#include <openssl/ssl.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace vemra::webservice {

// What a request holds a worker for, read from its head. Uploads (bodies that stream) and downloads (large
// replies) hold one for long; each kind has slots of its own, and so has each client (address) within a kind,
// and a quarter of the workers stay for short requests whatever the long ones do.
// A request that starts a trial cut moves to the cut lane (MoveCurrentToLane), which has workers of its own
// (a quarter as many again as the pool, half of them per client), so that a running cut never holds a
// download's slot nor a short request's worker. A slot of that lane is held by a cut, not by a reader: a
// reader who joins a cut on its way gives up the download slot it came with and waits in the cut's waiting
// room (kCutWait), whose workers are its own too (as many again as the pool, half of them per client); a
// reader past its client's share of it is answered at once. So no waiting reader holds a place any other
// kind of request could use.
enum class Lane { kShort, kUpload, kPublicUpload, kDownload, kCut, kCutWait };
inline constexpr int kLanes = 6;

struct FrontLimits {
    int workers = 32;
    std::chrono::milliseconds idle{5000};   // before a request's first byte, and the longest pause in a body
    std::chrono::milliseconds head{5000};   // from a request's first byte to the end of its head
    std::chrono::milliseconds grace{2000};  // of a body or reply before its average rate counts
    std::int64_t minBytesPerSecond = 64 * 1024;
    std::size_t maxHead = 32 * 1024;  // bytes of a request head
    std::size_t keepAliveRequests = 1000;
    // Open connections at once, in all and from one address (0: no cap). A connection past either is closed
    // at once, after a short 503, rather than left waiting for a descriptor.
    int maxConnections = 0;
    int maxPerAddress = 0;
    // The lane of a request from its method, its target and whether its body streams (a large or chunked
    // body); null: uploads for bodies that stream, short requests for the rest.
    std::function<Lane(std::string_view method, std::string_view target, bool streamingBody)> laneOf;
    // Who a request's share of its lane belongs to, from its target: the account it carries, as a key that
    // no address text can equal; "" (or null) for the client's address. Called on the gate thread: quick,
    // no I/O.
    std::function<std::string(std::string_view target)> clientOf;
};

// What the lanes hold now: requests on a worker and requests waiting in the gate for a slot, by lane.
struct FrontLoad {
    std::array<int, kLanes> held{};
    std::array<int, kLanes> waiting{};
    int connections = 0;  // open, counted against the caps
};

class HttpFront : public httplib::Server {
public:
    // `tls` (may be null) is owned from here on.
    HttpFront(FrontLimits limits, SSL_CTX* tls);
    ~HttpFront() override;

    // Ends the gate and the workers; call after stop() once the listener thread has returned.
    void Shutdown();
    // A snapshot of the lanes (for the test control: a test waits for a load to be in place). Any thread.
    FrontLoad Load();

    // For handlers, about the connection the calling worker serves (no effect outside a request):
    // drops it at once, without an answer;
    static void DropCurrentConnection();
    // closes it once the reply is sent, draining for a moment what the client still sends, so that the client
    // reads the reply rather than a reset.
    static void CloseCurrentConnectionAfterReply();
    // whether its client has gone: it closed or reset the connection, so no reply will reach it.
    static bool CurrentClientGone();
    // moves its request to `lane`: the slot of its present lane goes to the next request waiting for one,
    // and it takes a slot of `lane` when that lane and its client's share of it have room (the lane alone
    // when not `withinShare`). False when they have none (it then holds no slot at all, and the handler
    // answers at once); true outside a request.
    static bool MoveCurrentToLane(Lane lane, bool withinShare = true);

    struct Connection;

private:
    bool process_and_close_socket(socket_t sock) override;

    // A worker's slot: the gate hands a connection to the worker that went idle last, so that few threads
    // (and their caches and allocator arenas) stay warm under light load.
    struct Worker {
        std::condition_variable cv;
        std::unique_ptr<Connection> job;
    };

    void GateLoop();
    void WorkerLoop(Worker& self);
    void Hand(std::unique_ptr<Connection> c);  // to the latest idle worker, else queued; caller holds mutex_
    bool Serve(Connection& c);                 // one request; whether the connection may stay open
    // Whether a waiting connection can go to a worker; kClose when it never will, kRefuse when its request
    // must be answered 400 here. Caller holds mutex_.
    enum class Readiness { kWait, kReady, kClose, kRefuse };
    Readiness Check(Connection& c);
    Readiness ShakeHands(Connection& c);  // a step of the TLS handshake; kReady once it is done
    Lane LaneOfHead(std::string_view head, bool streams) const;
    std::string ClientOfHead(const Connection& c, std::string_view head) const;
    void Refuse(Connection& c);                    // answers 400 and starts draining
    Readiness Drain(Connection& c);                // of a lingering connection
    void Dispatch(std::unique_ptr<Connection> c);  // to a worker, or parked until a slot of its lane frees
    bool SlotFree(const Connection& c) const;      // caller holds mutex_
    void ReleaseSlot(const Connection& c);
    bool Move(Connection& c, Lane lane, bool withinShare);
    void Wait(std::unique_ptr<Connection> c);   // back to the gate
    void Close(std::unique_ptr<Connection> c);  // now, or after draining
    void CloseNow(Connection& c);
    void Wake();
    bool Admit(const std::string& ip);  // counts a new connection; false past a cap
    void Forget(const std::string& ip);

    FrontLimits limits_;
    SSL_CTX* tls_;
    int epoll_ = -1;
    int wake_ = -1;
    std::mutex mutex_;
    std::unordered_map<int, std::unique_ptr<Connection>> waiting_;  // by socket
    std::deque<std::unique_ptr<Connection>> ready_;                 // for the next worker that is done
    std::vector<std::unique_ptr<Worker>> slots_;
    std::vector<Worker*> idle_;                       // the one idle last at the back
    std::deque<std::unique_ptr<Connection>> parked_;  // complete, waiting for a slot of their lane
    int longHeld_ = 0;                                // workers on uploads and downloads now
    int longCap_ = 1;                                 // at most, so that the rest stay for short requests
    std::array<int, kLanes> held_{};                  // workers on each lane now
    std::array<int, kLanes> laneCap_{};
    std::unordered_map<std::string, int> heldBy_;  // by lane and client (account or address)
    bool stopping_ = false;
    std::mutex countMutex_;
    int connections_ = 0;
    std::unordered_map<std::string, int> perAddress_;
    std::thread gate_;
    std::vector<std::thread> workers_;
};

}  // namespace vemra::webservice
