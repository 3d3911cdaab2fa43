/*
 * Keeps a reply that missed its wait from being read as the next request's reply. await records
 * the bytes that came in time and a deadline. pending, called again and again with the connection
 * mutex held, joins those head bytes with the connection's buffered bytes and asks lateReplyState
 * whether the reply has ended. Once it has, end takes the late bytes out of the buffer, and
 * tellLateReply counts them and hands them to the sink or the log. progress frames the same bytes
 * without taking any.
 */
#include "gateway/link/LateReply.h"

#include "gateway/base/LineEncoding.h"
#include "gateway/link/Connection.h"

#include <algorithm>
#include <utility>

namespace gateway {

namespace {

const Text lateReplyPrefix =
    u"Discarded a late reply from the lock system; a key may have been made for the previous "
    u"request: ";

} // namespace

LateReplyState lateReplyState(std::string_view bytes, LinkClock::time_point lastByteAt,
                              std::chrono::milliseconds wait, LinkClock::time_point& until,
                              bool gone)
{
    // until only moves later. For example, with until at t+100 ms, a last byte at t+90 ms and a
    // wait of 100 ms, until becomes t+190 ms.
    until = std::max(until, lastByteAt + wait);
    const auto now = LinkClock::now();
    const ReplyProgress progress = replyProgress(bytes, now - lastByteAt);
    if (progress.shape == ReplyShape::Complete) {
        // The end lies past any leftover bytes ahead of the reply, as well as past the reply
        // itself.
        return {progress.stale + progress.length, progress.shape};
    }
    if (gone || now >= until) {
        // Everything that came ends it, so no part of it is left for the next exchange.
        return {bytes.size(), progress.shape};
    }
    return {std::nullopt, progress.shape};
}

void tellLateReply(std::string_view lateBytes, std::size_t headSize, const LateReplySink& sink,
                   LinkTally& tally, const LogSink& log)
{
    tally.lateReplies.fetch_add(1, std::memory_order_relaxed);
    // Bytes left over before it are no part of the reply its request would have read.
    const ReplyProgress progress = replyProgress(lateBytes, replyQuietTime);
    const std::string_view reply = lateBytes.substr(
        std::min(progress.stale, lateBytes.size()),
        progress.shape == ReplyShape::Complete ? progress.length : std::string_view::npos);
    if (sink) {
        sink(decodeBytes(reply));
    } else if (log) {
        // The log gets only the bytes beyond the head, because the head was already returned as
        // the exchange's reply.
        log(lateReplyPrefix + decodeBytes(lateBytes.substr(headSize)));
    }
}

void LateReply::await(std::string head, std::chrono::milliseconds wait, LinkClock::time_point now,
                      LateReplySink sink)
{
    m_head = std::move(head);
    m_wait = wait;
    m_until = now + m_wait;
    m_sink = std::move(sink);
}

bool LateReply::pending(Connection& connection, LinkClock::time_point lastByteAt)
{
    const LateReplyState state = lateReplyState(m_head + std::string(connection.bufferedBytes()),
                                                lastByteAt, m_wait, *m_until, !connection.isOpen());
    if (state.end) {
        end(connection, *state.end);
        return false;
    }
    return true;
}

ReplyProgress LateReply::progress(const Connection& connection,
                                  LinkClock::time_point lastByteAt) const
{
    const std::string bytes = m_head + std::string(connection.bufferedBytes());
    return replyProgress(bytes, LinkClock::now() - lastByteAt);
}

void LateReply::end(Connection& connection, std::size_t lateLength)
{
    // lateLength includes the head, so the head's size is subtracted to count only buffered bytes.
    // For example, with a 5-byte head and a lateLength of 12, 7 bytes are taken.
    const std::string rest = connection.takeBufferedBytes(lateLength - m_head.size());
    if (!rest.empty()) {
        // With the connection mutex held, within the exchange it held up, if any.
        tellLateReply(m_head + rest, m_head.size(), m_sink, m_tally, m_log.current());
    }
    // The state is cleared even when nothing was told.
    forget();
}

void LateReply::forget()
{
    m_until.reset();
    m_head.clear();
    m_sink = nullptr;
}

} // namespace gateway
