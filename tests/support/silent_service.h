// A service that takes connections and never answers by itself (a stopped service, a black-holed
// network): the kernel completes each connection on the listening socket and keeps what the client
// sends; the test reads a request and answers it, or hangs up, when it chooses. Listens on a port
// of its own on 127.0.0.1.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "toolkit/ui/testkit/testkit.h"

namespace testing_support {

class SilentService {
public:
    SilentService() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            listen(fd_, 8) == 0 && getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            port_ = ntohs(addr.sin_port);
    }
    ~SilentService() {
        if (client_ >= 0) close(client_);
        if (fd_ >= 0) close(fd_);
    }
    SilentService(const SilentService&) = delete;
    SilentService& operator=(const SilentService&) = delete;

    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int Port() const { return port_; }

    // The next connection's request head and body as sent (pumping the UI meanwhile); empty when
    // none came within 15 s.
    std::string TakeRequest() {
        if (!PumpUntilReadable(fd_)) return {};
        client_ = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        std::string request;
        for (;;) {
            const size_t head = request.find("\r\n\r\n");
            const size_t length = request.find("Content-Length: ");
            if (head != std::string::npos && length != std::string::npos &&
                request.size() >= head + 4 + std::stoul(request.substr(length + 16)))
                return request;
            // A request without a body ends with its head.
            if (head != std::string::npos && length == std::string::npos) return request;
            if (client_ < 0 || !PumpUntilReadable(client_)) return request;
            char buffer[4096];
            const ssize_t n = read(client_, buffer, sizeof buffer);
            if (n <= 0) return request;
            request.append(buffer, static_cast<size_t>(n));
        }
    }
    // Answers the taken request with a JSON body; an empty body hangs up without a word.
    void Answer(const std::string& json) {
        if (!json.empty()) {
            const std::string reply =
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                std::to_string(json.size()) + "\r\nConnection: close\r\n\r\n" + json;
            EXPECT_EQ(send(client_, reply.data(), reply.size(), MSG_NOSIGNAL),
                      static_cast<ssize_t>(reply.size()));
        }
        close(client_);
        client_ = -1;
    }

private:
    static bool Readable(int fd) {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, 0) == 1;
    }
    static bool PumpUntilReadable(int fd) {
        for (int i = 0; i < 1500 && !Readable(fd); ++i) {
            SOUI::testkit::Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return Readable(fd);
    }
    int fd_ = -1;
    int client_ = -1;
    int port_ = 0;
};

}  // namespace testing_support
