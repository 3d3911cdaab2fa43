/*
 * Stamps and snapshots the link's counters: noteChange stores the current system-clock ticks, and
 * counts loads each atomic separately and turns a nonzero stamp back into a time point.
 */
#include "gateway/link/LinkTally.h"

namespace gateway {

void LinkTally::noteChange()
{
    changedAt = std::chrono::system_clock::now().time_since_epoch().count();
}

LinkCounts LinkTally::counts() const
{
    LinkCounts counts{connects.load(), losses.load(), staleBytes.load(), lateReplies.load(),
                      std::nullopt};
    if (const auto at = changedAt.load(); at != 0) {
        counts.changedAt =
            std::chrono::system_clock::time_point(std::chrono::system_clock::duration(at));
    }
    return counts;
}

} // namespace gateway
