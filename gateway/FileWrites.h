#pragma once

#include <atomic>
#include <cstdint>

namespace gateway {

// Whether a file the program keeps is being written, and the lines lost to writes that failed:
// told by whoever writes it, read by whoever watches the program.
class FileWrites
{
public:
    // A write of lines failed: they are lost, and the file is not writable until a write works.
    void failed(std::uint64_t lines)
    {
        m_linesLost.fetch_add(lines, std::memory_order_relaxed);
        m_writable.store(false, std::memory_order_release);
    }
    void succeeded() { m_writable.store(true, std::memory_order_release); }

    // True until a write fails, and again from the next write that works.
    bool writable() const { return m_writable.load(std::memory_order_acquire); }
    std::uint64_t linesLost() const { return m_linesLost.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> m_writable{true};
    std::atomic<std::uint64_t> m_linesLost{0};
};

} // namespace gateway
