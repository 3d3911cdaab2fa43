#pragma once

#include "gateway/base/Text.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace gateway {

// How many replies came with one result code.
struct ReplyCodeCount
{
    // The code ("001"), or otherReplyCodes or noReplyCode.
    std::string code;
    std::uint64_t count = 0;
};

// Replies whose code is not counted on its own: beyond the codes kept, or not printable text.
inline constexpr const char* otherReplyCodes = "other";
// Replies too short to hold a whole code.
inline constexpr const char* noReplyCode = "none";

// The lock system's replies by result code, counted by the connection threads and read by
// whoever watches the program. 001 and 002 are there from the start, any other code from when it
// first comes, up to mostCodes codes in all: a lock system that sends noise can neither grow the
// counts without bound nor put characters in them that a reader of the codes cannot take.
class LockReplyCodes
{
public:
    static constexpr std::size_t mostCodes = 16;

    LockReplyCodes();
    LockReplyCodes(const LockReplyCodes&) = delete;
    LockReplyCodes& operator=(const LockReplyCodes&) = delete;

    // A reply with the code resultCode() gives. A code counted before costs one atomic
    // increment and no lock; only the first of a new code takes one.
    void count(TextView code);
    // Every code kept, in the order they first came (001 and 002 first), then otherReplyCodes,
    // then noReplyCode; each there from the start.
    std::vector<ReplyCodeCount> counts() const;

private:
    static constexpr std::size_t codeLength = 3;
    using Code = std::array<char, codeLength>;
    struct Slot
    {
        Code code{};
        std::atomic<std::uint64_t> count{0};
    };

    // The slot of the code among the first used ones; none when it is not among them.
    Slot* find(const Code& code, std::size_t used);
    void add(const Code& code);

    std::array<Slot, mostCodes> m_slots;
    // The slots below it hold their code: written before it grew, never changed after.
    std::atomic<std::size_t> m_used{0};
    // Held only while a new code is added.
    std::mutex m_adding;
    std::atomic<std::uint64_t> m_other{0};
    std::atomic<std::uint64_t> m_none{0};
};

} // namespace gateway
