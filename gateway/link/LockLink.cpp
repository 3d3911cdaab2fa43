#include "gateway/link/LockLink.h"

#include "gateway/base/Errors.h"
#include "gateway/base/ReadableText.h"
#include "gateway/link/LinkClock.h"

#include <algorithm>
#include <utility>

namespace gateway {

namespace {

// A connect waits this long at most for a running exchange to end before its connection goes in.
constexpr std::chrono::minutes connectTurnWait{1};

// How a connection that the lock system ended is told, as describeFailure tells the error.
const std::string closedByServer =
    std::string("EIdConnClosedGracefully: ") + messages::connClosedGracefully;

} // namespace

LockLink::LockLink(std::string host, std::uint16_t port, LogSink log)
    : m_host(std::move(host)), m_port(port), m_log(std::move(log)),
      m_watch(
          {[this](Clock::time_point lookUntil) { return watchSight(lookUntil); },
           [this] { renewWhileIdle(); },
           [this](const std::shared_ptr<Connection>& watched) { takeInBetweenExchanges(watched); }},
          m_turns, m_connectionMutex, m_retired, m_cancelled)
{
    m_watch.start();
}

LockLink::~LockLink()
{
    m_watch.stop();
}

Socket LockLink::openConnection(Clock::time_point deadline, const WakeSignal* abandon) const
{
    Socket socket = openStream(Family::IPv4);
    enableLinkKeepAlive(socket);
    setAddressReuse(socket, false);
    SystemReason refusal;
    if (!bindWildcard(socket, Family::IPv4, 0, &refusal)) {
        throw EIdCouldNotBindSocket(messages::couldNotBind, refusal.number,
                                    std::move(refusal.text));
    }
    const std::uint32_t address = resolveIPv4(m_host);
    if (m_connectTimeout.count() > 0 || deadline != Clock::time_point::max()) {
        auto until = deadline;
        if (m_connectTimeout.count() > 0) {
            until = std::min(until, Clock::now() + m_connectTimeout);
        }
        connectIPv4Within(socket, address, m_port, std::max(1, millisecondsUntil(until)), abandon);
    } else {
        connectIPv4(socket, address, m_port, abandon);
    }
    return socket;
}

void LockLink::connect(const WakeSignal* abandon)
{
    Socket socket = openConnection(Clock::time_point::max(), abandon);
    // In its turn, so that neither an exchange nor the watch is using the connection it replaces.
    if (!m_turns.acquire(Clock::now() + connectTurnWait)) {
        throw EAbort("Operation aborted");
    }
    LinkTurn turn(m_turns);
    std::lock_guard lock(m_connectionMutex);
    install(std::move(socket));
}

void LockLink::install(Socket socket)
{
    m_reader.install(std::move(socket));
    m_lossNoted = false;
    m_renewPending = false;
    m_down = false;
    m_up = true;
    m_everConnected = true;
    m_tally.connects.fetch_add(1, std::memory_order_relaxed);
    m_tally.noteChange();
    m_watch.wake();
}

void LockLink::renew(Clock::time_point deadline, const WakeSignal* abandon)
{
    try {
        install(openConnection(deadline, abandon));
    } catch (const EIdException& failure) {
        m_renewPending = false;
        m_lossNoted = false;
        noteLoss(describeFailure(failure));
        throw;
    }
}

LinkExchange LockLink::exchange(TextView line, int waitMs, Clock::time_point sendBy,
                                const std::function<bool()>& requesterGone, bool* written,
                                const LogSink* log, LateReplySink lateReply)
{
    if (m_down) {
        throw ELinkNotConnected(messages::linkNotConnected);
    }
    if (!m_turns.acquire(sendBy)) {
        throwIfCancelled();
        return {LinkExchange::Outcome::NotSentInTime, {}};
    }
    // Raised once the turn and the connection are let go, so that the watch, woken, finds
    // them free.
    struct WatchWakeAfter
    {
        LinkWatch& watch;
        bool wanted = false;
        ~WatchWakeAfter()
        {
            if (wanted) {
                watch.wake();
            }
        }
    } watchWake{m_watch};
    LinkTurn turn(m_turns);
    std::lock_guard lock(m_connectionMutex);
    const LinkLog::ExchangeScope exchangeLog(m_log, log);
    throwIfCancelled();
    if (m_renewPending) {
        if (Clock::now() >= sendBy) {
            return {LinkExchange::Outcome::NotSentInTime, {}};
        }
        try {
            renew(sendBy, &m_cancelled);
        } catch (const EIdException&) {
            throw ELinkNotConnected(messages::linkNotConnected);
        }
    }
    if (!m_reader.connection()) {
        throw ELinkNotConnected(messages::linkNotConnected);
    }
    try {
        if (!m_reader.settle(sendBy)) {
            return {LinkExchange::Outcome::NotSentInTime, {}};
        }
        if (requesterGone && requesterGone()) {
            return {LinkExchange::Outcome::RequesterGone, {}};
        }
        struct LineOut
        {
            std::atomic<bool>& out;
            ~LineOut() { out = false; }
        } lineOut{m_lineOut};
        m_lineOut = true;
        m_reader.connection()->writeLine(line);
        if (written) {
            *written = true;
        }
        const auto sentAt = Clock::now();
        LinkExchange exchange{LinkExchange::Outcome::Replied, {}};
        const bool setAside = static_cast<bool>(m_outOfStepSink);
        exchange.reply = m_reader.awaitReply(waitMs, exchange.timedOut, lateReply, setAside);
        if (exchange.timedOut && setAside) {
            // A new connection is sooner in step than a late reply is waited for, and no reply
            // to this line can ever come over it; the old one is only read, apart.
            m_retired.setAside(m_reader.connection(), m_reader.lastByteAt(),
                               std::chrono::milliseconds(waitMs), std::move(lateReply));
            noteOutOfStep("no reply within " + std::to_string(waitMs) +
                          " ms, so a late one cannot reach a later request");
        }
        m_replyTimes.observe(Clock::now() - sentAt);
        const std::shared_ptr<Connection>& connection = m_reader.connection();
        if (connection && !connection->isOpen()) {
            // The reply is what the server left; the next exchange must not find it closed.
            noteLoss(closedByServer);
        }
        // Bytes after the reply, a reply still owed, or a connection to renew: the watch takes
        // them in as they come. A reply in time leaves nothing, and the watch is not woken for
        // it.
        watchWake.wanted = m_renewPending || m_reader.leftToWatch();
        return exchange;
    } catch (const EIdException& failure) {
        noteLoss(describeFailure(failure));
        throw;
    }
}

void LockLink::noteLoss(const std::string& why)
{
    if (m_lossNoted) {
        return;
    }
    m_lossNoted = true;
    m_up = false;
    m_tally.losses.fetch_add(1, std::memory_order_relaxed);
    m_tally.noteChange();
    m_reader.reportDiscarded();
    if (m_letGoWhenLost) {
        m_down = true;
        m_reader.drop();
    }
    if (m_lossSink) {
        m_lossSink(why);
    }
}

void LockLink::noteOutOfStep(const std::string& why)
{
    m_lossNoted = true;
    m_up = false;
    m_tally.noteChange();
    m_renewPending = true;
    m_reader.drop();
    m_watch.wake();
    if (m_outOfStepSink) {
        m_outOfStepSink(why);
    }
}

void LockLink::throwIfCancelled() const
{
    if (m_cancelled.raised()) {
        throw EAbort("Operation aborted");
    }
}

WatchSight LockLink::watchSight(Clock::time_point lookUntil)
{
    WatchSight sight;
    sight.renewal = m_renewPending;
    sight.lookUntil = lookUntil;
    const std::shared_ptr<Connection>& connection = m_reader.connection();
    if (!sight.renewal && connection && !m_lossNoted && connection->isOpen()) {
        sight.watched = connection;
        sight.leftBehind = m_reader.leftBehind();
        sight.pending = m_reader.awaiting();
        sight.lookUntil = m_reader.nextLookBetweenExchanges(lookUntil);
        sight.lastLookAt = m_reader.lastLookAt();
    }
    return sight;
}

void LockLink::renewWhileIdle()
{
    if (m_renewPending) {
        // Idle, so in step again before a request needs it.
        try {
            renew(Clock::time_point::max(), &m_cancelled);
        } catch (const EIdException&) {
            // Noted as a loss.
        }
    }
}

void LockLink::takeInBetweenExchanges(const std::shared_ptr<Connection>& watched)
{
    if (m_reader.connection() != watched || m_lossNoted) {
        return;
    }
    try {
        m_reader.takeInBetweenExchanges();
        if (!m_reader.connection()->isOpen()) {
            noteLoss(closedByServer);
        }
    } catch (const EIdException& failure) {
        noteLoss(describeFailure(failure));
    }
}

bool LockLink::watchAlive(Clock::duration within) const
{
    return m_watch.alive(within);
}

void LockLink::cancel()
{
    m_cancelled.raise();
    m_turns.cancel();
    m_watch.wake();
}

void LockLink::close()
{
    m_watch.stop();
    // A late reply already here is still told; one still to come is not waited for.
    m_retired.serve(true);
    std::lock_guard lock(m_connectionMutex);
    if (const std::shared_ptr<Connection>& connection = m_reader.connection()) {
        connection->close();
    }
    m_up = false;
}

LinkCounts LockLink::counts() const
{
    return m_tally.counts();
}

bool LockLink::isConnected() const
{
    std::lock_guard lock(m_connectionMutex);
    const std::shared_ptr<Connection>& connection = m_reader.connection();
    return connection && connection->connected();
}

} // namespace gateway
