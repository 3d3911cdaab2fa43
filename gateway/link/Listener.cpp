#include "gateway/link/Listener.h"

#include "gateway/base/Errors.h"
#include "gateway/base/ReadableText.h"
#include "gateway/base/SocketErrorText.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace gateway {

namespace {

// Pause after a refused accept, so a lasting refusal (no descriptors left) cannot spin.
constexpr int acceptRetryWaitMs = 250;
// The longest an accept thread waits before it begins another round.
constexpr int acceptRoundMs = 1000;

const std::string notAllowed = "the address is not among those allowed";

std::string peerText(const std::optional<Endpoint>& peer)
{
    return peer ? endpointText(*peer) : "an unknown address";
}

} // namespace

Listener::Listener(std::uint16_t port, Handler handler, int terminateWaitMs)
    : m_port(port), m_handler(std::move(handler)), m_terminateWaitMs(terminateWaitMs)
{
}

Listener::~Listener()
{
    shutdown();
}

void Listener::start()
{
    if (!m_handler) {
        throw EIdTCPNoOnExecute(messages::noOnExecute);
    }
    if (isActive()) {
        return;
    }
    if (!m_handed.empty()) {
        startAccepting(takeHandedSockets());
        return;
    }
    std::vector<IpAddress> addresses = m_addresses;
    if (addresses.empty()) {
        addresses.push_back(IpAddress::any(Family::IPv4));
        if (ipv6Available()) {
            addresses.push_back(IpAddress::any(Family::IPv6));
        }
    }

    std::vector<std::unique_ptr<Binding>> bindings;
    std::uint16_t port = m_port;
    for (const IpAddress& address : addresses) {
        auto binding = std::make_unique<Binding>();
        binding->socket = openStream(address.family);
        claimListeningPort(binding->socket);
        if (address.family == Family::IPv6) {
            // IPv4 peers belong to the IPv4 socket, so that both can hold the port.
            setV6Only(binding->socket);
        }
        SystemReason refusal;
        if (!bindAddress(binding->socket, address, port, &refusal)) {
            throw EIdCouldNotBindSocket(messages::couldNotBind, refusal.number,
                                        std::move(refusal.text));
        }
        port = localPort(binding->socket);
        bindings.push_back(std::move(binding));
    }
    for (auto& binding : bindings) {
        listenOn(binding->socket, settings::listenBacklog);
    }

    m_port = port;
    startAccepting(std::move(bindings));
}

std::vector<std::unique_ptr<Listener::Binding>> Listener::takeHandedSockets()
{
    std::vector<std::unique_ptr<Binding>> bindings;
    for (Socket& socket : std::exchange(m_handed, {})) {
        auto binding = std::make_unique<Binding>();
        binding->socket = std::move(socket);
        binding->handed = true;
        bindings.push_back(std::move(binding));
    }
    m_port = localPort(bindings.front()->socket);
    return bindings;
}

void Listener::startAccepting(std::vector<std::unique_ptr<Binding>> bindings)
{
    m_stop = std::make_unique<WakeSignal>();
    m_allEnded.clear();
    m_bindings = std::move(bindings);
    for (auto& binding : m_bindings) {
        binding->roundAt = std::chrono::steady_clock::now().time_since_epoch().count();
        binding->thread = std::thread([this, b = binding.get()] { acceptLoop(*b); });
    }
}

std::vector<Endpoint> Listener::localEndpoints() const
{
    std::vector<Endpoint> endpoints;
    for (const auto& binding : m_bindings) {
        if (const std::optional<Endpoint> local = localEndpoint(binding->socket)) {
            endpoints.push_back(*local);
        }
    }
    return endpoints;
}

bool Listener::servesHandedSockets() const
{
    return std::any_of(m_bindings.begin(), m_bindings.end(),
                       [](const auto& binding) { return binding->handed; });
}

void Listener::acceptLoop(Binding& binding)
{
    while (!m_stop->raised()) {
        binding.roundAt = std::chrono::steady_clock::now().time_since_epoch().count();
        try {
            // Bounded, so that the round's beat shows the thread is alive, and so that a
            // connection waiting for a place is closed once its wait is over.
            reportHeldBackRefusals();
            int waitMs = acceptRoundMs;
            if (m_mostWaiting > 0) {
                std::lock_guard lock(m_sessionsMutex);
                if (const auto left = serveWaiting()) {
                    waitMs = static_cast<int>(std::clamp<std::int64_t>(
                        std::chrono::ceil<std::chrono::milliseconds>(*left).count(), 1,
                        acceptRoundMs));
                }
            }
            if (waitReadable(binding.socket, waitMs, m_stop.get()) != Readiness::Readable) {
                continue;
            }
            int refusal = 0;
            Socket accepted = acceptFrom(binding.socket, &refusal);
            if (!accepted.isOpen()) {
                reportRefusal(refusal);
                waitForWake(*m_stop, acceptRetryWaitMs);
                continue;
            }
            m_refusalReports.reset();
            admit(std::move(accepted));
        } catch (const std::exception&) {
            // A failed pass is dropped; the loop goes on after a pause so it cannot spin.
            waitForWake(*m_stop, acceptRetryWaitMs);
        }
    }
}

void Listener::admit(Socket accepted)
{
    const auto acceptedAt = std::chrono::steady_clock::now();
    const std::optional<Endpoint> peer = peerEndpoint(accepted);
    if (!m_peerFilter.allowsEveryone() && !(peer && m_peerFilter.allows(peer->address))) {
        m_refusedNotAllowed.fetch_add(1, std::memory_order_relaxed);
        reportRefusedPeer(peer);
        return; // closed here, unread
    }
    std::lock_guard lock(m_sessionsMutex);
    if (m_stop->raised()) {
        return;
    }
    // Those waiting come first: a place freed since is theirs.
    serveWaiting();
    if (placeFree()) {
        startSession(std::move(accepted), peer, acceptedAt);
        return;
    }
    if (m_waiting.size() < m_mostWaiting) {
        m_waiting.push_back({std::move(accepted), peer, acceptedAt});
        return;
    }
    m_refusedOverLimit.fetch_add(1, std::memory_order_relaxed);
    reportOverLimit("refused a connection from " + peerText(peer) + ": " +
                    std::to_string(m_maxConnections) + " connections are open, the most allowed" +
                    (m_mostWaiting > 0
                         ? ", and " + std::to_string(m_mostWaiting) + " more wait for a place"
                         : std::string()));
}

bool Listener::placeFree() const
{
    if (m_maxConnections == 0) {
        return true;
    }
    // Counted by open sockets: a place is free once its socket is closed here, before its peer
    // can see it closed, so a front desk that connects again at once is not refused for it.
    const auto open = static_cast<std::size_t>(
        std::count_if(m_sessions.begin(), m_sessions.end(),
                      [](const Session& session) { return session.connection.isOpen(); }));
    return open < m_maxConnections;
}

void Listener::startSession(Socket socket, const std::optional<Endpoint>& peer,
                            std::chrono::steady_clock::time_point acceptedAt)
{
    auto session = m_sessions.emplace(m_sessions.end(), std::move(socket), peer, acceptedAt);
    // Assigned under the lock, which the new thread needs before it can end.
    try {
        session->thread = std::thread([this, session] { connectionLoop(session); });
    } catch (...) {
        // No thread could be made (out of threads or memory): the connection is closed at once,
        // so it neither waits unserved nor holds the shutdown for ever.
        m_sessions.erase(session);
        throw;
    }
}

std::optional<std::chrono::steady_clock::duration> Listener::serveWaiting()
{
    const auto now = std::chrono::steady_clock::now();
    while (!m_waiting.empty()) {
        const auto waitEnds = m_waiting.front().acceptedAt + m_waitingTime;
        if (now < waitEnds && !placeFree()) {
            return waitEnds - now;
        }
        Waiting first = std::move(m_waiting.front());
        m_waiting.pop_front();
        if (now >= waitEnds) {
            m_refusedOverLimit.fetch_add(1, std::memory_order_relaxed);
            reportOverLimit("closed a connection from " + peerText(first.peer) +
                            " unanswered: no place came free within " +
                            std::to_string(m_waitingTime.count()) + " ms (" +
                            std::to_string(m_maxConnections) + " connections are served at once)");
            continue; // closed here, unread
        }
        try {
            startSession(std::move(first.socket), first.peer, first.acceptedAt);
        } catch (const std::exception&) {
            // Closed; those after it wait on for a place that can be served.
            return std::nullopt;
        }
    }
    return std::nullopt;
}

void Listener::reportOverLimit(const std::string& what)
{
    const std::optional<int> heldBack = m_limitReports.admit();
    if (!heldBack || !m_statusSink) {
        return;
    }
    m_statusSink(what + (*heldBack > 0 ? " (" + std::to_string(*heldBack) +
                                             " more refused since the last such line)"
                                       : std::string()));
}

void Listener::reportRefusedPeer(const std::optional<Endpoint>& peer)
{
    if (!m_statusSink) {
        return;
    }
    const IpAddress address = peer ? peer->address.unmapped() : IpAddress{};
    if (const std::optional<int> heldBack = m_peerRefusals.admit(address)) {
        m_statusSink("refused a connection from " + peerText(peer) + ": " + notAllowed +
                     (*heldBack > 0 ? " (" + std::to_string(*heldBack) + " more from " +
                                          addressText(address) + " since the last such line)"
                                    : std::string()));
    }
}

void Listener::reportHeldBackRefusals()
{
    if (!m_statusSink || m_peerFilter.allowsEveryone()) {
        return;
    }
    for (const RefusalReports::HeldBack& held : m_peerRefusals.flushDue()) {
        m_statusSink("refused " + std::to_string(held.count) + " more connection" +
                     (held.count == 1 ? "" : "s") + " from " +
                     (held.address ? addressText(*held.address) : std::string("other addresses")) +
                     " in the last minute: " + notAllowed);
    }
}

bool Listener::acceptingAlive(std::chrono::steady_clock::duration within) const
{
    if (m_bindings.empty() || !m_stop || m_stop->raised()) {
        return false;
    }
    const auto now = std::chrono::steady_clock::now();
    return std::all_of(m_bindings.begin(), m_bindings.end(), [&](const auto& binding) {
        const std::chrono::steady_clock::time_point roundAt{
            std::chrono::steady_clock::duration(binding->roundAt.load())};
        return now - roundAt <= within;
    });
}

void Listener::reportRefusal(int refusal)
{
    // A connection given up by its client before it was accepted is no lasting condition.
    constexpr int abortedBeforeAccept = 10053;
    if (!m_statusSink || refusal == abortedBeforeAccept) {
        return;
    }
    if (const std::optional<int> heldBack = m_refusalReports.admit()) {
        // The message is made here, not by an EIdSocketError: with no descriptor left, the
        // sanitizers' runtimes cannot check a new polymorphic object.
        m_statusSink("cannot accept connections on port " + std::to_string(m_port) + ": " +
                     oneLine(socketErrorMessage(refusal)) + "; they wait in the system's queue" +
                     (*heldBack > 0 ? " (" + std::to_string(*heldBack) +
                                          " more refusals since the last such line)"
                                    : std::string()));
    }
}

void Listener::connectionLoop(SessionList::iterator session)
{
    Connection& connection = session->connection;
    try {
        for (;;) {
            try {
                m_handler(connection);
            } catch (const std::exception& failure) {
                if (m_failureSink) {
                    m_failureSink(session->peer, failure);
                }
                throw;
            }
            // A handler that closed the connection is done with it, whatever is still buffered;
            // after a stop, what came meanwhile is not read.
            if ((!connection.isOpen() && !connection.closedByPeer()) || m_stop->raised()) {
                break;
            }
            // Waits for bytes, the peer's end of stream or the listener's stop; an idle
            // connection costs nothing while it waits.
            bool connected = connection.poll(m_idleMs > 0 ? m_idleMs : -1, m_stop.get());
            if (!connected || m_stop->raised()) {
                break;
            }
            if (m_idleMs > 0 && connection.bufferedBytes().empty()) {
                break; // nothing came within the idle time
            }
        }
    } catch (...) {
        // A failed run or poll ends the connection without a word to the client.
    }
    connection.close();
    std::thread previous;
    {
        std::lock_guard lock(m_sessionsMutex);
        previous = std::exchange(m_endedThread, std::move(session->thread));
        m_sessions.erase(session);
        if (m_stop->raised()) {
            if (m_sessions.empty()) {
                m_allEnded.raise();
            }
        } else {
            // Its place goes to the first waiting, at once.
            serveWaiting();
        }
    }
    m_sessionEnded.notify_all();
    if (previous.joinable()) {
        previous.join();
    }
}

void Listener::stopAccepting()
{
    if (!isActive() || m_stop->raised()) {
        return;
    }
    // Idle connection threads wait for bytes or this signal: they end at once, unread. A run
    // under way finds it raised once it is over.
    m_stop->raise();
    for (auto& binding : m_bindings) {
        binding->roundAt = std::chrono::steady_clock::now().time_since_epoch().count();
        binding->thread.join();
        if (binding->handed) {
            // Closed without a shutdown: a shutdown would end the listening socket for whoever
            // handed it too, and the connections it queues for the next program with it.
            binding->socket = Socket();
        } else {
            binding->socket.close();
        }
    }
    std::lock_guard lock(m_sessionsMutex);
    // Closed unread, as those beyond the limit are.
    m_waiting.clear();
    if (m_sessions.empty()) {
        m_allEnded.raise();
    }
}

bool Listener::waitForConnections(std::chrono::steady_clock::time_point deadline,
                                  const WakeSignal* hurry)
{
    for (;;) {
        {
            std::lock_guard lock(m_sessionsMutex);
            if (m_sessions.empty()) {
                return true;
            }
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || (hurry != nullptr && hurry->raised())) {
            return false;
        }
        const int waitMs = static_cast<int>(std::min<std::int64_t>(left.count(), 60 * 60 * 1000));
        if (hurry != nullptr) {
            waitForEither(m_allEnded, *hurry, waitMs);
        } else {
            waitForWake(m_allEnded, waitMs);
        }
    }
}

void Listener::cutShort()
{
    if (!isActive()) {
        return;
    }
    stopAccepting();
    std::unique_lock lock(m_sessionsMutex);
    if (m_sessions.empty()) {
        return;
    }
    for (auto& session : m_sessions) {
        session.connection.interrupt();
    }
    if (m_overdueAction) {
        lock.unlock();
        m_overdueAction();
        lock.lock();
    }
    m_sessionEnded.wait(lock, [this] { return m_sessions.empty(); });
}

void Listener::shutdown()
{
    if (!isActive()) {
        return;
    }
    stopAccepting();
    if (!waitForConnections(std::chrono::steady_clock::now() +
                            std::chrono::milliseconds(m_terminateWaitMs))) {
        cutShort();
    }
    std::unique_lock lock(m_sessionsMutex);
    m_sessionEnded.wait(lock, [this] { return m_sessions.empty(); });
    std::thread last = std::move(m_endedThread);
    lock.unlock();
    if (last.joinable()) {
        last.join();
    }
    m_bindings.clear();
}

std::size_t Listener::liveConnections() const
{
    std::lock_guard lock(m_sessionsMutex);
    return m_sessions.size();
}

} // namespace gateway
