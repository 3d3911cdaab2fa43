#pragma once

#include "gateway/base/Text.h"
#include "gateway/link/LinkClock.h"
#include "gateway/link/LinkLog.h"
#include "gateway/link/LinkTally.h"
#include "gateway/protocol/ReplyFraming.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace gateway {

class Connection;

// Told of a reply that came after its exchange's wait had ended, with the reply as it came
// (from its start), on the thread that read it. A reply that never comes is not told.
using LateReplySink = std::function<void(const Text& reply)>;

// How a late reply awaited stands, on a link out of step or a connection set aside.
struct LateReplyState
{
    // Where it ends in the bytes, once it does: after the whole reply, or after everything that
    // came once its time is over or its connection gone.
    std::optional<std::size_t> end;
    ReplyShape shape;
};

// bytes: those that came in time and those since. A reply that has begun is waited for to its
// end, its rest would otherwise become the next line's reply: until moves to a reply wait
// after the last byte. gone: nothing more will be read from its connection.
LateReplyState lateReplyState(std::string_view bytes, LinkClock::time_point lastByteAt,
                              std::chrono::milliseconds wait, LinkClock::time_point& until,
                              bool gone);

// A late reply has come whole, or as far as it came: counted, and told to its sink, or logged to
// log. lateBytes: from the bytes that came in time (headSize of them) to the late reply's end.
void tellLateReply(std::string_view lateBytes, std::size_t headSize, const LateReplySink& sink,
                   LinkTally& tally, const LogSink& log);

// A reply that did not come in time, awaited on the connection still in use: the link is out of
// step, and no line is written until the reply has come late or the link has been silent for a
// further reply wait after its last byte. Used with the connection mutex held.
class LateReply
{
public:
    LateReply(LinkTally& tally, const LinkLog& log) : m_tally(tally), m_log(log) {}
    LateReply(const LateReply&) = delete;
    LateReply& operator=(const LateReply&) = delete;

    // Awaited from now for a further wait. head: the bytes that came in time, already the
    // exchange's reply. sink: told of it when it comes, instead of the log.
    void await(std::string head, std::chrono::milliseconds wait, LinkClock::time_point now,
               LateReplySink sink);
    bool awaited() const { return m_until.has_value(); }
    // While awaited: until when.
    LinkClock::time_point until() const { return *m_until; }
    // While awaited: the late reply as far as it has come in the connection's buffer (its last
    // byte at lastByteAt), ended when it is whole, the link closed or its time is over; true while
    // it is still awaited.
    bool pending(Connection& connection, LinkClock::time_point lastByteAt);
    // While awaited: the late reply as far as it has come, the bytes that came in time and those
    // buffered since, as the link's quiet since lastByteAt makes it.
    ReplyProgress progress(const Connection& connection, LinkClock::time_point lastByteAt) const;
    // No longer awaited, and not told: a new connection is in place.
    void forget();

private:
    // Discards and tells the late reply's bytes in the buffer: those of the first lateLength
    // that were not the timed-out exchange's reply already.
    void end(Connection& connection, std::size_t lateLength);

    LinkTally& m_tally;
    const LinkLog& m_log;
    // Set while a reply that did not come in time may still come: until when it is waited
    // for (a further reply wait after the exchange, or after the last byte of it), and the
    // bytes of it that came in time (already that exchange's reply).
    std::optional<LinkClock::time_point> m_until;
    std::chrono::milliseconds m_wait{0};
    std::string m_head;
    LateReplySink m_sink;
};

} // namespace gateway
