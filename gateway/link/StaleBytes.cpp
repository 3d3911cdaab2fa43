#include "gateway/link/StaleBytes.h"

#include "gateway/base/LineEncoding.h"

namespace gateway {

namespace {

// A discarded burst is logged with this many of its bytes at most: a flood must not become a
// log line of megabytes.
constexpr std::size_t discardedShown = 256;

const Text staleDataPrefix = u"Discarded stale data from the lock system: ";

Text asText(std::size_t number)
{
    const std::string digits = std::to_string(number);
    return Text(digits.begin(), digits.end());
}

} // namespace

void StaleBytes::discard(std::string_view bytes, LinkClock::time_point arrivedAt)
{
    if (bytes.empty()) {
        return;
    }
    m_lastAt = arrivedAt;
    m_tally.staleBytes.fetch_add(bytes.size(), std::memory_order_relaxed);
    if (m_head.size() < discardedShown) {
        m_head += bytes.substr(0, discardedShown - m_head.size());
    }
    m_count += bytes.size();
}

void StaleBytes::report()
{
    if (m_count == 0) {
        return;
    }
    Text line = staleDataPrefix + decodeBytes(m_head);
    if (m_count > m_head.size()) {
        line += u" ... (" + asText(m_count) + u" bytes in all)";
    }
    m_log.line(line);
    m_count = 0;
    m_head.clear();
}

void StaleBytes::forget()
{
    m_count = 0;
    m_head.clear();
}

} // namespace gateway
