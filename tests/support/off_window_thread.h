// Runs a call on a thread of its own and hands back its result: a test asks the service as the
// program does, off the window's thread, where the HTTP client refuses every request (a test with
// a toolkit application runs on that thread).
#pragma once

#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace testing_support {

template <class Fn>
auto OffTheWindowThread(Fn&& fn) {
    using Result = std::invoke_result_t<Fn&>;
    if constexpr (std::is_void_v<Result>) {
        std::thread([&] { fn(); }).join();
    } else {
        std::optional<Result> result;
        std::thread([&] { result.emplace(fn()); }).join();
        return std::move(*result);
    }
}

}  // namespace testing_support
