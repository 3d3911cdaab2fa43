#pragma once

#include <cstddef>
#include <string>

namespace gateway {

// What a stop says of the requests it finds under way: it finishes them, unless a second stop
// or its bound cuts them short.

// "stopping: finishing 2 requests, then the link to 10.1.2.3:8264"; with none under way, the
// listener then the link.
std::string stoppingLine(std::size_t underWay, const std::string& linkName);

enum class CutCause
{
    // A second stop came while the first one waited.
    SecondStop,
    // The requests took longer than the rules let any take (boundMs).
    Overdue,
};

// The line for requests a stop cut short: how many, and whether one had its line out at the
// lock system, as its keys may have been made without anyone being told.
std::string cutShortLine(std::size_t underWay, bool lineOut, CutCause cause, int boundMs);

} // namespace gateway
