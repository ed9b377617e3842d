#pragma once

#include <future>
#include <utility>

namespace quorvel::test {

// Holds loopback handlers until the test opens it, or ends: however the test ends, the
// destructor releases them. Handlers wait on their own copy of `opened`, which outlives the
// gate.
struct Gate {
    std::promise<void> promise;
    std::shared_future<void> opened = promise.get_future().share();
    bool isOpen = false;
    void open() {
        if (!std::exchange(isOpen, true))
            promise.set_value();
    }
    ~Gate() { open(); }
};

} // namespace quorvel::test
