// What a stop says of the requests under way: finished, or cut short and whether keys may have
// been made for one without its front desk being told.

#include "gateway/StopReport.h"

#include <gtest/gtest.h>

using namespace gateway;

TEST(StopReport, StoppingLineNamesTheRequestsItFinishes)
{
    const struct
    {
        std::size_t underWay;
        const char* line;
    } cases[] = {
        // The line an administrator knows from every quiet stop.
        {0, "stopping: listener, then the link to 10.1.2.3:8264"},
        {1, "stopping: finishing 1 request, then the link to 10.1.2.3:8264"},
        {2, "stopping: finishing 2 requests, then the link to 10.1.2.3:8264"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stoppingLine(c.underWay, "10.1.2.3:8264"), c.line) << c.underWay;
    }
}

TEST(StopReport, CutShortLineSaysWhenAKeyMayHaveBeenMade)
{
    const struct
    {
        std::size_t underWay;
        bool lineOut;
        CutCause cause;
        const char* line;
    } cases[] = {
        // Requests waiting their turn were never sent: no key can have been made for them.
        {2, false, CutCause::SecondStop, "cut short by a second stop: 2 requests not finished"},
        {1, true, CutCause::SecondStop,
         "cut short by a second stop: 1 request not finished, one with its line out at the lock "
         "system: a key may have been made for it (its record has line_sent true)"},
        {3, true, CutCause::Overdue,
         "cut short by the stop's bound of 33000 ms: 3 requests not finished, one with its line "
         "out at the lock system: a key may have been made for it (its record has line_sent "
         "true)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cutShortLine(c.underWay, c.lineOut, c.cause, 33000), c.line);
    }
}
