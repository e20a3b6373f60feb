// Locks with Windows critical-section meaning: re-entrant on the owning thread.
#pragma once

#include <mutex>

namespace SOUI {

class SCriticalSection {
public:
    void Enter() { mutex_.lock(); }
    void Leave() { mutex_.unlock(); }
    bool TryEnter() { return mutex_.try_lock(); }

private:
    std::recursive_mutex mutex_;
};

// Holds a critical section for its scope.
class SAutoLock {
public:
    explicit SAutoLock(SCriticalSection& cs) : cs_(cs) { cs_.Enter(); }
    ~SAutoLock() { cs_.Leave(); }
    SAutoLock(const SAutoLock&) = delete;
    SAutoLock& operator=(const SAutoLock&) = delete;

private:
    SCriticalSection& cs_;
};

}  // namespace SOUI
