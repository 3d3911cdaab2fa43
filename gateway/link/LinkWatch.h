#pragma once

#include "gateway/link/Connection.h"
#include "gateway/link/LinkClock.h"
#include "gateway/link/LinkTurns.h"
#include "gateway/link/RetiredConnection.h"
#include "gateway/platform/SocketPlatform.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace gateway {

// What the watch finds when it looks at the link with the connection mutex held.
struct WatchSight
{
    // The connection out of step is to be connected anew: nothing else is looked at.
    bool renewal = false;
    // The connection in use, open and not lost; none: nothing to watch until a connect, which
    // wakes the watch.
    std::shared_ptr<Connection> watched;
    // A late reply or a discarded burst: its bytes are taken in as they come, and its time may
    // end without a byte coming.
    bool pending = false;
    // Bytes after a whole reply that the last exchange left: taken in without a wait.
    bool leftBehind = false;
    // When to look again, though nothing comes.
    LinkClock::time_point lookUntil;
    // When an exchange or the watch last took in what the link held.
    LinkClock::time_point lastLookAt;
};

// What the watch asks of the link it watches; each is called on the watch's thread.
struct WatchedLink
{
    // With the connection mutex held: what the link holds and awaits; lookUntil: the latest
    // look the watch has in mind.
    std::function<WatchSight(LinkClock::time_point lookUntil)> sight;
    // With the turn and the connection mutex held, the link idle: a connection out of step is
    // connected anew, if it still is to be.
    std::function<void()> renewWhileIdle;
    // With the turn and the connection mutex held: what arrived on watched is taken in, if it is
    // still the connection in use and not lost.
    std::function<void(const std::shared_ptr<Connection>& watched)> takeIn;
};

// A thread of the link's own that watches it between exchanges, so that bytes nobody asked for,
// the server's end of stream and a reset are noticed when they happen (within a round), not by
// the next request, and so that a late reply's silence is counted from its last byte's arrival.
// It looks at the link once a round after the last look (an exchange's included), taking the
// turn only when the link is idle, so a request never waits for it and a reply never wakes it.
// While a late reply or a discarded burst is awaited it waits for the link to become readable,
// so their bytes are taken as they come. A connection set aside is read whatever the link does.
class LinkWatch
{
public:
    // The link's turns, its connection mutex and its connection set aside outlive the watch.
    // cancelled: raised once the link's exchanges are cancelled; the watch then ends at its
    // next wait for the turn or read of the link.
    LinkWatch(WatchedLink link, LinkTurns& turns, std::mutex& connectionMutex,
              RetiredConnection& retired, const WakeSignal& cancelled);
    ~LinkWatch();
    LinkWatch(const LinkWatch&) = delete;
    LinkWatch& operator=(const LinkWatch&) = delete;

    // Starts the thread: once everything it looks at is in place.
    void start();
    // The watch must look again: a connection came or is to be renewed, an exchange left
    // something to take in, or the link's exchanges are cancelled.
    void wake() { m_wake.raise(); }
    // Ends the watch and waits for its thread; the link's turns are cancelled, so that no
    // round waits for one.
    void stop();
    // Whether the watch has made a round within the given time: a stuck watch (or a stopped one)
    // is not alive.
    bool alive(LinkClock::duration within) const;

private:
    void run();
    void round();
    // Waits for the wake until until, and for the connection set aside to be readable.
    void wait(LinkClock::time_point until);
    void throwIfCancelled() const;

    const WatchedLink m_link;
    LinkTurns& m_turns;
    std::mutex& m_connectionMutex;
    RetiredConnection& m_retired;
    const WakeSignal& m_cancelled;
    WakeSignal m_wake;
    std::atomic<bool> m_stopping{false};
    std::atomic<LinkClock::rep> m_roundAt;
    std::thread m_thread;
};

} // namespace gateway
