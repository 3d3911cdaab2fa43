// The key record's line: stamps, JSON text and the record's fields, byte for byte.

#include "gateway/KeyRecord.h"
#include "gateway/LateReplyReport.h"
#include "gateway/base/JsonText.h"
#include "gateway/base/Timestamp.h"

#include <gtest/gtest.h>

using namespace gateway;
using namespace std::chrono_literals;

TEST(Timestamp, IsoWithMillisecondsAndTheOffset)
{
    // Each case is a broken-down local time and the exact stamp it must produce. Milliseconds are
    // padded to three digits (5 gives .005), the year to four (999 gives 0999), and the offset in
    // minutes is written as hours and minutes with its sign: 60 gives +01:00, -570 gives -09:30,
    // 345 gives +05:45.
    struct Case
    {
        // Fields in order: year, month, day, hour, minute, second, milliseconds, offset from UTC
        // in minutes, as the expected stamps bear out.
        LocalTime time;
        const char* stamp;
    } cases[] = {
        {{2026, 12, 10, 19, 45, 2, 123, 60}, "2026-12-10T19:45:02.123+01:00"},
        {{2026, 7, 1, 2, 14, 0, 5, 120}, "2026-07-01T02:14:00.005+02:00"},
        {{2026, 1, 2, 3, 4, 5, 0, 0}, "2026-01-02T03:04:05.000+00:00"},
        {{2026, 3, 8, 23, 59, 59, 999, -300}, "2026-03-08T23:59:59.999-05:00"},
        {{2026, 3, 8, 12, 0, 0, 0, -570}, "2026-03-08T12:00:00.000-09:30"},
        {{2026, 3, 8, 12, 0, 0, 0, 345}, "2026-03-08T12:00:00.000+05:45"},
        {{999, 1, 1, 0, 0, 0, 0, 0}, "0999-01-01T00:00:00.000+00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isoTimestamp(c.time), c.stamp);
    }
}

TEST(JsonText, EscapesWhatWouldBreakTheLineOrTheString)
{
    struct Case
    {
        // A std::string rather than a char pointer, so a case can hold an embedded NUL; the
        // six-byte case is built with an explicit length so it does not end at the \0.
        std::string text;
        const char* json;
    } cases[] = {
        {"", R"("")"},
        {"1110", R"("1110")"},
        {R"(a "quoted" \ back)", R"("a \"quoted\" \\ back")"},
        {"two\r\nlines\ttab", R"("two\r\nlines\ttab")"},
        {std::string("\x02\x03\x04\0\x1f\x7f", 6), R"("\u0002\u0003\u0004\u0000\u001f\u007f")"},
        {"\b\f", R"("\b\f")"},
        {"Zi\xc3\xa9mer \xe2\x82\xac \xf0\x9f\x94\x91",
         "\"Zi\xc3\xa9mer \xe2\x82\xac \xf0\x9f\x94\x91\""},
        {"</script>", R"("</script>")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(jsonString(c.text), c.json);
    }
}

TEST(KeyRecord, OneLineWithEveryKeyNullWhereThereIsNoValue)
{
    KeyRecord made;
    // took becomes "ms" in whole milliseconds: 290ms is written as 290.
    made.took = 290ms;
    made.frontDesk = Endpoint{*parseIpAddress("::ffff:192.0.2.7"), 53114};
    made.request = KeyRequestValues{
        u"1203", u"F\"77", u"1", u"2", u"0", u"2026-12-10 14:00", u"2026-12-11 11:00"};
    made.firstLineDate = u"1211261100";
    made.secondLineDate = u"1211261100";
    made.lineSent = true;
    made.code = u"001";
    made.answer = KeyRecord::Answer::Made;
    // The two stamps go in as ready-made text; keys appear in a fixed order, and the folio's quote
    // is escaped as \".
    EXPECT_EQ(keyRecordJson(made, "2026-12-10T02:14:05.120+01:00", "2026-12-10T02:14:05.410+01:00"),
              R"({"received":"2026-12-10T02:14:05.120+01:00",)"
              R"("answered":"2026-12-10T02:14:05.410+01:00","ms":290,)"
              R"("front_desk":"192.0.2.7","front_desk_port":53114,)"
              R"("room":"1203","folio":"F\"77","key_count":"2","key_type":"0",)"
              R"("valid_from":"2026-12-10 14:00","valid_to":"2026-12-11 11:00",)"
              R"("line_dates":["1211261100","1211261100"],"line_sent":true,"code":"001",)"
              R"("answer":"made","reason":null,"failure":null})");

    // A record with only a front desk and a failure set: took defaults to zero ("ms":0), lineSent
    // to false, and answer to None ("none"), and every request value and the line dates come out
    // as JSON null rather than empty strings.
    KeyRecord unreadable;
    unreadable.frontDesk = Endpoint{*parseIpAddress("2001:db8::7"), 3001};
    unreadable.reason = "request not readable";
    unreadable.failure = "EDOMParseError: Start tag expected, '<' not found";
    // Any text goes in as the stamps; keyRecordJson does not parse them.
    EXPECT_EQ(keyRecordJson(unreadable, "a", "b"),
              R"({"received":"a","answered":"b","ms":0,)"
              R"("front_desk":"2001:db8::7","front_desk_port":3001,)"
              R"("room":null,"folio":null,"key_count":null,"key_type":null,)"
              R"("valid_from":null,"valid_to":null,"line_dates":null,"line_sent":false,)"
              R"("code":null,"answer":"none","reason":"request not readable",)"
              R"("failure":"EDOMParseError: Start tag expected, '<' not found"})");
}

// A late reply's record and line: tied to its request, with its own code, and saying whether
// keys were made against what the front desk was told.
TEST(LateReply, RecordAndLineSayWhatTheLockSystemDidAgainstWhatTheFrontDeskWasTold)
{
    KeyRecord request;
    request.frontDesk = Endpoint{*parseIpAddress("192.0.2.7"), 53114};
    request.request = KeyRequestValues{
        u"1203", u"5001", u"1", u"2", u"0", u"2026-12-10 14:00", u"2026-12-11 11:00"};
    // line_sent true with an empty code and the reason "no reply in time" makes this the record of
    // a request whose line went out and whose reply came after its front desk was answered.
    request.lineSent = true;
    request.code = u"";
    request.reason = "no reply in time";
    // The literal is split after \x02 because a hex escape takes every hex digit that follows it;
    // joined, the 2 after it would become part of the escape.
    const Text made = u"\x02"
                      u"200000001RS001\x03\x04";
    const Text refused = u"\x02"
                         u"200000001RS005\x03\x04";
    struct Case
    {
        KeyRecord::Answer told;
        Text reply;
        const char* code;
        bool keysMade;
        const char16_t* said;
    } cases[] = {
        {KeyRecord::Answer::NotMade, made, "001", true,
         u"code 001, keys made, though its front desk was told none were"},
        {KeyRecord::Answer::None, made, "001", true,
         u"code 001, keys made, though its front desk had no answer"},
        {KeyRecord::Answer::Made, made, "001", true,
         u"code 001, keys made, as its front desk was told"},
        {KeyRecord::Answer::NotMade, refused, "005", false, u"code 005, no keys made"},
        // Cut short: no code can be read, so none is taken as made.
        {KeyRecord::Answer::NotMade,
         u"\x02"
         u"2000",
         "", false, u"no code, no keys made"},
    };
    // A fixed time point, so late->at can be compared exactly with what was passed in.
    const auto at = std::chrono::system_clock::time_point(1765000000s);
    for (const Case& c : cases) {
        request.answer = c.told;
        // The late record keeps the request's values (room 1203 is checked below) and adds a late
        // part holding the time, the code read from the reply and whether keys were made.
        const KeyRecord late = lateReplyRecord(request, c.reply, at);
        ASSERT_TRUE(late.late);
        EXPECT_EQ(late.late->at, at);
        EXPECT_EQ(toUtf8(late.late->code), c.code);
        EXPECT_EQ(late.late->keysMade, c.keysMade);
        EXPECT_EQ(late.request->room, u"1203");
        // The line ends with the reply's raw text appended unchanged after ": ", control
        // characters included.
        EXPECT_EQ(lateReplyLine(late, "2026-12-10T02:14:05.120+01:00"),
                  u"Late reply from the lock system for room 1203, folio 5001, received "
                  u"2026-12-10T02:14:05.120+01:00: " +
                      Text(c.said) + u": " + c.reply);
    }

    request.answer = KeyRecord::Answer::NotMade;
    EXPECT_EQ(lateReplyJson(lateReplyRecord(request, made, at), "2026-12-10T02:14:21.900+01:00",
                            "2026-12-10T02:14:05.120+01:00", "2026-12-10T02:14:20.130+01:00"),
              R"({"late_reply":"2026-12-10T02:14:21.900+01:00",)"
              R"("received":"2026-12-10T02:14:05.120+01:00",)"
              R"("front_desk":"192.0.2.7","front_desk_port":53114,)"
              R"("room":"1203","folio":"5001","key_count":"2","key_type":"0",)"
              R"("answered":"2026-12-10T02:14:20.130+01:00","answer":"not made",)"
              R"("code":"001","keys_made":true,"reply":"\u0002200000001RS001\u0003\u0004"})");
}
