/*
 * Gives the service host's calls their systemd meaning: registering, removing or dispatching a
 * service is refused or reported unavailable, while status goes through sd_notify, the watchdog
 * interval comes from the environment and sockets from socket activation.
 */
#include "server/ServiceHost.h"

#include <algorithm>
#include <stdexcept>

#include <systemd/sd-daemon.h>

using namespace gateway;

namespace server {

namespace {

const char* const systemdInstead =
    "services are made with systemd here: the velmor_sndd.service unit";

} // namespace

bool serviceRegistrationAvailable()
{
    return false;
}

void installService(const std::vector<std::string>&)
{
    throw std::runtime_error(systemdInstead);
}

bool uninstallService(int)
{
    throw std::runtime_error(systemdInstead);
}

bool runAsService(StopRequest&, const std::function<int(const ServiceStateReport&)>&, int&)
{
    return false;
}

std::string serviceDataFile(const char*)
{
    return {};
}

void notifyServiceManager(const char* state)
{
    // Without NOTIFY_SOCKET (not started by systemd) this does nothing.
    ::sd_notify(0, state);
}

std::optional<std::chrono::milliseconds> serviceWatchdogInterval()
{
    std::uint64_t usec = 0;
    if (::sd_watchdog_enabled(0, &usec) <= 0 || usec == 0) {
        return std::nullopt;
    }
    // Half the interval in milliseconds, so pings land well within it: 20,000,000 µs gives 10,000
    // ms; the floor of 1 keeps an interval under 2000 µs from giving zero.
    return std::chrono::milliseconds(std::max<std::uint64_t>(usec / 2000, 1));
}

std::vector<Socket> socketsFromServiceManager()
{
    // Checks LISTEN_PID against this process, sets close-on-exec on the descriptors and unsets
    // the variables.
    const int count = ::sd_listen_fds(1);
    std::vector<Socket> sockets;
    for (int i = 0; i < count; ++i) {
        // Handed-over descriptors are numbered consecutively from SD_LISTEN_FDS_START; a zero or
        // negative count leaves the vector empty.
        sockets.emplace_back(SD_LISTEN_FDS_START + i);
    }
    return sockets;
}

bool serviceManagerShowsStatus()
{
    return true;
}

} // namespace server
