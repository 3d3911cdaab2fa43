#include "gateway/link/LinkReader.h"

#include "gateway/base/Errors.h"
#include "gateway/base/LineEncoding.h"

#include <algorithm>
#include <string>
#include <utility>

namespace gateway {

void LinkReader::install(Socket socket)
{
    m_connection = std::make_shared<Connection>(std::move(socket));
    m_lateReply.forget();
    m_stale.forget();
    m_lastByteAt = LinkClock::now();
    m_lastLookAt = m_lastByteAt;
}

bool LinkReader::settle(LinkClock::time_point sendBy)
{
    while (m_lateReply.awaited() && m_lateReply.pending(*m_connection, m_lastByteAt)) {
        if (LinkClock::now() >= sendBy) {
            return false;
        }
        receiveUntil(nextLook(m_lateReply.progress(*m_connection, m_lastByteAt),
                              std::min(sendBy, m_lateReply.until())));
    }
    // Everything that has come is taken, and after bytes nobody asked for the line waits until
    // the link is quiet: a lock system still sending would have its bytes read as the reply. One
    // that never stops holds the line back until sendBy, and the request fails unsent.
    for (;;) {
        do {
            m_stale.discard(m_connection->takeBufferedBytes(), m_lastByteAt);
        } while (LinkClock::now() < sendBy && receiveUntil(LinkClock::now()));
        const bool quiet = LinkClock::now() - m_stale.lastAt() >= replyQuietTime;
        if (quiet || !m_connection->isOpen()) {
            break;
        }
        if (LinkClock::now() >= sendBy) {
            m_stale.report();
            return false;
        }
        receiveUntil(std::min(sendBy, m_stale.lastAt() + replyQuietTime));
    }
    m_stale.report();
    return LinkClock::now() < sendBy;
}

Text LinkReader::awaitReply(int waitMs, bool& timedOut, LateReplySink& lateReply, bool setAside)
{
    const auto deadline = LinkClock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        const ReplyProgress progress = progressOf(m_connection->bufferedBytes());
        if (progress.stale > 0) {
            // Left over from earlier bytes; the reply, if any, starts after them.
            m_stale.discard(m_connection->takeBufferedBytes(progress.stale), m_lastByteAt);
            continue;
        }
        if (progress.shape == ReplyShape::Complete) {
            m_stale.report();
            return m_connection->takeBufferedText(progress.length);
        }
        // A closed link sends nothing more: what it left is the reply.
        if (!m_connection->isOpen()) {
            m_stale.report();
            return m_connection->takeBufferedText();
        }
        const auto now = LinkClock::now();
        if (now >= deadline) {
            m_stale.report();
            timedOut = true;
            if (setAside) {
                // What came is the reply as far as it came, and stays with the connection.
                return decodeBytes(m_connection->bufferedBytes());
            }
            // Out of step: the reply may still come, and must not become the next one's.
            m_lateReply.await(std::string(m_connection->bufferedBytes()),
                              std::chrono::milliseconds(waitMs), now, std::move(lateReply));
            return m_connection->takeBufferedText();
        }
        receiveUntil(nextLook(progress, deadline));
    }
}

void LinkReader::takeInBetweenExchanges()
{
    receiveUntil(LinkClock::now());
    if (!m_lateReply.awaited() || !m_lateReply.pending(*m_connection, m_lastByteAt)) {
        m_stale.discard(m_connection->takeBufferedBytes(), m_lastByteAt);
    }
    if (LinkClock::now() - m_lastByteAt >= replyQuietTime) {
        m_stale.report();
    }
}

bool LinkReader::leftToWatch() const
{
    return m_connection && m_connection->isOpen() &&
           (m_lateReply.awaited() || !m_connection->bufferedBytes().empty());
}

bool LinkReader::leftBehind() const
{
    return !m_connection->bufferedBytes().empty() && !m_lateReply.awaited();
}

LinkClock::time_point LinkReader::nextLookBetweenExchanges(LinkClock::time_point until) const
{
    if (m_lateReply.awaited()) {
        until = nextLook(m_lateReply.progress(*m_connection, m_lastByteAt),
                         std::min(until, m_lateReply.until()));
    }
    if (m_stale.unreported()) {
        until = std::min(until, m_lastByteAt + replyQuietTime);
    }
    return until;
}

ReplyProgress LinkReader::progressOf(std::string_view bytes) const
{
    return replyProgress(bytes, LinkClock::now() - m_lastByteAt);
}

LinkClock::time_point LinkReader::nextLook(const ReplyProgress& progress,
                                           LinkClock::time_point until) const
{
    // A short reply becomes whole when its quiet time is over.
    return progress.shape == ReplyShape::Short ? std::min(until, m_lastByteAt + replyQuietTime)
                                               : until;
}

bool LinkReader::receiveUntil(LinkClock::time_point until)
{
    const std::size_t before = m_connection->bufferedBytes().size();
    m_connection->waitForData(millisecondsUntil(until), &m_cancelled);
    m_lastLookAt = LinkClock::now();
    throwIfCancelled();
    if (m_connection->bufferedBytes().size() == before) {
        return false;
    }
    m_lastByteAt = LinkClock::now();
    return true;
}

void LinkReader::throwIfCancelled() const
{
    if (m_cancelled.raised()) {
        throw EAbort("Operation aborted");
    }
}

} // namespace gateway
