#pragma once

#include "gateway/base/Histogram.h"
#include "gateway/base/Log.h"
#include "gateway/base/Text.h"
#include "gateway/link/Connection.h"
#include "gateway/link/LateReply.h"
#include "gateway/link/LinkLog.h"
#include "gateway/link/LinkReader.h"
#include "gateway/link/LinkTally.h"
#include "gateway/link/LinkTurns.h"
#include "gateway/link/LinkWatch.h"
#include "gateway/link/RetiredConnection.h"
#include "gateway/platform/SocketPlatform.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace gateway {

// What became of one exchange on the link.
struct LinkExchange
{
    enum class Outcome
    {
        // The line was written; reply holds what came back (possibly nothing).
        Replied,
        // The link was not free, or not in step, to write the line before its deadline: nothing
        // was sent.
        NotSentInTime,
        // The requester was gone when the turn came: nothing was sent.
        RequesterGone,
    };
    Outcome outcome = Outcome::Replied;
    Text reply;
    // Replied, but the wait ended before a whole reply came: the reply may still come late.
    bool timedOut = false;
};

// The one long-lived connection to the lock system's interface server. It is connected once
// and never again, unless letGoWhenLost() asks that a lost one be connected anew. Exchanges take
// turns in the order they came, and each takes the reply to its own line and nothing else: a reply
// is awaited until it is whole and read from its start (ReplyFraming), bytes nobody asked for are
// discarded and logged, and after a reply that did not come in time no line is written until it
// has come late or the link has been silent for a further reply wait.
//
// Between exchanges a thread of its own watches the link, so that bytes nobody asked for, the
// server's end of stream and a reset are noticed when they happen (within a second), not by the
// next request, and so that a late reply's silence is counted from its last byte's arrival.
class LockLink
{
public:
    using Clock = std::chrono::steady_clock;

    LockLink(std::string host, std::uint16_t port, LogSink log);
    ~LockLink();
    LockLink(const LockLink&) = delete;
    LockLink& operator=(const LockLink&) = delete;

    // Told once for each connection that is found closed or broken, with why, on the thread that
    // found it (an exchange's or the watch's). Set before the first connect.
    using LossSink = std::function<void(const std::string& why)>;
    void setLossSink(LossSink sink) { m_lossSink = std::move(sink); }
    // From now on a lost connection is let go at once: until connect() succeeds again every
    // exchange fails at once with ELinkNotConnected instead of trying the dead connection.
    void letGoWhenLost() { m_letGoWhenLost = true; }
    // From now on a connection out of step after a reply that did not come in time is set
    // aside, told through the sink, and connected anew before the next line is written (by the
    // watch when the link is idle, else by the next exchange): then no late reply can reach a
    // later request, and none holds a line back. The connection set aside takes no line again;
    // the watch reads it for the late reply. A renewal that fails is a loss.
    void renewWhenOutOfStep(LossSink sink) { m_outOfStepSink = std::move(sink); }
    // Each connect attempt gives up after this long (error 10060); zero: the system's own limit.
    void setConnectTimeout(std::chrono::milliseconds timeout) { m_connectTimeout = timeout; }

    // Blocks until the connect attempt ends, or abandon is raised (EAbort). Throws
    // EIdCouldNotBindSocket or the socket error (10061 "Connection refused." when nothing
    // listens). A new connection replaces the old one, and nothing of the old one carries
    // over: not its bytes, not a late reply it still owed.
    void connect(const WakeSignal* abandon = nullptr);

    // Waits for the link's turn and for any late reply, but writes the line no later than
    // sendBy; right before writing it asks requesterGone, when given.
    // Then awaits the reply for at most waitMs. Throws ELinkNotConnected when the link never
    // connected, while a lost one is let go, or when one out of step cannot be connected anew;
    // EIdConnClosedGracefully once the server has closed it, the socket error when it breaks,
    // EAbort once cancelled. written, when given, is set once the whole line has been handed to
    // the system, so that a failure afterwards is known to have come after the line went out.
    // log, when given, takes what the link logs during the exchange (bytes discarded, a late
    // reply), so that it stays with the lines of the request it held up. lateReply, when given,
    // is told of a reply to this line that comes after its wait, instead of the link's own log
    // line for it.
    LinkExchange exchange(TextView line, int waitMs, Clock::time_point sendBy,
                          const std::function<bool()>& requesterGone = {}, bool* written = nullptr,
                          const LogSink* log = nullptr, LateReplySink lateReply = {});

    // Ends every running, waiting and later exchange at once with EAbort; used when shutdown
    // cannot wait any longer.
    void cancel();
    // Stops the watch and closes the link; the last step of shutdown.
    void close();

    bool isConnected() const;
    // Connected and not lost, without waiting for a running exchange.
    bool isUp() const { return m_up; }
    // Whether a line is out at the lock system with its reply awaited right now (at most one is,
    // as exchanges take turns): cutting it short may leave keys made that nobody is told of.
    bool lineOut() const { return m_lineOut; }
    // Whether any connect has succeeded in this run.
    bool everConnected() const { return m_everConnected; }
    LinkCounts counts() const;
    // From each line written to its reply's end (or the wait's).
    const TimeHistogram& replyTimes() const { return m_replyTimes; }
    // Whether the watch between exchanges has made a round within the given time: a stuck
    // watch (or one stopped by close()) is not alive.
    bool watchAlive(Clock::duration within) const;

private:
    void throwIfCancelled() const;
    // The connection is closed or broken: told once, and let go when asked.
    void noteLoss(const std::string& why);
    // After a time-out with renewWhenOutOfStep: the connection is closed and told as out of step.
    void noteOutOfStep(const std::string& why);
    // A connected socket, within the connect time-out and by deadline; throws as connect() does.
    Socket openConnection(Clock::time_point deadline, const WakeSignal* abandon) const;
    // With the turn and the connection mutex held: the connection out of step is replaced. A
    // failure is noted as a loss and thrown.
    void renew(Clock::time_point deadline, const WakeSignal* abandon);
    // With the connection mutex held: a new connection in place, in step.
    void install(Socket socket);

    // The watch's look at the link, with the connection mutex held.
    WatchSight watchSight(Clock::time_point lookUntil);
    // With the turn and the connection mutex held, the link idle: the connection out of step is
    // replaced, if it still is to be.
    void renewWhileIdle();
    // With the turn and the connection mutex held: what arrived between exchanges on watched,
    // taken in if it is still the connection in use and not lost.
    void takeInBetweenExchanges(const std::shared_ptr<Connection>& watched);

    const std::string m_host;
    const std::uint16_t m_port;
    LinkLog m_log;
    LinkTally m_tally;
    WakeSignal m_cancelled;
    LinkTurns m_turns;
    // Held by the turn's holder (an exchange or the watch) while it uses the connection, by
    // connect, close and isConnected, and by the watch while it looks at the link.
    mutable std::mutex m_connectionMutex;
    // The connection in use and what was read from it; only with the connection mutex held.
    LinkReader m_reader{m_cancelled, m_tally, m_log};
    LossSink m_lossSink;
    LossSink m_outOfStepSink;
    bool m_letGoWhenLost = false;
    bool m_lossNoted = false;
    // The connection was closed out of step and is to be connected anew.
    bool m_renewPending = false;
    std::chrono::milliseconds m_connectTimeout{0};
    // Read without the connection mutex, so that requests fail at once while the link is down.
    std::atomic<bool> m_down{false};
    std::atomic<bool> m_up{false};
    std::atomic<bool> m_everConnected{false};
    std::atomic<bool> m_lineOut{false};
    // Its own mutex is taken after the connection mutex, never before it.
    RetiredConnection m_retired{m_tally, m_log};
    TimeHistogram m_replyTimes;

    // Last: its thread looks at everything above.
    LinkWatch m_watch;
};

} // namespace gateway
