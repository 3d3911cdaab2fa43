#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

namespace gateway {

// What the link has done since the program started, for those who watch it from afar.
struct LinkCounts
{
    std::uint64_t connects = 0;
    // Connections found closed or broken (not those renewed after a reply that came too late).
    std::uint64_t losses = 0;
    // Bytes nobody asked for, discarded.
    std::uint64_t staleBytes = 0;
    // Replies that came after their wait was over, discarded.
    std::uint64_t lateReplies = 0;
    // When the link last came up or went down; none before the first connect's outcome.
    std::optional<std::chrono::system_clock::time_point> changedAt;
};

// The link's counts as they grow. Each is atomic, so that any thread adds to them without a lock
// (the watch reading a connection set aside as well as an exchange), and they are read from afar
// without waiting for either.
struct LinkTally
{
    std::atomic<std::uint64_t> connects{0};
    std::atomic<std::uint64_t> losses{0};
    std::atomic<std::uint64_t> staleBytes{0};
    std::atomic<std::uint64_t> lateReplies{0};
    // System-clock ticks of the link's last coming up or going down; 0 before the first.
    std::atomic<std::chrono::system_clock::rep> changedAt{0};

    // The link has just come up or gone down.
    void noteChange();
    LinkCounts counts() const;
};

} // namespace gateway
