// Host names checked when read: what a lookup could find, or a dotted IPv4 address.

#include "gateway/base/HostName.h"

#include <gtest/gtest.h>

#include <string>

using gateway::hostNameFault;

namespace {

// n labels of 63 characters and a last one, joined by dots: a name of the length given.
std::string nameOfLength(std::size_t length)
{
    std::string name;
    // The strict < leaves room for a last label of at least one character. For 253 the loop stops
    // at 192 (three 64-character chunks) and appends 61 b's; for 254 it appends 62. Every label
    // stays at 63 or fewer, so the only fault such a name can have is its total length.
    while (name.size() + 64 < length) {
        name += std::string(63, 'a') + ".";
    }
    return name + std::string(length - name.size(), 'b');
}

} // namespace

TEST(HostName, TakesNamesAndIPv4Addresses)
{
    // nameOfLength(253) + "." is 254 characters and still accepted, so the root's trailing dot is
    // not counted toward the 253 limit; "4ever.example" shows a label may start with a digit.
    const std::string good[] = {
        "localhost",
        "locks.example",
        "LOCKS-1.hotel.example",
        "10.1.2.3",
        "127.0.0.1",
        "a",
        "4ever.example",
        "locks.example.", // the root's dot
        std::string(63, 'x') + ".example",
        nameOfLength(253),
        nameOfLength(253) + ".",
    };
    for (const std::string& name : good) {
        SCOPED_TRACE(name);
        // An empty string means no fault; otherwise hostNameFault returns the reason, as the next
        // test shows.
        EXPECT_EQ(hostNameFault(name), "");
    }
}

TEST(HostName, SaysWhatIsWrong)
{
    struct Case
    {
        std::string name;
        std::string fault;
    } cases[] = {
        {"", "the name is empty"},
        {nameOfLength(254), "254 characters (at most 253)"},
        {"locks.example..", "an empty label (two dots, or a dot at the start)"},
        {std::string(64, 'x') + ".example", "a label of 64 characters (at most 63)"},
        {"a..b", "an empty label (two dots, or a dot at the start)"},
        {".example", "an empty label (two dots, or a dot at the start)"},
        {".", "an empty label (two dots, or a dot at the start)"},
        {"-locks.example", "a label begins or ends with a hyphen"},
        {"locks-.example", "a label begins or ends with a hyphen"},
        {"locks_1.example", "only letters, digits, hyphens and dots"},
        {"locks example", "only letters, digits, hyphens and dots"},
        {"127.0.0.2 \"/ALLOW", "only letters, digits, hyphens and dots"},
        {"schlösser.example", "only letters, digits, hyphens and dots"},
        {"::1", "an IPv6 address, where IPv4 is needed"},
        {"2001:db8::7", "an IPv6 address, where IPv4 is needed"},
        {"10.1.2", "numbers alone make no IPv4 address of four numbers from 0 to 255"},
        {"256.1.2.3", "numbers alone make no IPv4 address of four numbers from 0 to 255"},
        {"010.1.2.3", "numbers alone make no IPv4 address of four numbers from 0 to 255"},
        {"10.1.2.3.", "numbers alone make no IPv4 address of four numbers from 0 to 255"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hostNameFault(c.name), c.fault);
    }
}
