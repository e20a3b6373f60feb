#include "pdf_probe.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <string_view>

namespace vemra::webservice {

namespace {

// Bytes a zlib stream starting at `data` inflates to, counting no further than `cap` (cap + 1 when it goes
// past); -1 when it is no zlib stream.
std::int64_t InflatedSize(const unsigned char* data, std::size_t size, std::int64_t cap) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return -1;
    static thread_local unsigned char scratch[64 * 1024];
    z.next_in = const_cast<unsigned char*>(data);
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
    std::int64_t produced = 0;
    int rc = Z_OK;
    while (rc == Z_OK && produced <= cap) {
        z.next_out = scratch;
        z.avail_out = sizeof scratch;
        rc = inflate(&z, Z_NO_FLUSH);
        produced += static_cast<std::int64_t>(sizeof scratch - z.avail_out);
        if (rc == Z_BUF_ERROR && z.avail_in == 0) break;  // the file ends inside the stream
    }
    bool none = rc == Z_DATA_ERROR && produced == 0 && z.total_in <= 2;
    inflateEnd(&z);
    if (none) return -1;
    return std::min(produced, cap + 1);
}

}  // namespace

bool PdfInflatesWithin(const std::filesystem::path& file, const InflateLimits& limits) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size <= 0) {
        ::close(fd);
        return true;
    }
    auto size = static_cast<std::size_t>(st.st_size);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) return true;
    std::string_view text(static_cast<const char*>(map), size);
    std::int64_t total = 0;
    bool within = true;
    // Each "stream" keyword (not the end of "endstream") and its line end start a stream's data.
    for (std::size_t at = text.find("stream"); at != std::string_view::npos && within;
         at = text.find("stream", at + 6)) {
        if (at >= 3 && text.substr(at - 3, 3) == "end") continue;
        std::size_t data = at + 6;
        if (data < size && text[data] == '\r') ++data;
        if (data >= size || text[data] != '\n') continue;
        ++data;
        std::int64_t left = limits.total - total;
        std::int64_t n = InflatedSize(reinterpret_cast<const unsigned char*>(text.data() + data), size - data,
                                      std::min(limits.perStream, left));
        if (n < 0) continue;
        if (n > limits.perStream || n > left) within = false;
        total += n;
    }
    ::munmap(map, size);
    return within;
}

}  // namespace vemra::webservice
