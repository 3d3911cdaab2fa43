#pragma once

#include "gateway/link/LinkClock.h"
#include "gateway/link/LinkLog.h"
#include "gateway/link/LinkTally.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace gateway {

// Bytes nobody asked for on the connection in use: counted, discarded, and logged as one line a
// burst with the first of them, to the running exchange's log when one holds the connection.
// Used with the connection mutex held.
class StaleBytes
{
public:
    StaleBytes(LinkTally& tally, const LinkLog& log) : m_tally(tally), m_log(log) {}
    StaleBytes(const StaleBytes&) = delete;
    StaleBytes& operator=(const StaleBytes&) = delete;

    // Counted, the first of them kept for the log line. arrivedAt: when the last of them arrived.
    void discard(std::string_view bytes, LinkClock::time_point arrivedAt);
    // Logs the discarded bytes as one line.
    void report();
    // Some are discarded and not logged yet: the burst may go on.
    bool unreported() const { return m_count > 0; }
    // When the last byte nobody asked for arrived: a line waits until the link has been quiet
    // since then.
    LinkClock::time_point lastAt() const { return m_lastAt; }
    // A new connection: what the old one left unlogged is not logged.
    void forget();

private:
    LinkTally& m_tally;
    const LinkLog& m_log;
    LinkClock::time_point m_lastAt;
    // Discarded bytes not yet logged: how many, and the first of them.
    std::size_t m_count = 0;
    std::string m_head;
};

} // namespace gateway
