/*
 * Checks a host option's text in steps, and the first fault found ends the check: empty text,
 * IPv6, text of numbers and dots alone, overall length, then each dot-separated label through
 * labelFault.
 */
#include "gateway/base/HostName.h"

#include "gateway/base/IpAddress.h"

#include <algorithm>

namespace gateway {

namespace {

constexpr std::size_t longestName = 253;
constexpr std::size_t longestLabel = 63;

bool isLetterOrDigit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Why one label is no host name label, or empty when it is one; the checks run in this order, so
// "-a_" reports its characters, not its hyphen.
std::string labelFault(std::string_view label)
{
    if (label.empty()) {
        return "an empty label (two dots, or a dot at the start)";
    }
    if (label.size() > longestLabel) {
        return "a label of " + std::to_string(label.size()) + " characters (at most " +
               std::to_string(longestLabel) + ")";
    }
    if (!std::all_of(label.begin(), label.end(),
                     [](char c) { return isLetterOrDigit(c) || c == '-'; })) {
        return "only letters, digits, hyphens and dots";
    }
    if (label.front() == '-' || label.back() == '-') {
        return "a label begins or ends with a hyphen";
    }
    return {};
}

} // namespace

std::string hostNameFault(std::string_view text)
{
    if (text.empty()) {
        return "the name is empty";
    }
    if (const auto address = parseIpAddress(text); address && address->family == Family::IPv6) {
        return "an IPv6 address, where IPv4 is needed";
    }
    // One trailing dot is left out of the counted name, so "host.lan." is checked as "host.lan".
    const std::string_view name = text.back() == '.' ? text.substr(0, text.size() - 1) : text;
    if (!name.empty() && std::all_of(name.begin(), name.end(),
                                     [](char c) { return c == '.' || (c >= '0' && c <= '9'); })) {
        // Accepted only when no trailing dot was dropped and parseIpAddress takes it, so
        // "10.1.2.3." is refused. Text of "." leaves an empty name, skips this test and ends at
        // the empty-label fault.
        return text == name && parseIpAddress(name) ? std::string()
                                                    : "numbers alone make no IPv4 address of "
                                                      "four numbers from 0 to 255";
    }
    if (name.size() > longestName) {
        return std::to_string(name.size()) + " characters (at most " + std::to_string(longestName) +
               ")";
    }
    std::string_view rest = name;
    for (;;) {
        const std::size_t dot = rest.find('.');
        // substr with npos takes the whole rest, so the last label is checked before the loop
        // returns.
        const std::string fault = labelFault(rest.substr(0, dot));
        if (!fault.empty()) {
            return fault;
        }
        if (dot == std::string_view::npos) {
            return {};
        }
        rest.remove_prefix(dot + 1);
    }
}

} // namespace gateway
