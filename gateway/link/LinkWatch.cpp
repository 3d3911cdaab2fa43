#include "gateway/link/LinkWatch.h"

#include "gateway/base/Errors.h"

#include <algorithm>
#include <utility>

namespace gateway {

namespace {

// The watch makes a round at least this often: the longest that bytes nobody asked for, or a
// lost connection, go unnoticed, and the beat that tells the watch is alive.
constexpr std::chrono::seconds roundLength{1};

} // namespace

LinkWatch::LinkWatch(WatchedLink link, LinkTurns& turns, std::mutex& connectionMutex,
                     RetiredConnection& retired, const WakeSignal& cancelled)
    : m_link(std::move(link)), m_turns(turns), m_connectionMutex(connectionMutex),
      m_retired(retired), m_cancelled(cancelled),
      m_roundAt(LinkClock::now().time_since_epoch().count())
{
}

LinkWatch::~LinkWatch()
{
    if (m_thread.joinable()) {
        stop();
    }
}

void LinkWatch::start()
{
    m_thread = std::thread([this] { run(); });
}

void LinkWatch::stop()
{
    m_stopping = true;
    m_wake.raise();
    m_turns.cancel();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

bool LinkWatch::alive(LinkClock::duration within) const
{
    if (m_stopping) {
        return false;
    }
    const LinkClock::time_point lastRound{LinkClock::duration(m_roundAt.load())};
    return LinkClock::now() - lastRound <= within;
}

void LinkWatch::run()
{
    while (!m_stopping) {
        m_roundAt = LinkClock::now().time_since_epoch().count();
        try {
            round();
        } catch (const EAbort&) {
            // Cancelled at shutdown: nothing more is taken in.
            return;
        }
    }
}

void LinkWatch::round()
{
    // Cleared before the look: whatever comes after it raises the signal again, so none is
    // missed.
    m_wake.clear();
    if (m_stopping) {
        return;
    }
    // A connection set aside is read whatever the link does, even while an exchange runs.
    m_retired.serve();
    WatchSight sight;
    {
        const auto lookUntil = LinkClock::now() + roundLength;
        // An exchange holds the connection for as long as it runs, and looks at the link
        // itself: the watch does not wait for it to end, so requests back to back never wake it.
        std::unique_lock lock(m_connectionMutex, std::try_to_lock);
        if (!lock.owns_lock()) {
            wait(lookUntil);
            return;
        }
        sight = m_link.sight(lookUntil);
        if (sight.watched && !sight.pending && !sight.leftBehind) {
            // Nothing is awaited: one look a round after the last one, an exchange's
            // included, is enough to notice bytes nobody asked for and a lost link within
            // a round, and the watch never waits on the socket that a reply wakes.
            const auto lookAt = sight.lastLookAt + roundLength;
            if (lookAt > LinkClock::now()) {
                lock.unlock();
                wait(lookAt);
                return;
            }
        }
    }
    if (!sight.renewal && !sight.watched) {
        // Nothing to watch until a connect, which raises the wake signal.
        wait(sight.lookUntil);
        return;
    }
    if (sight.watched && sight.pending && !sight.leftBehind) {
        // Rare: bytes awaited on both; the one set aside is looked at when it must be.
        const auto lookUntil = m_retired.nextLook(sight.lookUntil);
        Readiness readiness = Readiness::Readable;
        try {
            readiness = sight.watched->waitReadable(millisecondsUntil(lookUntil), &m_wake);
        } catch (const EIdException&) {
            // Closed meanwhile by an exchange that found it lost: looked at below.
        }
        if (readiness == Readiness::Woken) {
            return;
        }
        if (readiness == Readiness::Readable && !m_turns.idle()) {
            // An exchange is taking its reply: look again once it is over.
            if (!m_turns.waitForIdle(LinkClock::now() + roundLength)) {
                throwIfCancelled();
            }
            return;
        }
    }
    if (sight.renewal) {
        if (!m_turns.acquireWhenIdle(LinkClock::now() + roundLength)) {
            throwIfCancelled();
            return;
        }
    } else if (!m_turns.acquireWhenIdle(LinkClock::now())) {
        // An exchange has the link and looks at it itself.
        throwIfCancelled();
        return;
    }
    LinkTurn turn(m_turns);
    std::lock_guard lock(m_connectionMutex);
    if (sight.renewal) {
        m_link.renewWhileIdle();
        return;
    }
    m_link.takeIn(sight.watched);
}

void LinkWatch::wait(LinkClock::time_point until)
{
    const std::shared_ptr<Connection> retired = m_retired.watched(until);
    if (!retired) {
        waitForWake(m_wake, millisecondsUntil(until));
        return;
    }
    try {
        retired->waitReadable(millisecondsUntil(until), &m_wake);
    } catch (const EIdException&) {
        // Ended meanwhile: the next round finds it gone.
    }
}

void LinkWatch::throwIfCancelled() const
{
    if (m_cancelled.raised()) {
        throw EAbort("Operation aborted");
    }
}

} // namespace gateway
