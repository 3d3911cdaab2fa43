/*
 * Counts reply codes into a fixed array of slots that only grows. A code already held is found and
 * counted with no lock. A new one takes m_adding, is looked for again and, while room is left,
 * gets the next slot. m_used publishes that slot with a release store, which the readers' acquire
 * loads pair with.
 */
#include "gateway/LockReplyCodes.h"

#include <algorithm>

namespace gateway {

namespace {

// Printable ASCII, but for the quote and the backslash: what any reader of the codes (a label
// value in a scrape) takes as it is.
bool plainCharacter(char16_t c)
{
    return c >= 0x20 && c <= 0x7E && c != u'"' && c != u'\\';
}

} // namespace

LockReplyCodes::LockReplyCodes()
{
    add({'0', '0', '1'});
    add({'0', '0', '2'});
}

void LockReplyCodes::count(TextView code)
{
    // A code too short to be whole, such as "01", is counted under none; "0012", or one holding a
    // quote, goes to other below.
    if (code.size() < codeLength) {
        m_none.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (code.size() > codeLength || !std::all_of(code.begin(), code.end(), plainCharacter)) {
        m_other.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // Every character passed plainCharacter, so each is at most 0x7E and fits a char unchanged.
    Code narrow{};
    std::transform(code.begin(), code.end(), narrow.begin(),
                   [](char16_t c) { return static_cast<char>(c); });
    if (Slot* slot = find(narrow, m_used.load(std::memory_order_acquire))) {
        slot->count.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    std::lock_guard lock(m_adding);
    // Another thread may have added it meanwhile.
    const std::size_t used = m_used.load(std::memory_order_relaxed);
    if (Slot* slot = find(narrow, used)) {
        slot->count.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // Every slot is taken, so a new code is counted with other rather than kept.
    if (used == mostCodes) {
        m_other.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // The count is set before add publishes the slot, so a reader that sees the new m_used also
    // sees this first reply counted.
    m_slots[used].count.store(1, std::memory_order_relaxed);
    add(narrow);
}

LockReplyCodes::Slot* LockReplyCodes::find(const Code& code, std::size_t used)
{
    const auto end = m_slots.begin() + static_cast<std::ptrdiff_t>(used);
    const auto slot =
        std::find_if(m_slots.begin(), end, [&code](const Slot& s) { return s.code == code; });
    return slot == end ? nullptr : &*slot;
}

void LockReplyCodes::add(const Code& code)
{
    const std::size_t used = m_used.load(std::memory_order_relaxed);
    m_slots[used].code = code;
    m_used.store(used + 1, std::memory_order_release);
}

std::vector<ReplyCodeCount> LockReplyCodes::counts() const
{
    const std::size_t used = m_used.load(std::memory_order_acquire);
    std::vector<ReplyCodeCount> counts;
    // Room for the kept codes plus the other and none entries pushed after them.
    counts.reserve(used + 2);
    for (std::size_t i = 0; i < used; ++i) {
        counts.push_back({std::string(m_slots[i].code.begin(), m_slots[i].code.end()),
                          m_slots[i].count.load(std::memory_order_relaxed)});
    }
    counts.push_back({otherReplyCodes, m_other.load(std::memory_order_relaxed)});
    counts.push_back({noReplyCode, m_none.load(std::memory_order_relaxed)});
    return counts;
}

} // namespace gateway
