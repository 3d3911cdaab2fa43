/*
 * Builds the stop's log lines from the number of requests under way; requests() gives that number
 * with its noun.
 */
#include "gateway/StopReport.h"

namespace gateway {

namespace {

std::string requests(std::size_t count)
{
    // 1 gives "1 request"; 0 and 2 give "0 requests" and "2 requests".
    return std::to_string(count) + (count == 1 ? " request" : " requests");
}

} // namespace

std::string stoppingLine(std::size_t underWay, const std::string& linkName)
{
    if (underWay == 0) {
        return "stopping: listener, then the link to " + linkName;
    }
    return "stopping: finishing " + requests(underWay) + ", then the link to " + linkName;
}

std::string cutShortLine(std::size_t underWay, bool lineOut, CutCause cause, int boundMs)
{
    std::string line = "cut short by ";
    // With Overdue and a boundMs of 5000, two unfinished requests give "cut short by the stop's
    // bound of 5000 ms: 2 requests not finished".
    line += cause == CutCause::SecondStop
                ? std::string("a second stop")
                : "the stop's bound of " + std::to_string(boundMs) + " ms";
    line += ": " + requests(underWay) + " not finished";
    if (lineOut) {
        line += ", one with its line out at the lock system: a key may have been made for it "
                "(its record has line_sent true)";
    }
    return line;
}

} // namespace gateway
