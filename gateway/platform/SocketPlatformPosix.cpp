/*
 * Carries out SocketPlatform.h on POSIX systems with plain descriptors. Failures pass through
 * toSocketErrorNumber, which maps errno onto the Windows Sockets numbers of SocketErrors.def, and
 * reasonOf pairs that number with strerror_r text. A WakeSignal is one non-blocking eventfd whose
 * counter stays non-zero while raised, so the poll-based waits can watch it beside a socket.
 * Blocking calls retry on EINTR, and the connect turns the socket non-blocking only for its own
 * wait.
 */
#include "gateway/platform/SocketApi.h"

#include "gateway/base/Errors.h"
#include "gateway/base/Settings.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gateway {

namespace {

// One errno and its Windows Sockets number.
struct ErrorPair
{
    int platform;
    int winsock;
};

// Rows come from the shared error list in its order, followed by the extra EPIPE row;
// toSocketErrorNumber takes the first row that matches.
constexpr ErrorPair errorMap[] = {
#define VELMOR_SOCKET_ERROR(posixErrno, number, text) {posixErrno, number},
#include "gateway/base/SocketErrors.def"
#undef VELMOR_SOCKET_ERROR
    // Linux reports a send on a connection the peer has reset as a broken pipe.
    {EPIPE, 10054},
};

int domainOf(Family family)
{
    return family == Family::IPv4 ? AF_INET : AF_INET6;
}

// Descriptors are ints here; the neutral handle type only carries them.
int fd(NativeHandle handle)
{
    return static_cast<int>(handle);
}

int fd(const Socket& socket)
{
    return fd(socket.handle());
}

// strerror_r comes in two kinds: the GNU one returns its text, which need not be in the buffer;
// the POSIX one fills the buffer and returns 0.
[[maybe_unused]] const char* strerrorResult(const char* text, const char*)
{
    return text;
}

// The POSIX variant returns non-zero on failure, and the text is then empty, as SystemReason
// allows.
[[maybe_unused]] const char* strerrorResult(int result, const char* buffer)
{
    return result == 0 ? buffer : "";
}

std::string errnoText(int error)
{
    char buffer[256] = {};
    // Overload resolution on strerror_r's return type picks the matching strerrorResult, so the
    // same line builds with either variant.
    return strerrorResult(::strerror_r(error, buffer, sizeof buffer), buffer);
}

SystemReason reasonOf(int error)
{
    return {toSocketErrorNumber(error), errnoText(error)};
}

// getaddrinfo codes become Windows Sockets resolver numbers; EAI_FAIL and any code without its own
// case share 11003.
int lookupErrorNumber(int lookupError)
{
    switch (lookupError) {
    case EAI_NONAME:
        return socketapi::hostNotFound;
    case EAI_AGAIN:
        return 11002;
#ifdef EAI_NODATA
    case EAI_NODATA:
        return 11004;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
        return 11004;
#endif
    case EAI_FAIL:
    default:
        return 11003;
    }
}

} // namespace

void socketapi::startSockets() {}

SystemReason socketapi::lastSocketError()
{
    return reasonOf(errno);
}

SystemReason socketapi::resolverFailure(int lookupError)
{
    if (lookupError == EAI_SYSTEM) {
        return reasonOf(errno);
    }
    return {lookupErrorNumber(lookupError), ::gai_strerror(lookupError)};
}

// One eventfd is both ends: what raises it and what waits watch.
WakeSignal::WakeSignal() : m_readable(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    // A failed eventfd throws from the constructor, so a constructed WakeSignal always holds a
    // descriptor.
    if (m_readable < 0) {
        throwLastSocketError();
    }
    m_raiser = m_readable;
}

WakeSignal::~WakeSignal()
{
    ::close(fd(m_readable));
}

void WakeSignal::raise()
{
    // Never read back: the counter stays non-zero, so the descriptor stays readable. A lock-free
    // store and a single write, so it may be raised from a signal handler.
    m_raised.store(true);
    std::uint64_t one = 1;
    // Each raise adds 1 to the counter; raising twice before a clear leaves 2, which still reads
    // as one raise.
    [[maybe_unused]] auto written = ::write(fd(m_raiser), &one, sizeof one);
}

void WakeSignal::clear()
{
    std::uint64_t count = 0;
    // Reading an eventfd returns its count and resets it to 0; being non-blocking, the read on an
    // already cleared signal fails with EAGAIN instead of hanging. The flag is lowered only after
    // this drain, keeping the order SocketPlatform.h requires.
    [[maybe_unused]] auto read = ::read(fd(m_readable), &count, sizeof count);
    m_raised.store(false);
}

bool WakeSignal::raised() const
{
    return m_raised.load();
}

Socket::~Socket()
{
    if (m_fd >= 0) {
        ::close(fd(m_fd));
    }
}

Socket::Socket(Socket&& other) noexcept : m_fd(other.m_fd)
{
    other.m_fd = -1;
}

Socket& Socket::operator=(Socket&& other) noexcept
{
    // Self-assignment is skipped; otherwise it would close the descriptor it is about to keep.
    if (this != &other) {
        if (m_fd >= 0) {
            ::close(fd(m_fd));
        }
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

void Socket::close()
{
    // Shutting down the sending side first ends the stream for the peer even while a duplicate
    // descriptor of the same socket stays open, which close alone would not do.
    if (m_fd >= 0) {
        ::shutdown(fd(m_fd), SHUT_WR);
        ::close(fd(m_fd));
        m_fd = -1;
    }
}

void Socket::shutdownBoth()
{
    if (m_fd >= 0) {
        ::shutdown(fd(m_fd), SHUT_RDWR);
    }
}

int toSocketErrorNumber(int platformError)
{
    // Linear scan in table order, first match wins: EPIPE gives 10054 unless an earlier row names
    // it too.
    for (const auto& pair : errorMap) {
        // -1 marks the numbers no errno stands for.
        if (pair.platform == platformError && platformError != -1) {
            return pair.winsock;
        }
    }
    return platformError;
}

void throwLastSocketError()
{
    SystemReason reason = socketapi::lastSocketError();
    throwSocketError(reason.number, std::move(reason.text));
}

Socket openStream(Family family)
{
    // SOCK_CLOEXEC keeps the socket from passing into programs this one starts.
    int fd = ::socket(domainOf(family), SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        throwLastSocketError();
    }
    return Socket(fd);
}

void setAddressReuse(Socket& socket, bool on)
{
    int value = on ? 1 : 0;
    if (::setsockopt(fd(socket), SOL_SOCKET, SO_REUSEADDR, &value, sizeof value) != 0) {
        throwLastSocketError();
    }
}

void claimListeningPort(Socket& socket)
{
    // Linux keeps a port bound without address reuse blocked while old connections sit in
    // TIME_WAIT; with it a restarted listener binds at once, and a port held by a live listener
    // is still refused.
    setAddressReuse(socket, true);
}

void setV6Only(Socket& socket)
{
    int value = 1;
    if (::setsockopt(fd(socket), IPPROTO_IPV6, IPV6_V6ONLY, &value, sizeof value) != 0) {
        throwLastSocketError();
    }
}

Socket acceptFrom(const Socket& listening, int* refusal)
{
    // accept4 returns -1 on failure, which makes a Socket that is not open; the caller tells the
    // cases apart with isOpen.
    Socket accepted(::accept4(fd(listening), nullptr, nullptr, SOCK_CLOEXEC));
    if (!accepted.isOpen() && refusal) {
        *refusal = toSocketErrorNumber(errno);
    }
    return accepted;
}

bool ipv6Available()
{
    int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

Readiness waitReadable(const Socket& socket, int timeoutMs, const WakeSignal* wake)
{
    pollfd entries[2] = {{fd(socket), POLLIN, 0}, {wake ? fd(wake->handle()) : -1, POLLIN, 0}};
    for (;;) {
        // A negative timeout becomes -1, poll's wait without limit; after EINTR the wait starts
        // again with the full timeout.
        int result = ::poll(entries, wake ? 2 : 1, timeoutMs < 0 ? -1 : timeoutMs);
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if (result < 0) {
            throwLastSocketError();
        }
        if (result == 0) {
            return Readiness::TimedOut;
        }
        // Hang-up and error count as readable: the receive that follows reports them.
        if (entries[0].revents != 0) {
            // The socket wins when it and the wake signal are both ready, so pending data is
            // reported before a wake.
            return Readiness::Readable;
        }
        return Readiness::Woken;
    }
}

bool waitForWake(const WakeSignal& wake, int timeoutMs)
{
    pollfd entry{fd(wake.handle()), POLLIN, 0};
    int result;
    do {
        // The signal's descriptor stays readable until clear, so a signal raised before the wait
        // returns at once.
        result = ::poll(&entry, 1, timeoutMs);
    } while (result < 0 && errno == EINTR);
    return result > 0;
}

int waitForEither(const WakeSignal& first, const WakeSignal& second, int timeoutMs)
{
    pollfd entries[2] = {{fd(first.handle()), POLLIN, 0}, {fd(second.handle()), POLLIN, 0}};
    int result;
    do {
        result = ::poll(entries, 2, timeoutMs < 0 ? -1 : timeoutMs);
    } while (result < 0 && errno == EINTR);
    if (result <= 0) {
        return 0;
    }
    // Only entries[0] is checked, so first wins a tie.
    return entries[0].revents != 0 ? 1 : 2;
}

std::size_t receiveSome(const Socket& socket, char* buffer, std::size_t size)
{
    for (;;) {
        // A non-negative count ends the loop, 0 included for the peer's end of stream; only EINTR
        // retries.
        ssize_t received = ::recv(fd(socket), buffer, size, 0);
        if (received >= 0) {
            return static_cast<std::size_t>(received);
        }
        if (errno != EINTR) {
            throwLastSocketError();
        }
    }
}

void sendAll(const Socket& socket, std::string_view bytes)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a send to a reset peer into an EPIPE error rather than the SIGPIPE
        // signal; each partial send drops what was taken and sends the rest.
        ssize_t sent = ::send(fd(socket), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwLastSocketError();
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

void connectIPv4Within(Socket& socket, std::uint32_t address, std::uint16_t port, int timeoutMs,
                       const WakeSignal* abandon)
{
    // Non-blocking only for the connect itself, so that the wait for it can also watch the
    // abandon signal; the socket is handed back blocking.
    int flags = ::fcntl(fd(socket), F_GETFL);
    if (flags < 0 || ::fcntl(fd(socket), F_SETFL, flags | O_NONBLOCK) != 0) {
        throwLastSocketError();
    }
    sockaddr_in peer = socketapi::ipv4SocketAddress(address, port);
    int error = 0;
    bool abandoned = false;
    // A non-blocking connect normally reports EINPROGRESS; an immediate success leaves error at 0
    // and skips the wait.
    if (::connect(fd(socket), reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
        error = errno;
    }
    // EINTR is waited for like EINPROGRESS, since the connect goes on in the background either
    // way.
    if (error == EINPROGRESS || error == EINTR) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
        pollfd entries[2] = {{fd(socket), POLLOUT, 0},
                             {abandon ? fd(abandon->handle()) : -1, POLLIN, 0}};
        for (;;) {
            int wait = -1;
            if (timeoutMs >= 0) {
                // Rounding up keeps a remainder such as 0.4 ms from becoming a zero wait: with
                // 5000 ms and an EINTR after 1200.4 ms the next wait is 3800 ms.
                auto left = std::chrono::ceil<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                wait = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
            }
            int result = ::poll(entries, abandon ? 2 : 1, wait);
            if (result < 0 && errno == EINTR) {
                continue;
            }
            if (result < 0) {
                error = errno;
            } else if (result == 0) {
                // A deadline that has passed maps through reasonOf to the time-out number 10060.
                error = ETIMEDOUT;
            } else if (entries[0].revents == 0) {
                // poll reported readiness, but not on the socket, so only the abandon signal
                // fired.
                abandoned = true;
            } else {
                socklen_t length = sizeof error;
                // Once writable, SO_ERROR holds the connect's outcome: 0 on success, or for
                // example ECONNREFUSED.
                if (::getsockopt(fd(socket), SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
                    error = errno;
                }
            }
            break;
        }
    }
    ::fcntl(fd(socket), F_SETFL, flags);
    // The flags are restored before either throw, so the socket is handed back blocking whatever
    // the outcome.
    if (abandoned) {
        throw EAbort("Operation aborted");
    }
    if (error != 0) {
        SystemReason reason = reasonOf(error);
        throwSocketError(reason.number, std::move(reason.text));
    }
}

bool enableLinkKeepAlive(Socket& socket)
{
    auto set = [&socket](int level, int option, int value) {
        return ::setsockopt(fd(socket), level, option, &value, sizeof value) == 0;
    };
    // All are tried: each one the system takes brings the notice nearer.
    bool taken = set(SOL_SOCKET, SO_KEEPALIVE, 1);
    // set runs before && taken, so an earlier refusal never skips the options after it.
    taken = set(IPPROTO_TCP, TCP_KEEPIDLE, settings::linkKeepAliveIdleSeconds) && taken;
    taken = set(IPPROTO_TCP, TCP_KEEPINTVL, settings::linkKeepAliveIntervalSeconds) && taken;
    taken = set(IPPROTO_TCP, TCP_KEEPCNT, settings::linkKeepAliveProbes) && taken;
    taken = set(IPPROTO_TCP, TCP_USER_TIMEOUT, settings::linkUnacknowledgedLimitMs) && taken;
    return taken;
}

std::optional<int> keepAliveIdleSeconds(const Socket& socket)
{
    int on = 0;
    int seconds = 0;
    socklen_t length = sizeof on;
    // Keepalive switched off reads as none even though TCP_KEEPIDLE may still hold a value.
    if (::getsockopt(fd(socket), SOL_SOCKET, SO_KEEPALIVE, &on, &length) != 0 || on == 0) {
        return std::nullopt;
    }
    length = sizeof seconds;
    if (::getsockopt(fd(socket), IPPROTO_TCP, TCP_KEEPIDLE, &seconds, &length) != 0) {
        return std::nullopt;
    }
    return seconds;
}

bool hasHungUp(const Socket& socket)
{
    pollfd entry{fd(socket), POLLIN, 0};
    int result;
    do {
        result = ::poll(&entry, 1, 0);
    } while (result < 0 && errno == EINTR);
    // A reset leaves the socket closed on the system's side: hang-up, with the reset as its
    // pending error. An ended peer stream alone only makes it readable.
    return result > 0 && (entry.revents & (POLLHUP | POLLERR)) != 0;
}

void abortConnection(Socket& socket)
{
    if (!socket.isOpen()) {
        return;
    }
    // Linger on with a zero time makes the close send a reset and drop unsent data.
    linger zero{1, 0};
    ::setsockopt(fd(socket), SOL_SOCKET, SO_LINGER, &zero, sizeof zero);
    // The move-assignment closes without the orderly shutdown of Socket::close.
    socket = Socket();
}

void shutdownSending(Socket& socket)
{
    ::shutdown(fd(socket), SHUT_WR);
}

namespace {

int intOption(const Socket& socket, int option, int& value)
{
    socklen_t length = sizeof value;
    return ::getsockopt(fd(socket), SOL_SOCKET, option, &value, &length);
}

// What a descriptor that is no socket is, for the message that names it.
std::string notASocket(const Socket& socket)
{
    struct stat status
    {
    };
    if (::fstat(fd(socket), &status) != 0) {
        return "not open";
    }
    if (S_ISREG(status.st_mode)) {
        return "not a socket but a file";
    }
    if (S_ISFIFO(status.st_mode)) {
        return "not a socket but a pipe";
    }
    if (S_ISCHR(status.st_mode)) {
        return "not a socket but a character device";
    }
    if (S_ISDIR(status.st_mode)) {
        return "not a socket but a directory";
    }
    return "not a socket";
}

} // namespace

std::optional<std::string> notAListeningTcpSocket(const Socket& socket)
{
    int type = 0;
    if (intOption(socket, SO_TYPE, type) != 0) {
        // ENOTSOCK means an open descriptor of another kind; any other failure, such as EBADF, is
        // reported as not open.
        return errno == ENOTSOCK ? notASocket(socket) : "not open";
    }
    int domain = 0;
    if (intOption(socket, SO_DOMAIN, domain) != 0) {
        return "a socket whose family cannot be read: " + errnoText(errno);
    }
    if (domain != AF_INET && domain != AF_INET6) {
        return domain == AF_UNIX
                   ? "a Unix-domain socket, not a TCP socket"
                   : "a socket of family " + std::to_string(domain) + ", not a TCP socket";
    }
    const std::optional<Endpoint> local = localEndpoint(socket);
    const std::string where = local ? " on " + endpointText(*local) : std::string();
    int protocol = 0;
    // A failed SO_PROTOCOL read leaves 0, which the stream check below accepts like IPPROTO_TCP.
    intOption(socket, SO_PROTOCOL, protocol);
    if (type == SOCK_DGRAM) {
        return (protocol == IPPROTO_UDP ? "a UDP socket" : "a datagram socket") + where +
               ", not a TCP socket";
    }
    if (type != SOCK_STREAM || (protocol != 0 && protocol != IPPROTO_TCP)) {
        return "a socket" + where + " of type " + std::to_string(type) + ", not a TCP socket";
    }
    int listening = 0;
    // A listening socket reads SO_ACCEPTCONN as non-zero; a failed read counts as not listening.
    if (intOption(socket, SO_ACCEPTCONN, listening) != 0 || listening == 0) {
        return "a TCP socket" + where + " that is not listening";
    }
    return std::nullopt;
}

Socket duplicateSocket(const Socket& socket)
{
    // F_DUPFD_CLOEXEC with 0 takes the lowest free descriptor and marks the copy close-on-exec,
    // unlike a plain dup.
    const int copy = ::fcntl(fd(socket), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        throwLastSocketError();
    }
    return Socket(copy);
}

} // namespace gateway
