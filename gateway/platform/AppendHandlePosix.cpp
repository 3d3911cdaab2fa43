#include "gateway/platform/AppendHandle.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gateway {

namespace {

// A write that stopped part-way (a disk that filled up) is taken back, so the file holds whole
// lines only and the next one is not glued to a torn one. Appends are made under the file's
// lock, so the last done bytes are this write's. What is said beyond the failure, if anything.
std::string dropPart(int fd, std::size_t done)
{
    if (done == 0) {
        return {};
    }
    struct stat status
    {
    };
    if (::fstat(fd, &status) != 0) {
        return "; part of it is left in the file (" + std::string(std::strerror(errno)) + ")";
    }
    // Shorter than that: cut from outside meanwhile, nothing of this write is left.
    if (static_cast<std::size_t>(status.st_size) >= done &&
        ::ftruncate(fd, status.st_size - static_cast<off_t>(done)) != 0) {
        return "; part of it is left in the file (" + std::string(std::strerror(errno)) + ")";
    }
    return {};
}

} // namespace

AppendHandle AppendHandle::open(const std::string& path, std::string& reason)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
    if (fd < 0) {
        reason = std::strerror(errno);
        return {};
    }
    return AppendHandle(fd);
}

void AppendHandle::close()
{
    if (isOpen()) {
        ::close(static_cast<int>(m_native));
        m_native = closed;
    }
}

std::string AppendHandle::write(std::string_view bytes)
{
    const int fd = static_cast<int>(m_native);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            const std::string reason =
                written < 0 ? std::strerror(errno) : "nothing could be written";
            return reason + dropPart(fd, done);
        }
        done += static_cast<std::size_t>(written);
    }
    return {};
}

} // namespace gateway
