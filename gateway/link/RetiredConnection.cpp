#include "gateway/link/RetiredConnection.h"

#include "gateway/base/Errors.h"
#include "gateway/link/Connection.h"
#include "gateway/protocol/ReplyFraming.h"

#include <algorithm>
#include <utility>

namespace gateway {

namespace {

// A connection set aside is read for its late reply up to this many bytes: a lock system that
// floods it must not fill the memory.
constexpr std::size_t lateBytesKept = 64 * 1024;

} // namespace

void RetiredConnection::setAside(const std::shared_ptr<Connection>& connection,
                                 LinkClock::time_point lastByteAt, std::chrono::milliseconds wait,
                                 LateReplySink sink)
{
    // One set aside before has had a reply wait at least since: it ends with what it has.
    serve(true);
    const auto now = LinkClock::now();
    std::lock_guard lock(m_mutex);
    m_retired = Retired{
        connection,     std::string(connection->bufferedBytes()), wait, now + wait, lastByteAt, now,
        std::move(sink)};
    connection->takeBufferedBytes();
}

void RetiredConnection::serve(bool closing)
{
    std::lock_guard lock(m_mutex);
    if (!m_retired) {
        return;
    }
    Retired& retired = *m_retired;
    Connection& connection = *retired.connection;
    const std::size_t before = connection.bufferedBytes().size();
    bool broken = false;
    try {
        connection.waitForData(0);
    } catch (const EIdException&) {
        // What came before is all there will be.
        broken = true;
    }
    if (connection.bufferedBytes().size() != before) {
        retired.lastByteAt = LinkClock::now();
    }
    const std::string bytes = retired.head + std::string(connection.bufferedBytes());
    const bool gone = closing || broken || !connection.isOpen() || connection.closedByPeer() ||
                      bytes.size() > lateBytesKept;
    const LateReplyState state =
        lateReplyState(bytes, retired.lastByteAt, retired.wait, retired.until, gone);
    if (state.end) {
        end(*state.end);
        return;
    }
    retired.nextLook = state.shape == ReplyShape::Short
                           ? std::min(retired.until, retired.lastByteAt + replyQuietTime)
                           : retired.until;
}

void RetiredConnection::end(std::size_t lateLength)
{
    Retired& retired = *m_retired;
    const std::string bytes = retired.head + std::string(retired.connection->bufferedBytes());
    if (lateLength > retired.head.size()) {
        // Often without the connection mutex, while another exchange runs: not its line.
        tellLateReply(std::string_view(bytes).substr(0, lateLength), retired.head.size(),
                      retired.sink, m_tally, m_log.own());
    }
    // Whatever follows the late reply is nobody's.
    if (bytes.size() > lateLength) {
        m_tally.staleBytes.fetch_add(bytes.size() - std::max(lateLength, retired.head.size()),
                                     std::memory_order_relaxed);
    }
    // Closed by its last holder: the watch may be waiting on it.
    m_retired.reset();
}

std::shared_ptr<Connection> RetiredConnection::watched(LinkClock::time_point& until)
{
    std::lock_guard lock(m_mutex);
    if (!m_retired) {
        return nullptr;
    }
    until = std::min(until, m_retired->nextLook);
    return m_retired->connection;
}

LinkClock::time_point RetiredConnection::nextLook(LinkClock::time_point until)
{
    std::lock_guard lock(m_mutex);
    return m_retired ? std::min(until, m_retired->nextLook) : until;
}

} // namespace gateway
