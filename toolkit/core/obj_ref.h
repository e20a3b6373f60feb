// Reference counting: IObjRef, its standard implementation TObjRefImpl and the smart pointer
// SAutoRefPtr (also spelt CAutoRefPtr). A new object starts with a count of 1 owned by its creator;
// Release at 0 calls OnFinalRelease, which deletes the object unless a class overrides it.
// Counts are atomic: references may be taken and dropped on any thread.
#pragma once

#include <atomic>
#include <memory>
#include <utility>

namespace SOUI {

struct IObjRef {
    virtual long AddRef() = 0;
    virtual long Release() = 0;
    virtual void OnFinalRelease() = 0;

protected:
    virtual ~IObjRef() = default;
};

template <class T>
class TObjRefImpl : public T {
public:
    template <class... Args>
    explicit TObjRefImpl(Args&&... args) : T(std::forward<Args>(args)...) {}
    ~TObjRefImpl() override = default;

    long AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    long Release() override {
        const long n = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (n == 0) OnFinalRelease();
        return n;
    }
    void OnFinalRelease() override { delete this; }

protected:
    std::atomic<long> refs_{1};
};

template <class T>
class SAutoRefPtr {
public:
    SAutoRefPtr() noexcept = default;
    SAutoRefPtr(T* p) noexcept : p_(p) {  // NOLINT: takes its own reference, like the Windows type
        if (p_) p_->AddRef();
    }
    SAutoRefPtr(const SAutoRefPtr& o) noexcept : SAutoRefPtr(o.p_) {}
    SAutoRefPtr(SAutoRefPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ~SAutoRefPtr() {
        if (p_) p_->Release();
    }
    SAutoRefPtr& operator=(T* p) noexcept {
        if (p) p->AddRef();
        T* old = std::exchange(p_, p);
        if (old) old->Release();
        return *this;
    }
    SAutoRefPtr& operator=(const SAutoRefPtr& o) noexcept { return *this = o.p_; }
    SAutoRefPtr& operator=(SAutoRefPtr&& o) noexcept {
        if (this != std::addressof(o)) {
            T* old = std::exchange(p_, std::exchange(o.p_, nullptr));
            if (old) old->Release();
        }
        return *this;
    }

    T* operator->() const noexcept { return p_; }
    T& operator*() const noexcept { return *p_; }
    operator T*() const noexcept { return p_; }  // NOLINT
    T** operator&() noexcept { return &p_; }     // for out-parameters of creation calls: must be empty
    T* get() const noexcept { return p_; }
    // Takes over a reference the caller already owns (no AddRef).
    void Attach(T* p) noexcept {
        T* old = std::exchange(p_, p);
        if (old) old->Release();
    }
    T* Detach() noexcept { return std::exchange(p_, nullptr); }

private:
    T* p_ = nullptr;
};

template <class T>
using CAutoRefPtr = SAutoRefPtr<T>;

}  // namespace SOUI
