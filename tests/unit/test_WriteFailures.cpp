// A kept file's failed writes are told at once, then once a minute with the count held back;
// the first write that works after a told failure says so with the count lost; a disk that
// fills and frees by turns is still told once a minute. Whoever watches the program reads
// whether the file is written and what was lost, every failure counted.

#include "app/WriteFailures.h"

#include <gtest/gtest.h>

#include <cstdint>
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
        // What a watcher reads after it.
        bool writable;
        std::uint64_t linesLost;
    } steps[] = {
        {0ms, "", 1, "", true, 0}, // nothing failed: nothing to say
        {1ms, full, 1, "cannot write to the key record " + file + ": " + full, false, 1},
        {2ms, full, 1, "", false, 2},
        {3ms, full, 2, "", false, 4},
        {60'001ms, full, 1,
         "cannot write to the key record " + file + ": " + full +
             " (3 more records lost since the last such line)",
         false, 5},
        {60'002ms, full, 1, "", false, 6},
        {60'003ms, "", 1, "writing to the key record " + file + " again (6 records lost)", true, 6},
        {60'004ms, "", 1, "", true, 6}, // said once
        // Full again within the minute: held back, and its end too; the next line counts it.
        // Watched from afar, it is not writable for that while all the same.
        {60'005ms, full, 1, "", false, 7},
        {60'006ms, "", 1, "", true, 7},
        {120'004ms, full, 1,
         "cannot write to the key record " + file + ": " + full +
             " (1 more record lost since the last such line)",
         false, 8},
        {120'005ms, "", 1, "writing to the key record " + file + " again (1 record lost)", true, 8},
        // Long after: at once, with nothing held back.
        {300'000ms, "Input/output error", 1,
         "cannot write to the key record " + file + ": Input/output error", false, 9},
        {300'001ms, "", 1, "writing to the key record " + file + " again (1 record lost)", true, 9},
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
        EXPECT_EQ(failures.writes().writable(), step.writable);
        EXPECT_EQ(failures.writes().linesLost(), step.linesLost);
    }
}
