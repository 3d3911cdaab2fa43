/*
 * Hands SIGINT and SIGTERM to the stop request's two wake signals for the object's lifetime;
 * destruction gives both back.
 */
#include "gateway/platform/StopRequest.h"

#include "gateway/platform/SignalWakePosix.h"

#include <csignal>

namespace gateway {

StopRequest::StopRequest()
{
    posix::raiseOnSignal(SIGINT, m_signal, &m_again);
    try {
        posix::raiseOnSignal(SIGTERM, m_signal, &m_again);
    } catch (...) {
        // Undone here, since no destructor runs after a throwing constructor.
        posix::restoreSignal(SIGINT);
        throw;
    }
}

void StopRequest::deliverSystemStop()
{
    ::raise(SIGTERM);
}

StopRequest::~StopRequest()
{
    posix::restoreSignal(SIGTERM);
    posix::restoreSignal(SIGINT);
}

} // namespace gateway
