// The safe box's local store: the per-user store folder under the safe-box root, the index file
// beside it that exists while the box is locked, and the listing of the containers.
//
// For root R (always ending in '/') and user id U:
//   store folder  R + "." + U + "/"   (hidden by its dot, mode 0700)
//   index file    R + U + ".vemra"    (ini: [Database] Path = the store folder, LockTime = seconds)
//   work file     R + U + ".ini"      (the index being written; moved to the index's name without
//                                      replacing, so an index file is never overwritten)
// A container is <store folder><title>_保险箱.pdf.
//
// SafeStore holds what the safe-box page keeps between lock and unlock. It does no UI and sends
// no message: the page shows the root and starts or stops its countdown from the results.
// UI thread only (one instance per page).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "safebox/store/safebox_records.h"

namespace safebox {

inline constexpr wchar_t kContainerSuffix[] = L"_保险箱.pdf";
inline constexpr wchar_t kDefaultLockTime[] = L"3600";

// root with a trailing '/' added when it has none.
std::wstring NormalizeRoot(const std::wstring& root);
std::wstring StoreFolder(const std::wstring& root, const std::wstring& userId);
std::wstring IndexFile(const std::wstring& root, const std::wstring& userId);
std::wstring IndexWorkFile(const std::wstring& root, const std::wstring& userId);

// The decimal value of a LockTime text: its leading digits; 0 when it does not start with one.
int LockSecondsFromText(const std::wstring& text);

// The local time of a file-system time as a row shows it: "%04d-%02d-%02d %02d:%02d:%2d" (the
// seconds padded with a blank).
std::wstring FormatCreateTime(std::int64_t secondsSince1970);

// The names of the regular files directly in the folder whose names end in ".pdf" in any case;
// hidden names (the store's temporaries) are skipped and sub-folders are not entered.
std::vector<std::wstring> FindPdfFiles(const std::wstring& folder);

// The share of pictures from a container extracts them, plain, into a work folder of the cache
// named kShareWorkPrefix + six characters, removed when the share ends. Removes every such folder
// directly in the cache folder: what a share killed half-way left (run at start, before any share).
inline constexpr char kShareWorkPrefix[] = "share-";
void RemoveShareWorkFolders(const std::wstring& cacheDir);

// Rows for the containers of the folder, in the order found; per-row state empty.
std::vector<SafeBoxDocInfo> ReadRows(const std::wstring& storeFolder);

// Sorts rows by file name from Z to A (a strict weak order: equal names keep no order).
void SortRowsDescending(std::vector<SafeBoxDocInfo>& rows);

class SafeStore {
public:
    // Prepares the root, the store folder (made when missing, mode 0700 every time) and, when
    // missing, the index with LockTime "3600". An id that is not a valid user id prepares
    // nothing and gives false. A different user than before resets the kept state.
    bool Init(const std::wstring& root, const std::wstring& userId);

    // At a lock: writes the index when it is missing, with the lock time of the last unlock
    // ("3600" before the first). Nothing unless Init ran for a user in this run. False when
    // nothing was written (also when the index already existed).
    bool WriteIndex();

    struct Unlocked {
        int lockSeconds = 0;  // the countdown to start
    };
    // At an unlock: when the index exists, takes the store folder and the lock time from it and
    // deletes it. nullopt when there was no index (the store folder then stays what it was, the
    // computed one before the first unlock). Nothing without Init.
    std::optional<Unlocked> ReadIndex();

    // The rows of the current store folder.
    std::vector<SafeBoxDocInfo> ReadRows() const { return safebox::ReadRows(storeDir_); }

    bool ready() const { return !userId_.empty(); }
    const std::wstring& root() const { return root_; }
    const std::wstring& userId() const { return userId_; }
    const std::wstring& storeDir() const { return storeDir_; }
    const std::wstring& lockTime() const { return lockTime_; }
    int lockSeconds() const { return lockSeconds_; }
    // The store folder the root and user id name (the index's Path is normally the same).
    std::wstring ComputedStoreDir() const { return StoreFolder(root_, userId_); }

private:
    std::wstring root_;
    std::wstring userId_;
    std::wstring storeDir_;
    std::wstring lockTime_;
    int lockSeconds_ = 0;
    bool indexRead_ = false;  // an unlock read the index for this user in this run
};

}  // namespace safebox
