// IVemraVector: the vector interface that crosses into the component library (instantiated on
// _tag_attach_file and on std::wstring); CVemraVector: the program's implementation over a
// standard vector that the caller owns.
//
// The five virtual operations and their order are part of the library's interface; the interface
// has no virtual destructor (the library never deletes a vector it is given).
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

template <typename T>
class IVemraVector {
public:
    virtual void PushBack(const T& value) = 0;
    virtual void PushBack(T&& value) = 0;
    virtual const T& At(std::int32_t index) const = 0;
    virtual T& At(std::int32_t index) = 0;
    virtual std::int32_t Size() const = 0;

protected:
    ~IVemraVector() = default;
};

// Lives on the caller's stack for one component call. Forwards to the caller's vector, which it
// neither owns nor frees. Element access does no bounds check: the library asks only for
// indices below Size().
template <typename T>
class CVemraVector final : public IVemraVector<T> {
public:
    explicit CVemraVector(std::vector<T>* items) : items_(items) {}

    void PushBack(const T& value) override { items_->push_back(value); }
    void PushBack(T&& value) override { items_->push_back(std::move(value)); }
    const T& At(std::int32_t index) const override { return (*items_)[static_cast<size_t>(index)]; }
    T& At(std::int32_t index) override { return (*items_)[static_cast<size_t>(index)]; }
    std::int32_t Size() const override { return static_cast<std::int32_t>(items_->size()); }

private:
    std::vector<T>* items_;
};
