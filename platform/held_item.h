// What a run makes for itself and removes again when it is done (a forwarding page, a document's
// hidden output, an upload copy) is held by that run while it lives: a lock on the item itself,
// which the system lets go when the run ends, however it ends (a kill, a crash, a lost display).
// A sweep removes every such item that nobody holds: what is left is found by what it is, not by a
// list a run kept. An item is made and held, and a sweep looks at the items, under a lock on their
// folder, so a sweep never meets an item made but not yet held.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace platform {

class HeldItem {
public:
    HeldItem() = default;
    HeldItem(HeldItem&& other) noexcept;
    HeldItem& operator=(HeldItem&& other) noexcept;
    HeldItem(const HeldItem&) = delete;
    HeldItem& operator=(const HeldItem&) = delete;
    // Lets the item go and removes it (a folder with what it holds).
    ~HeldItem() { Remove(); }

    // A new folder "<parent>/<prefix>XXXXXX" (0700), held. nullopt with *error saying why.
    static std::optional<HeldItem> MakeFolder(const std::string& parent, const std::string& prefix,
                                              std::string* error = nullptr);
    // A new file "<parent>/<prefix>XXXXXX<suffix>" (0600), held; its descriptor stays open for
    // writing (fd()). nullopt with *error saying why.
    static std::optional<HeldItem> MakeFile(const std::string& parent, const std::string& prefix,
                                            const std::string& suffix, std::string* error = nullptr);

    const std::string& path() const { return path_; }
    int fd() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Removes the item (a folder with what it holds) and lets it go.
    void Remove();
    // Lets the item go and leaves it where it is (it is no longer this run's).
    void Release();

private:
    HeldItem(std::string path, int fd, bool folder) : path_(std::move(path)), fd_(fd), folder_(folder) {}
    std::string path_;
    int fd_ = -1;
    bool folder_ = false;
};

// Removes every entry of the folder whose name starts with prefix (every entry for an empty
// prefix) that no live run holds and that was last changed `keep` or longer ago: files, and folders
// with what they hold, never following a link (a link is removed as a link). The number removed.
int RemoveUnheldItems(const std::string& folder, const std::string& prefix,
                      std::chrono::seconds keep = std::chrono::seconds(0));

}  // namespace platform
