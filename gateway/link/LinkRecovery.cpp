/*
 * Reconnects a LockLink on a background thread. The constructor sends the link's losses to a
 * status line followed by reconnect, and sends its out-of-step renewals to a status line; it then
 * starts the thread, which runs run. reconnect sets m_wanted under m_mutex. run wakes, clears the
 * flag and calls attempt repeatedly, waiting m_retryEvery after each failure, until a connect
 * succeeds or stopping is asked. stop raises m_abandon to cut short a running connect and joins
 * the thread. m_changed wakes both run and waitForAttempts.
 */
#include "gateway/link/LinkRecovery.h"

#include "gateway/base/Errors.h"
#include "gateway/base/ReadableText.h"

namespace gateway {

namespace {

std::string secondsText(std::chrono::milliseconds span)
{
    const auto ms = span.count();
    // For example, 5000 ms gives "5 s" and 1500 ms gives "1500 ms".
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

} // namespace

std::string lostLinkLine(const std::string& linkName, const std::string& why,
                         const std::string& whatNext)
{
    // whatNext is appended as it is, so the caller supplies its own separator.
    return "lost the link to the lock system at " + linkName + ": " + oneLine(why) + whatNext;
}

LinkRecovery::LinkRecovery(LockLink& link, std::string linkName,
                           std::chrono::milliseconds retryEvery, StatusSink status,
                           std::chrono::milliseconds reportEvery)
    : m_link(link), m_linkName(std::move(linkName)), m_retryEvery(retryEvery),
      m_status(std::move(status)), m_failureReports(reportEvery)
{
    m_link.letGoWhenLost();
    m_link.setLossSink([this](const std::string& why) {
        m_status(
            lostLinkLine(m_linkName, why, "; connecting again every " + secondsText(m_retryEvery)));
        reconnect();
    });
    m_link.renewWhenOutOfStep([this](const std::string& why) {
        m_status("connecting anew to the lock system at " + m_linkName + ": " + why);
    });
    // The thread starts last, so the sinks and members are in place before run can use them.
    m_thread = std::thread([this] { run(); });
}

LinkRecovery::~LinkRecovery()
{
    // The thread is joined before any member it uses is destroyed.
    stop();
}

void LinkRecovery::reconnect()
{
    {
        std::lock_guard lock(m_mutex);
        m_wanted = true;
    }
    m_changed.notify_all();
}

void LinkRecovery::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_abandon.raise();
    m_changed.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

int LinkRecovery::attempts() const
{
    std::lock_guard lock(m_mutex);
    return m_attempts;
}

bool LinkRecovery::waitForAttempts(int count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_attempts >= count; });
}

void LinkRecovery::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        // A reconnect that arrives during attempts sets m_wanted again, so one more round of
        // attempts follows a success.
        m_changed.wait(lock, [this] { return m_wanted || m_stopping; });
        if (m_stopping) {
            return;
        }
        m_wanted = false;
        for (int failed = 0;; ++failed) {
            // The mutex is released during the attempt, so reconnect, stop and attempts never
            // block on a connect.
            lock.unlock();
            const bool connected = attempt(failed);
            lock.lock();
            if (connected || m_stopping) {
                break;
            }
            // Returns true only once stopping is asked; a reconnect does not shorten the retry
            // wait.
            if (m_changed.wait_for(lock, m_retryEvery, [this] { return m_stopping; })) {
                return;
            }
        }
    }
}

bool LinkRecovery::attempt(int failedSoFar)
{
    // Read before the connect, so "again" reflects whether the link had connected before this
    // attempt.
    const bool again = m_link.everConnected();
    {
        std::lock_guard lock(m_mutex);
        ++m_attempts;
    }
    m_changed.notify_all();
    try {
        m_link.connect(&m_abandon);
        // For example, a success with failedSoFar at 2 reads "after 3 attempts".
        m_status("connected to the lock system at " + m_linkName + (again ? " again" : "") +
                 (failedSoFar > 0 ? " after " + std::to_string(failedSoFar + 1) + " attempts"
                                  : std::string()));
        return true;
    } catch (const EAbort&) {
        // A connect abandoned by stop writes no status line.
        return false;
    } catch (const std::exception& failure) {
        if (failedSoFar == 0) {
            // The first failure of each run of attempts starts the throttle afresh.
            m_failureReports.reset();
        }
        // heldBack counts the failures that were not reported since the last line that was.
        if (const std::optional<int> heldBack = m_failureReports.admit()) {
            m_status("cannot connect to the lock system at " + m_linkName + " (attempt " +
                     std::to_string(failedSoFar + 1) + "): " + describeFailure(failure) +
                     (failedSoFar == 0 ? "; further failures are reported at most once every " +
                                             secondsText(m_failureReports.every())
                                       : "; " + std::to_string(*heldBack) +
                                             " more failed since the last such line") +
                     (m_connectAdvice.empty() ? "" : "; " + m_connectAdvice));
        }
        return false;
    }
}

} // namespace gateway
