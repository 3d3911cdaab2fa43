#include "app/WriteFailures.h"

#include <utility>

namespace app {

namespace {

constexpr std::chrono::minutes complainEvery{1};

} // namespace

WriteFailures::WriteFailures(Complaint complain, std::string what, std::string unit)
    : m_complain(std::move(complain)), m_what(std::move(what)), m_unit(std::move(unit))
{
}

gateway::LogFileOptions WriteFailures::withTrouble(gateway::LogFileOptions options) const
{
    if (!options.trouble) {
        options.trouble = m_complain;
    }
    return options;
}

void WriteFailures::tell(const std::string& path, const std::string& reason, int count,
                         Clock::time_point now)
{
    std::optional<std::string> line;
    {
        std::lock_guard lock(m_mutex);
        line = reason.empty() ? succeeded(path) : failed(path, reason, count, now);
    }
    // Outside the lock: the complaint may write to a file whose failures this tells.
    if (line) {
        m_complain(*line);
    }
}

std::optional<std::string> WriteFailures::failed(const std::string& path, const std::string& reason,
                                                 int count, Clock::time_point now)
{
    m_writes.failed(static_cast<std::uint64_t>(count));
    m_lost += count;
    if (m_lastComplaint && now - *m_lastComplaint < complainEvery) {
        m_heldBack += count;
        return std::nullopt;
    }
    std::string line = "cannot write to the " + m_what + " " + path + ": " + reason;
    if (m_heldBack > 0) {
        line += " (" + std::to_string(m_heldBack) + " more " + units(m_heldBack) +
                " lost since the last such line)";
    }
    m_heldBack = 0;
    m_lastComplaint = now;
    m_told = true;
    return line;
}

std::optional<std::string> WriteFailures::succeeded(const std::string& path)
{
    if (m_writes.writable()) {
        return std::nullopt;
    }
    m_writes.succeeded();
    const int lost = m_lost;
    m_lost = 0;
    if (!std::exchange(m_told, false)) {
        // Failed and worked again within a minute of the last line: the next failure's line
        // counts what was lost.
        return std::nullopt;
    }
    // Counted in this line, never again in the next failure's.
    m_heldBack = 0;
    return "writing to the " + m_what + " " + path + " again (" + std::to_string(lost) + " " +
           units(lost) + " lost)";
}

std::string WriteFailures::units(int count) const
{
    return count == 1 ? m_unit : m_unit + "s";
}

} // namespace app
