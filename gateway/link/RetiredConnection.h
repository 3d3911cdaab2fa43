#pragma once

#include "gateway/link/LateReply.h"
#include "gateway/link/LinkClock.h"
#include "gateway/link/LinkLog.h"
#include "gateway/link/LinkTally.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace gateway {

class Connection;

// A connection set aside, out of step, after its reply did not come in time: no line is
// written on it again, but it is read until the late reply has come whole or it has been
// silent for a further reply wait, so that a key made late is known. At most one is set aside
// at a time. Any thread: each call takes the mutex of its own, which is taken after the
// connection mutex, never before it. Its lines go to the link's own log.
class RetiredConnection
{
public:
    RetiredConnection(LinkTally& tally, const LinkLog& log) : m_tally(tally), m_log(log) {}
    RetiredConnection(const RetiredConnection&) = delete;
    RetiredConnection& operator=(const RetiredConnection&) = delete;

    // With the connection mutex held: the link's connection is set aside, with the bytes it
    // holds (already the exchange's reply, taken from its buffer); lastByteAt: when its last
    // byte arrived. One set aside before ends.
    void setAside(const std::shared_ptr<Connection>& connection, LinkClock::time_point lastByteAt,
                  std::chrono::milliseconds wait, LateReplySink sink);
    // Takes in what the connection set aside holds, and ends it once its late reply is whole or
    // its time is over (or at once, when closing).
    void serve(bool closing = false);
    // The connection set aside, none when there is none; until is brought forward to when it
    // must be looked at again, though nothing comes.
    std::shared_ptr<Connection> watched(LinkClock::time_point& until);
    // until, or sooner when the connection set aside must be looked at again.
    LinkClock::time_point nextLook(LinkClock::time_point until);

private:
    struct Retired
    {
        std::shared_ptr<Connection> connection;
        // The bytes that came in time, already the exchange's reply.
        std::string head;
        std::chrono::milliseconds wait{0};
        LinkClock::time_point until;
        LinkClock::time_point lastByteAt;
        // When the watch must look again, though nothing comes.
        LinkClock::time_point nextLook;
        LateReplySink sink;
    };
    // With the mutex held.
    void end(std::size_t lateLength);

    LinkTally& m_tally;
    const LinkLog& m_log;
    std::mutex m_mutex;
    std::optional<Retired> m_retired;
};

} // namespace gateway
