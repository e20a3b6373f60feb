#include "platform/forward_page.h"

#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

#include "platform/held_item.h"
#include "platform/paths.h"
#include "platform/private_folder.h"
#include "platform/redact.h"
#include "platform/text.h"

namespace platform {
namespace {

constexpr const char* kPagePrefix = "page-";

std::mutex g_ownLock;
// Each page this process wrote and has not removed yet, held (held_item.h) while it lives.
std::map<std::string, HeldItem>* g_own =
    new std::map<std::string, HeldItem>();  // left alone at exit: ends may race it

// The pages' folder in a runtime folder.
std::string PagesIn(const std::wstring& runtime) { return WideToUtf8(runtime) + "/" + kForwardFolderName; }

bool SecretParameterIn(std::string_view parameters) {
    size_t start = 0;
    while (start <= parameters.size()) {
        size_t end = parameters.find_first_of("&;", start);
        if (end == std::string_view::npos) end = parameters.size();
        const std::string_view pair = parameters.substr(start, end - start);
        if (IsSecretName(pair.substr(0, pair.find('=')))) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

bool UrlCarriesCredential(std::string_view url) {
    const size_t scheme = url.find("://");
    if (scheme != std::string_view::npos) {
        const size_t authorityEnd = url.find_first_of("/?#", scheme + 3);
        const std::string_view authority = url.substr(scheme + 3, authorityEnd - (scheme + 3));
        const size_t at = authority.rfind('@');
        if (at != std::string_view::npos && authority.substr(0, at).find(':') != std::string_view::npos)
            return true;
    }
    const size_t query = url.find('?');
    const size_t fragment = url.find('#');
    if (query != std::string_view::npos && (fragment == std::string_view::npos || query < fragment) &&
        SecretParameterIn(url.substr(
            query + 1, fragment == std::string_view::npos ? std::string_view::npos : fragment - query - 1)))
        return true;
    return fragment != std::string_view::npos && SecretParameterIn(url.substr(fragment + 1));
}

std::string ForwardPageFolder() { return WideToUtf8(GetRuntimeDir()) + "/" + kForwardFolderName; }

std::optional<std::string> WriteForwardPage(std::string_view url, std::string* error) {
    const std::optional<std::string> folder = OpenRuntimeSubfolder(kForwardFolderName, error);
    if (!folder) return std::nullopt;
    // Held while this run lives: a sweep of any later or other run leaves it alone until then.
    std::optional<HeldItem> held = HeldItem::MakeFile(*folder, kPagePrefix, ".html", error);
    if (!held) return std::nullopt;
    const std::string path = held->path();
    const int fd = dup(held->fd());
    if (fd < 0) {
        if (error) *error = path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    const std::string target = XmlEscape(url);
    const std::string page =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
        "<meta name=\"referrer\" content=\"no-referrer\">"
        "<meta http-equiv=\"refresh\" content=\"0;url=" +
        target + "\"></head><body><a href=\"" + target + "\">&#8594;</a></body></html>\n";
    bool written = fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    for (size_t done = 0; written && done < page.size();) {
        const ssize_t n = write(fd, page.data() + done, page.size() - done);
        if (n < 0 && errno == EINTR) continue;
        written = n > 0;
        if (written) done += static_cast<size_t>(n);
    }
    if (close(fd) != 0) written = false;
    if (!written) {
        if (error) *error = path + ": " + std::strerror(errno);
        return std::nullopt;  // the held page goes with it
    }
    {
        std::lock_guard<std::mutex> hold(g_ownLock);
        g_own->insert_or_assign(path, std::move(*held));
    }
    return path;
}

void RemoveForwardPage(const std::string& path) {
    // Only a page of the folder, whatever the caller hands in.
    const std::filesystem::path p(path);
    if (p.parent_path() != std::filesystem::path(ForwardPageFolder())) return;
    if (p.filename().string().rfind(kPagePrefix, 0) != 0) return;
    unlink(path.c_str());
    std::lock_guard<std::mutex> hold(g_ownLock);
    g_own->erase(path);
}

void RemoveOwnForwardPages() {
    std::lock_guard<std::mutex> hold(g_ownLock);
    g_own->clear();  // each removes its page
}

int RemoveStaleForwardPages(std::chrono::seconds keep) {
    // Every runtime folder a run of the user's may have used: this run's, and the fallback of a run
    // without XDG_RUNTIME_DIR (from an ssh or su shell).
    std::set<std::wstring> runtimes = {GetRuntimeDir(), GetRuntimeFallbackDir()};
    runtimes.erase(std::wstring());
    int removed = 0;
    for (const std::wstring& runtime : runtimes) {
        const std::string folder = PagesIn(runtime);
        // Only in a folder as it is to be trusted: a folder someone else made is not looked into.
        if (IsPrivateFolder(folder)) removed += RemoveUnheldItems(folder, kPagePrefix, keep);
    }
    return removed;
}

ForwardPageSweeps::ForwardPageSweeps(std::chrono::milliseconds every) {
    thread_.Start([every](std::stop_token stop) {
        do {
            RemoveStaleForwardPages();
        } while (SleepUnlessStopped(stop, every));
    });
}

}  // namespace platform
