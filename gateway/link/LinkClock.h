#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace gateway {

// The clock of the lock-system link's deadlines and waits.
using LinkClock = std::chrono::steady_clock;

// The time left until until, for a wait that takes milliseconds.
inline int millisecondsUntil(LinkClock::time_point until)
{
    // Rounded up: a wait cut to 0 ms before its end would turn into a busy loop.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(until - LinkClock::now()).count();
    return static_cast<int>(std::clamp<std::int64_t>(left, 0, 24 * 60 * 60 * 1000));
}

} // namespace gateway
