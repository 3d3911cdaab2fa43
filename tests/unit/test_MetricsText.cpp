/*
 * Checks the Prometheus text format that monitor::metricsText writes from a MetricsSnapshot,
 * filled either directly or from a gateway::RequestMetrics or TimeHistogram after observations.
 * Helpers drop the HELP and TYPE comment lines and look for whole sample lines, so each test
 * checks exact "name{labels} value" text. Between them the tests cover request outcome counters,
 * lock reply codes held to a bounded label set, per-file gauges, cumulative histogram buckets,
 * label value escaping, and process values left out when the system gives none.
 */
#include "gateway/KeyRecord.h"
#include "gateway/RequestMetrics.h"
#include "gateway/base/Histogram.h"
#include "monitor/MetricsText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using gateway::KeyRecord;

namespace {

// The sample lines of the text (no HELP or TYPE), as they are.
std::vector<std::string> samples(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline splits at each \n and gives no empty last line for the trailing newline the text
    // ends with.
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with('#')) {
            lines.push_back(line);
        }
    }
    return lines;
}

bool hasSample(const std::string& text, const std::string& line)
{
    for (const std::string& sample : samples(text)) {
        // Whole-line equality, so a sample whose value only begins like the expected one, such as
        // 20 for 2, does not count.
        if (sample == line) {
            return true;
        }
    }
    return false;
}

KeyRecord ended(KeyRecord::Answer answer, std::string reason = {})
{
    KeyRecord record;
    record.answer = answer;
    record.reason = std::move(reason);
    // The answer time becomes the last-keys-made stamp: 1'796'000'000 s + 250 ms is written as
    // 1796000000.25.
    record.answered = std::chrono::system_clock::time_point(1'796'000'000s + 250ms);
    return record;
}

} // namespace

// Each request counts once, under the answer and reason its key record has, written as exporters
// write label values (words joined with underscores).
TEST(MetricsText, RequestsCountedAsTheirKeyRecordEnds)
{
    gateway::RequestMetrics requests;
    requests.observe(ended(KeyRecord::Answer::Made), 1ms);
    requests.observe(ended(KeyRecord::Answer::Made), 1ms);
    requests.observe(ended(KeyRecord::Answer::NotMade), 1ms);
    requests.observe(ended(KeyRecord::Answer::NotMade, "not sent in time"), 15s);
    requests.observe(ended(KeyRecord::Answer::None, "link down"), 0s);
    requests.observe(ended(KeyRecord::Answer::None, "front desk gone"), 0s);
    // A reason not among the known ones is counted as answer none with an empty reason: it is the
    // 1 in the none, reason="" line below. Seven observations in all give a duration count of 7.
    requests.observe(ended(KeyRecord::Answer::None, "a reason no one foresaw"), 0s);

    monitor::MetricsSnapshot snapshot;
    snapshot.requests = requests.outcomes();
    snapshot.requestTimes = requests.times().counts();
    snapshot.lastKeysMade = requests.lastMade();
    // The first number is exported under reason not_allowed (3), the second under over_limit (4).
    snapshot.refusals = {3, 4};
    const std::string text = monitor::metricsText(snapshot);

    struct Case
    {
        const char* line;
    } cases[] = {
        {R"(velmor_snd_key_requests_total{answer="made",reason=""} 2)"},
        {R"(velmor_snd_key_requests_total{answer="not_made",reason=""} 1)"},
        {R"(velmor_snd_key_requests_total{answer="not_made",reason="not_sent_in_time"} 1)"},
        {R"(velmor_snd_key_requests_total{answer="none",reason="link_down"} 1)"},
        {R"(velmor_snd_key_requests_total{answer="none",reason="front_desk_gone"} 1)"},
        // Every way is there from the start, so that a rate over it is never missing.
        {R"(velmor_snd_key_requests_total{answer="not_made",reason="no_reply_in_time"} 0)"},
        {R"(velmor_snd_key_requests_total{answer="none",reason="request_not_readable"} 0)"},
        {R"(velmor_snd_key_requests_total{answer="none",reason="stopped"} 0)"},
        {R"(velmor_snd_key_requests_total{answer="none",reason=""} 1)"},
        {"velmor_snd_key_request_duration_seconds_count 7"},
        {"velmor_snd_last_keys_made_timestamp_seconds 1796000000.25"},
        {R"(velmor_snd_front_desks_refused_total{reason="not_allowed"} 3)"},
        {R"(velmor_snd_front_desks_refused_total{reason="over_limit"} 4)"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(hasSample(text, c.line)) << c.line << "\nin:\n" << text;
    }
}

// By the code as it came, 001 and 002 there from the start; a code no reader could take as a
// label value, and any beyond the codes kept, under other; one too short under none.
TEST(MetricsText, LockRepliesCountedByTheirResultCode)
{
    gateway::RequestMetrics requests;
    const std::u16string codes[] = {
        u"001", u"003", u"003", u"", u"00", u"0\"1", u"0\\1", u"0\n1", u"\u00e901", u"A 1",
    };
    // "001" once and "003" twice count under their codes; "" and "00" are too short and go to none
    // (2); the quote, backslash, newline and non-ASCII codes go to other (4 so far); "A 1" is kept
    // as it is.
    for (const std::u16string& code : codes) {
        requests.observeReply(code);
    }
    // 001, 002, 003 and A 1 are kept: 12 more fit, the 13th and a second of it are others.
    for (int i = 0; i < 13; ++i) {
        // Builds "1ax" through "1mx". With 001, 002, 003 and A 1 already kept, "1ax" to "1lx" (12
        // codes) fill the set, and "1mx" goes to other.
        requests.observeReply(u"1" + std::u16string(1, static_cast<char16_t>(u'a' + i)) + u"x");
    }
    requests.observeReply(u"1mx");
    // The second "1mx" also goes to other, bringing it to 6, while the second "1lx" counts under
    // its kept label, giving 2.
    requests.observeReply(u"1lx");

    monitor::MetricsSnapshot snapshot;
    snapshot.replyCodes = requests.replyCodes().counts();
    const std::string text = monitor::metricsText(snapshot);
    struct Case
    {
        const char* line;
    } cases[] = {
        {R"(velmor_snd_lock_replies_total{code="001"} 1)"},
        {R"(velmor_snd_lock_replies_total{code="002"} 0)"},
        {R"(velmor_snd_lock_replies_total{code="003"} 2)"},
        {R"(velmor_snd_lock_replies_total{code="A 1"} 1)"},
        {R"(velmor_snd_lock_replies_total{code="1ax"} 1)"},
        {R"(velmor_snd_lock_replies_total{code="1lx"} 2)"},
        {R"(velmor_snd_lock_replies_total{code="other"} 6)"},
        {R"(velmor_snd_lock_replies_total{code="none"} 2)"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(hasSample(text, c.line)) << c.line << "\nin:\n" << text;
    }
    std::size_t kept = 0;
    for (const std::string& sample : samples(text)) {
        kept += sample.starts_with("velmor_snd_lock_replies_total{") ? 1 : 0;
    }
    // mostCodes kept codes plus the other and none series: 16 + 2 here, if mostCodes is 16 as the
    // 4 + 12 above make it.
    EXPECT_EQ(kept, gateway::LockReplyCodes::mostCodes + 2) << text;
    // Once the set is full a new code never becomes a label, not even after it is seen twice.
    EXPECT_EQ(text.find("1mx"), std::string::npos) << text;
}

// Each file the program keeps, and only those.
TEST(MetricsText, FilesKeptByWhetherTheyAreWrittenAndWhatWasLost)
{
    monitor::MetricsSnapshot snapshot;
    // Each entry is name, writable and lines lost, as the expected samples bear out.
    snapshot.files = {{"log_file", true, 0}, {"key_record", false, 3}};
    const std::string text = monitor::metricsText(snapshot);
    for (const char* line : {R"(velmor_snd_file_writable{file="log_file"} 1)",
                             R"(velmor_snd_file_writable{file="key_record"} 0)",
                             R"(velmor_snd_file_lines_lost_total{file="log_file"} 0)",
                             R"(velmor_snd_file_lines_lost_total{file="key_record"} 3)"}) {
        EXPECT_TRUE(hasSample(text, line)) << line << "\nin:\n" << text;
    }
    // An empty snapshot lists no files, so no file series at all is written.
    EXPECT_EQ(monitor::metricsText({}).find("velmor_snd_file_"), std::string::npos);
}

// Buckets are cumulative, each bound its upper end inclusive; +Inf equals the count.
TEST(MetricsText, HistogramBucketsCumulativeToTheCount)
{
    gateway::TimeHistogram times;
    // Microseconds in, seconds out. 100us and 500us fall in le="0.0005" (2, bounds inclusive),
    // 501us raises le="0.001" to 3, 1 s raises le="1" to 4, 14 s and 15 s raise le="15" to 6, and
    // +Inf holds all 8. The sum, 0.0001 + 0.0005 + 0.000501 + 1 + 14 + 15 + 16 + 60, is
    // 106.001101.
    for (const std::chrono::microseconds took : {100us, 500us, 501us, 1'000'000us, 14'000'000us,
                                                 15'000'000us, 16'000'000us, 60'000'000us}) {
        times.observe(took);
    }
    monitor::MetricsSnapshot snapshot;
    snapshot.replyTimes = times.counts();
    const std::string text = monitor::metricsText(snapshot);
    const std::string name = "velmor_snd_lock_reply_duration_seconds";
    struct Case
    {
        std::string line;
    } cases[] = {
        {name + R"(_bucket{le="0.0005"} 2)"}, {name + R"(_bucket{le="0.001"} 3)"},
        {name + R"(_bucket{le="0.5"} 3)"},    {name + R"(_bucket{le="1"} 4)"},
        {name + R"(_bucket{le="10"} 4)"},     {name + R"(_bucket{le="15"} 6)"},
        {name + R"(_bucket{le="+Inf"} 8)"},   {name + "_count 8"},
        {name + "_sum 106.001101"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(hasSample(text, c.line)) << c.line << "\nin:\n" << text;
    }
}

TEST(MetricsText, LabelValuesEscapedAndUnknownProcessValuesLeftOut)
{
    monitor::MetricsSnapshot snapshot;
    snapshot.program = "velmor_sndd";
    snapshot.version = "1.0.0 \"test\" \\ build\n2";
    snapshot.process.residentBytes = 4096;
    const std::string text = monitor::metricsText(snapshot);
    EXPECT_TRUE(hasSample(
        text,
        R"(velmor_snd_build_info{program="velmor_sndd",version="1.0.0 \"test\" \\ build\n2"} 1)"))
        << text;
    EXPECT_TRUE(hasSample(text, "process_resident_memory_bytes 4096")) << text;
    // Where the system does not tell, the series is absent rather than a false 0.
    EXPECT_EQ(text.find("process_open_fds"), std::string::npos) << text;
    EXPECT_EQ(text.find("process_start_time_seconds"), std::string::npos) << text;
    // No keys made yet: the stamp is written as 0 rather than left out, unlike the process values.
    EXPECT_TRUE(hasSample(text, "velmor_snd_last_keys_made_timestamp_seconds 0")) << text;
    EXPECT_TRUE(text.ends_with("\n"));
}
