// A kept file's failed writes are told at once, then once a minute with the count held back;
// the first write that works after a told failure says so with the count lost; a disk that
// fills and frees by turns is still told once a minute.

#include "app/WriteFailures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::chrono_literals;

TEST(WriteFailures, TellsFailuresOnceAMinuteAndTheRecovery)
{
    const app::WriteFailures::Clock::time_point start{};
    const std::string full = "No space left on device";
    const std::string file = "/var/log/keys.jsonl";
    struct Step
    {
        std::chrono::milliseconds at;
        std::string reason; // empty: the write was made
        int count;
        std::string line; // empty: nothing said
    } steps[] = {
        {0ms, "", 1, ""}, // nothing failed: nothing to say
        {1ms, full, 1, "cannot write to the key record " + file + ": " + full},
        {2ms, full, 1, ""},
        {3ms, full, 2, ""},
        {60'001ms, full, 1,
         "cannot write to the key record " + file + ": " + full +
             " (3 more records lost since the last such line)"},
        {60'002ms, full, 1, ""},
        {60'003ms, "", 1, "writing to the key record " + file + " again (6 records lost)"},
        {60'004ms, "", 1, ""}, // said once
        // Full again within the minute: held back, and its end too; the next line counts it.
        {60'005ms, full, 1, ""},
        {60'006ms, "", 1, ""},
        {120'004ms, full, 1,
         "cannot write to the key record " + file + ": " + full +
             " (1 more record lost since the last such line)"},
        {120'005ms, "", 1, "writing to the key record " + file + " again (1 record lost)"},
        // Long after: at once, with nothing held back.
        {300'000ms, "Input/output error", 1,
         "cannot write to the key record " + file + ": Input/output error"},
        {300'001ms, "", 1, "writing to the key record " + file + " again (1 record lost)"},
    };
    std::vector<std::string> said;
    app::WriteFailures failures([&said](const std::string& line) { said.push_back(line); },
                                "key record", "record");
    for (const Step& step : steps) {
        SCOPED_TRACE(step.at.count());
        said.clear();
        failures.tell(file, step.reason, step.count, start + step.at);
        EXPECT_EQ(said, step.line.empty() ? std::vector<std::string>{}
                                          : std::vector<std::string>{step.line});
    }
}
