#pragma once

#include "gateway/base/AddressRange.h"
#include "gateway/base/IpAddress.h"
#include "gateway/base/ReportThrottle.h"
#include "gateway/base/Settings.h"
#include "gateway/link/Connection.h"
#include "gateway/link/RefusalReports.h"
#include "gateway/platform/SocketPlatform.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace gateway {

// Connections the listener closed unserved since it was made.
struct RefusalCounts
{
    // From an address not allowed.
    std::uint64_t notAllowed = 0;
    // Beyond the most connections at once (and those waiting for a place), or waited in vain.
    std::uint64_t overLimit = 0;
};

// The request listener: one listening socket and accept thread per address family, one
// thread per requesting connection running the handler, then a readiness wait, for as long
// as the connection lasts.
class Listener
{
public:
    using Handler = std::function<void(Connection&)>;

    // port 0 lets the system choose one (tests); every family then shares the chosen port.
    Listener(std::uint16_t port, Handler handler, int terminateWaitMs = settings::terminateWaitMs);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Runs when a stop cuts short the runs still under way (the shutdown has waited
    // terminateWaitMs for them, or cutShort() was called); it must make them end (the gateway
    // cancels link exchanges).
    void setOverdueAction(std::function<void()> action) { m_overdueAction = std::move(action); }

    // Told of every handler run that fails, on that connection's thread, with the peer's
    // address; the connection is closed without a word all the same. Set before start().
    using FailureSink = std::function<void(const std::string& peer, const std::exception& failure)>;
    void setFailureSink(FailureSink sink) { m_failureSink = std::move(sink); }

    // Told, as one line, of what keeps the listener from accepting connections (no descriptors
    // left) and of the connections it refuses (an address not allowed, one too many): each at
    // most once a minute, with counts of those held back. Set before start().
    using StatusSink = std::function<void(const std::string& line)>;
    void setStatusSink(StatusSink sink) { m_statusSink = std::move(sink); }

    // Closes a connection on which nothing has arrived for idleMs since its last run (0: never,
    // as front-desk programs may keep their connection between requests). Set before start().
    void setIdleTimeout(int idleMs) { m_idleMs = idleMs; }

    // The addresses to listen on, one socket each; none: the wildcard address of each family the
    // system offers. Set before start().
    void setAddresses(std::vector<IpAddress> addresses) { m_addresses = std::move(addresses); }
    // Sockets already listening, handed over by whoever started the program (a service manager
    // that holds them across restarts): the next start() serves these instead of binding its
    // own, as they are (their backlog included), and the addresses and port set are not used.
    // On the stop they are closed, never shut down, so that connections still coming wait in
    // their queue for the next program. Set before start().
    void setListeningSockets(std::vector<Socket> sockets) { m_handed = std::move(sockets); }
    // Whom to serve: a connection from elsewhere is closed before a byte of it is read. Set
    // before start().
    void setPeerFilter(PeerFilter filter) { m_peerFilter = std::move(filter); }
    // The most connections served at once (0: no limit); one beyond it is closed at once and the
    // live ones go on. Set before start().
    void setMaxConnections(std::size_t most) { m_maxConnections = most; }
    // With a limit: up to most connections beyond it wait for a place instead, each for at most
    // wait from its accept, and are served in the order they came; one beyond those is closed at
    // once, and so is one whose wait is over. Those still waiting at a stop are closed, unread.
    // None wait unless set. Set before start().
    void setWaitingConnections(std::size_t most, std::chrono::milliseconds wait)
    {
        m_mostWaiting = most;
        m_waitingTime = wait;
    }

    // Throws EIdTCPNoOnExecute without a handler, EIdCouldNotBindSocket when a bind fails,
    // the socket error when listen fails; sockets bound by then are closed again.
    void start();
    // A stop's first step: no connection is accepted any more (a handed-over queue keeps those
    // that come), and every connection without a run under way is closed, unread; a run under
    // way goes on to its end (its answer written), and its connection is closed then.
    void stopAccepting();
    // Waits until every connection has ended, until deadline or until hurry (when given) is
    // raised; true once none is left.
    bool waitForConnections(std::chrono::steady_clock::time_point deadline,
                            const WakeSignal* hurry = nullptr);
    // Ends what is still under way at once: the overdue action runs and every connection is
    // closed; waits for their threads.
    void cutShort();
    // stopAccepting(), then the runs under way are waited for, at most terminateWaitMs, then
    // cut short; the listener is inactive afterwards.
    void shutdown();

    bool isActive() const { return !m_bindings.empty(); }
    // Raised once a stop has begun and no connection is left.
    const WakeSignal& allEnded() const { return m_allEnded; }
    // Whether every accept thread has made a round within the given time; a stuck one (or a
    // listener not started) is not alive.
    bool acceptingAlive(std::chrono::steady_clock::duration within) const;
    std::uint16_t port() const { return m_port; }
    // Where the started listener listens, one endpoint a socket (those the system knows).
    std::vector<Endpoint> localEndpoints() const;
    // Whether the started listener serves sockets it was handed rather than its own.
    bool servesHandedSockets() const;
    std::size_t liveConnections() const;
    RefusalCounts refusals() const
    {
        return {m_refusedNotAllowed.load(), m_refusedOverLimit.load()};
    }

private:
    struct Binding
    {
        Socket socket;
        // Handed over (setListeningSockets) and shared with whoever handed it.
        bool handed = false;
        std::thread thread;
        // When the accept thread last began a round (steady clock ticks).
        std::atomic<std::chrono::steady_clock::rep> roundAt{0};
    };
    struct Session
    {
        Connection connection;
        std::string peer;
        std::thread thread;

        Session(Socket socket, std::optional<Endpoint> endpoint,
                std::chrono::steady_clock::time_point acceptedAt)
            : connection(std::move(socket), endpoint, acceptedAt),
              peer(endpoint ? endpointText(*endpoint) : "unknown")
        {
        }
    };
    using SessionList = std::list<Session>;
    // Accepted, and waiting for a place.
    struct Waiting
    {
        Socket socket;
        std::optional<Endpoint> peer;
        std::chrono::steady_clock::time_point acceptedAt;
    };

    // Bindings of the handed sockets, which are the listener's from then on.
    std::vector<std::unique_ptr<Binding>> takeHandedSockets();
    // The accept threads begin on the bindings, listening already.
    void startAccepting(std::vector<std::unique_ptr<Binding>> bindings);
    void acceptLoop(Binding& binding);
    // Serves the accepted connection on a thread of its own, or closes it when it is not to be
    // served.
    void admit(Socket accepted);
    // Under the sessions' lock: whether a place is free.
    bool placeFree() const;
    // Under the sessions' lock: the connection served on a thread of its own.
    void startSession(Socket socket, const std::optional<Endpoint>& peer,
                      std::chrono::steady_clock::time_point acceptedAt);
    // Under the sessions' lock: those waiting take the places free, in turn; those whose wait is
    // over are closed. Gives how long until the first still waiting has waited its time.
    std::optional<std::chrono::steady_clock::duration> serveWaiting();
    // A connection closed for want of a place, said as what says (at most once a minute).
    void reportOverLimit(const std::string& what);
    void reportRefusal(int refusal);
    void reportRefusedPeer(const std::optional<Endpoint>& peer);
    void reportHeldBackRefusals();
    void connectionLoop(SessionList::iterator session);

    std::uint16_t m_port;
    const Handler m_handler;
    const int m_terminateWaitMs;
    std::function<void()> m_overdueAction;
    FailureSink m_failureSink;
    StatusSink m_statusSink;
    ReportThrottle m_refusalReports{std::chrono::minutes(1)};
    int m_idleMs = 0;
    std::vector<IpAddress> m_addresses;
    std::vector<Socket> m_handed;
    PeerFilter m_peerFilter;
    std::size_t m_maxConnections = 0;
    std::size_t m_mostWaiting = 0;
    std::chrono::milliseconds m_waitingTime{0};
    std::atomic<std::uint64_t> m_refusedNotAllowed{0};
    std::atomic<std::uint64_t> m_refusedOverLimit{0};
    RefusalReports m_peerRefusals{std::chrono::minutes(1)};
    ReportThrottle m_limitReports{std::chrono::minutes(1)};
    std::unique_ptr<WakeSignal> m_stop;
    // Raised once the stop has begun and no connection is left.
    WakeSignal m_allEnded;
    std::vector<std::unique_ptr<Binding>> m_bindings;
    mutable std::mutex m_sessionsMutex;
    std::condition_variable m_sessionEnded;
    SessionList m_sessions;
    // In the order they came, and so of their waits' ends.
    std::deque<Waiting> m_waiting;
    // The thread of the session that ended last; the next one to end joins it, so ended
    // threads never pile up unjoined.
    std::thread m_endedThread;
};

} // namespace gateway
