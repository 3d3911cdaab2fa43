#pragma once

#include "gateway/FileWrites.h"
#include "gateway/platform/LogFile.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace app {

// What a kept file says when it fails: a write that could not be made never holds up its
// caller, and is told at most once a minute with the count lost meanwhile; the first write that
// works after a failure that was told says so, with the count lost since the failure began. A
// rollover that fails is told the same way, unless the file's options name their own.
class WriteFailures
{
public:
    using Complaint = std::function<void(const std::string& line)>;
    using Clock = std::chrono::steady_clock;

    // what: the file as a line names it ("key record"); unit: what a failed write loses, one of
    // them ("record").
    WriteFailures(Complaint complain, std::string what, std::string unit);

    // The options with the complaint for their rollover troubles, where they have none.
    gateway::LogFileOptions withTrouble(gateway::LogFileOptions options) const;

    // From any thread, after a write of count units; reason empty: the write was made.
    void tell(const std::string& path, const std::string& reason, int count = 1)
    {
        // The common case, a write made while nothing failed, costs one load.
        if (reason.empty() && m_writes.writable()) {
            return;
        }
        tell(path, reason, count, Clock::now());
    }
    // As above, at the moment given.
    void tell(const std::string& path, const std::string& reason, int count, Clock::time_point now);

    // Whether the file is written now, and what was lost, for whoever watches the program (and
    // for the write that works, which looks no further while it is): every failed write counts,
    // those held back from the lines too.
    const gateway::FileWrites& writes() const { return m_writes; }

private:
    // The line a write of count units makes to say, if any; under the lock.
    std::optional<std::string> failed(const std::string& path, const std::string& reason, int count,
                                      Clock::time_point now);
    std::optional<std::string> succeeded(const std::string& path);
    // "record" for one, "records" for any other count.
    std::string units(int count) const;

    const Complaint m_complain;
    const std::string m_what;
    const std::string m_unit;
    std::mutex m_mutex;
    gateway::FileWrites m_writes;
    // Since the failure began.
    int m_lost = 0;
    // Since the last line that told a failure, and not in it.
    int m_heldBack = 0;
    // Whether the failure under way was told, and so is its end.
    bool m_told = false;
    // Kept across a recovery, so a disk that fills and frees by turns is told once a minute.
    std::optional<Clock::time_point> m_lastComplaint;
};

} // namespace app
