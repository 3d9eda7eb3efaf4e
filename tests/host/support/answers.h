#pragma once
// The answers given to a call's reply, in the order they came, from whichever thread gives them.
// Each answer is kept as the test wants to compare it: whole, or as a text.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/reply.h"
#include "framework/result.h"

namespace orvandel::testing_support {

template <typename Kept = Result<nlohmann::json>>
struct Answers {
    using Keep = std::function<Kept(Result<nlohmann::json>)>;

    Answers() : keep_([](Result<nlohmann::json> answer) { return answer; }) {}
    explicit Answers(Keep keep) : keep_(std::move(keep)) {}
    Answers(const Answers&) = delete;
    Answers& operator=(const Answers&) = delete;

    // Read `received` under `mutex` while answers may still come.
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Kept> received;

    // Valid while this collector lives.
    Reply sink() {
        return [this](Result<nlohmann::json> answer) {
            Kept kept = keep_(std::move(answer));
            std::lock_guard lock(mutex);
            received.push_back(std::move(kept));
            arrived.notify_all();
        };
    }

    bool wait_for(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, limit, [&] { return received.size() >= count; });
    }

private:
    Keep keep_;
};

}  // namespace orvandel::testing_support
