// For tests that start the built program as a process: a port of the test's own that refuses
// every connection at once, and a program folder of the test's own whose Config.ini points every
// service of the program at a base the test chose (its stand-in, or that port). The program's
// default bases lead to the user's own stand-in, which no test may reach.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace testing_support {

// A loopback port bound by the test and never listened on: a connection to it is refused at once,
// and no other process can take the port while the test holds it.
class RefusingPort {
public:
    RefusingPort() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            port_ = ntohs(addr.sin_port);
    }
    ~RefusingPort() {
        if (fd_ >= 0) close(fd_);
    }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    int Port() const { return port_; }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    int fd_ = -1;
    int port_ = 0;
};

// The [Service] section of a Config.ini that puts every service of the program under base
// (each at its mount, as the stand-in serves them).
inline std::string ServiceSection(const std::string& base) {
    std::string s = "\n[Service]\n";
    for (const auto& [key, mount] : {std::pair{"api_base", "/api"},
                                     {"conversion_base", "/convert"},
                                     {"wxa_base", "/wxa"},
                                     {"update_base", "/update"},
                                     {"web_base", "/web"},
                                     {"agreement_base", "/legal"},
                                     {"maker_base", "/maker"},
                                     {"member_base", "/member"},
                                     {"weibo_base", "/ext/weibo"}})
        s += std::string(key) + "=" + base + mount + "\n";
    return s;
}

// The build's Config.ini with the service section for base appended, written to target.
inline void WriteConfigWithServices(const std::filesystem::path& source, const std::filesystem::path& target,
                                    const std::string& base) {
    std::ifstream in(source, std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(in), {});
    if (!text.empty() && text.back() != '\n') text += '\n';
    std::ofstream(target, std::ios::binary | std::ios::trunc) << text << ServiceSection(base);
}

// A program folder of the test's own at folder: the program copied (so that its folder is this
// one), every other file of binDir linked, and Config.ini with every service base at base.
inline void MakeProgramFolder(const std::filesystem::path& binDir, const std::filesystem::path& folder,
                              const std::string& base) {
    namespace fs = std::filesystem;
    fs::create_directories(folder);
    for (const auto& e : fs::directory_iterator(binDir)) {
        const fs::path name = e.path().filename();
        if (name == "VemraVaultrine") {
            fs::copy_file(e.path(), folder / name);
        } else if (name == "Config.ini") {
            WriteConfigWithServices(e.path(), folder / name, base);
        } else {
            fs::create_symlink(e.path(), folder / name);
        }
    }
}

}  // namespace testing_support
