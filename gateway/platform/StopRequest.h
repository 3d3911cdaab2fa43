#pragma once

#include "gateway/platform/SocketPlatform.h"

namespace gateway {

// The operator's or the system's request to stop (SIGINT and SIGTERM; on Windows Ctrl-C,
// Ctrl-Break, a closed console, the end of the session) as a wake signal that stays
// raised, so every wait that watches it ends: the start-up connect, a modal box's loop, the
// program's own wait. One exists at a time; it takes the two signals over from construction
// until destruction, when their default handling comes back. A request that comes while one is
// raised already is a second stop, which raises again(): what the first stop lets finish is
// then cut short.
class StopRequest
{
public:
    StopRequest();
    ~StopRequest();
    StopRequest(const StopRequest&) = delete;
    StopRequest& operator=(const StopRequest&) = delete;

    const WakeSignal& signal() const { return m_signal; }
    const WakeSignal& again() const { return m_again; }
    bool requested() const { return m_signal.raised(); }
    // The same as a received SIGTERM.
    void request()
    {
        if (m_signal.raised()) {
            m_again.raise();
        } else {
            m_signal.raise();
        }
    }

    // For tests: a stop delivered the way the system delivers one to this process (SIGTERM on
    // POSIX systems; on Windows the console's Ctrl-Break, handled on a thread of its own).
    static void deliverSystemStop();

private:
    WakeSignal m_signal;
    WakeSignal m_again;
};

} // namespace gateway
