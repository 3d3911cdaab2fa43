#pragma once

#include "gateway/base/Text.h"
#include "gateway/link/Connection.h"
#include "gateway/link/LateReply.h"
#include "gateway/link/LinkClock.h"
#include "gateway/link/LinkLog.h"
#include "gateway/link/LinkTally.h"
#include "gateway/link/StaleBytes.h"
#include "gateway/platform/SocketPlatform.h"
#include "gateway/protocol/ReplyFraming.h"

#include <memory>

namespace gateway {

// The connection in use, as an exchange and the watch read it. Before a line is written the
// link is settled: a late reply is taken in to its end, then whatever else came is discarded
// and logged until the link is quiet. After the line its reply is awaited until it is whole and
// read from its start (ReplyFraming); one that did not come in time is awaited late. Between
// exchanges what arrived is taken in. Every call is made with the connection mutex held: the
// reading ones by the holder of the link's turn.
class LinkReader
{
public:
    LinkReader(const WakeSignal& cancelled, LinkTally& tally, const LinkLog& log)
        : m_cancelled(cancelled), m_stale(tally, log), m_lateReply(tally, log)
    {
    }
    LinkReader(const LinkReader&) = delete;
    LinkReader& operator=(const LinkReader&) = delete;

    // A new connection in place, in step: nothing of the old one carries over, not its bytes
    // nor a late reply it still owed.
    void install(Socket socket);
    // Empty until the first connect, and while a lost connection is let go or one out of step
    // is to be renewed. Shared with the watch while it waits for the connection to become
    // readable, so that it stays whole however the exchanges go on meanwhile.
    const std::shared_ptr<Connection>& connection() const { return m_connection; }
    void drop() { m_connection.reset(); }

    // Takes in what the link holds: a late reply to its end, then whatever else came, discarded
    // and logged, until the link is quiet. True once the link is in step again, false when sendBy
    // came first.
    bool settle(LinkClock::time_point sendBy);
    // The reply, or what has come when waitMs is over (timedOut set then). A reply that did not
    // come in time is awaited late, and told to lateReply when it comes; with setAside it is
    // not: its bytes stay buffered for the connection to be set aside with them.
    Text awaitReply(int waitMs, bool& timedOut, LateReplySink& lateReply, bool setAside);
    // Between exchanges: what arrived is taken in, as a late reply's or discarded, and the
    // discarded logged once the link is quiet. Throws as the connection does.
    void takeInBetweenExchanges();
    // Logs the bytes discarded and not logged yet.
    void reportDiscarded() { m_stale.report(); }

    // After an exchange, for the watch to take in as it comes: bytes after the reply, or a reply
    // still owed, on a connection still open.
    bool leftToWatch() const;
    // Bytes after a whole reply that the last exchange left, no late reply awaited.
    bool leftBehind() const;
    // A late reply or a discarded burst: its bytes are to be taken in as they come, and its time
    // may end without a byte coming.
    bool awaiting() const { return m_lateReply.awaited() || m_stale.unreported(); }
    // When to look at the link again between exchanges: at until, or sooner when what is awaited
    // needs a look.
    LinkClock::time_point nextLookBetweenExchanges(LinkClock::time_point until) const;
    // When the last byte arrived (the watch reads between exchanges, so reading is arriving).
    LinkClock::time_point lastByteAt() const { return m_lastByteAt; }
    // When an exchange or the watch last took in what the link held.
    LinkClock::time_point lastLookAt() const { return m_lastLookAt; }

private:
    // The reply in these bytes, as the link's quiet since its last byte makes it.
    ReplyProgress progressOf(std::string_view bytes) const;
    // When to look at a reply again: at until, or sooner when a short one's quiet time ends.
    LinkClock::time_point nextLook(const ReplyProgress& progress,
                                   LinkClock::time_point until) const;
    // Receives for at most until (now: only what is there); true when bytes came.
    bool receiveUntil(LinkClock::time_point until);
    void throwIfCancelled() const;

    const WakeSignal& m_cancelled;
    std::shared_ptr<Connection> m_connection;
    LinkClock::time_point m_lastByteAt;
    LinkClock::time_point m_lastLookAt;
    StaleBytes m_stale;
    LateReply m_lateReply;
};

} // namespace gateway
