// A key request end to end through the listener, the handler and the link, against an
// in-process lock server.

#include "gateway/Gateway.h"
#include "gateway/base/Errors.h"
#include "support/FakeLockServer.h"
#include "support/GatewayFixture.h"
#include "support/KeyRequests.h"
#include "support/LogRecorder.h"
#include "support/TestClient.h"
#include "support/TestProcessFacts.h"
#include "support/WineDifferences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <thread>

using namespace gateway;
using namespace std::chrono_literals;

namespace {

class KeyRequestRun : public ::testing::Test, protected GatewayFixture
{
};

} // namespace

TEST_F(KeyRequestRun, SuccessWritesLineAnswerAndFourLogLines)
{
    ASSERT_TRUE(startGateway());
    TestClient requester = client();
    requester.send(exampleRequest);
    EXPECT_EQ(requester.readLine(), successAnswer);
    // The answer can reach the client before the run's log is complete, so the test waits for all
    // four lines before reading them; otherwise the size check below could see a partial log.
    ASSERT_TRUE(log.waitForCount(4));

    ASSERT_EQ(server.lines().size(), 1u);
    EXPECT_EQ(server.lines()[0], exampleLine);
    // A successful run logs four lines in order: the request as received, the lock system's raw
    // reply, the three-character code taken from it, and the summary line.
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], fromUtf8(exampleRequest));
    EXPECT_EQ(lines[1], fromUtf8(FakeLockServer::replyWithCode("001")));
    EXPECT_EQ(lines[2], u"001");
    EXPECT_EQ(lines[3], exampleSummary);
    // The handler keeps the text of the latest request it read, which here is the one request
    // sent.
    EXPECT_EQ(gateway->handler().latestRequestText(), fromUtf8(exampleRequest));
}

TEST_F(KeyRequestRun, ResultCodeDecidesTheAnswer)
{
    // Each case pairs the raw text the fake lock server sends back with the exact line the client
    // must receive.
    struct Case
    {
        std::string reply;
        std::string answer;
    } cases[] = {
        {FakeLockServer::replyWithCode("002"), successAnswer},
        {FakeLockServer::replyWithCode("003"), failureAnswer("003")},
        {"short reply", failureAnswer("")},      // 11 characters: no code at all
        {"0123456789ab00", failureAnswer("00")}, // 14 characters: shortened code
        {"0123456789ab\"&<", failureAnswer("&quot;&amp;&lt;")},
    };
    // One connection serves every case in turn, so each answer must come back before the next
    // request goes out.
    ASSERT_TRUE(startGateway());
    TestClient requester = client();
    // The code is read from characters 12 to 14 of the reply, counting from zero. The 14-character
    // reply yields only "00", and the 11-character reply yields nothing. Characters that are
    // special in XML come back escaped inside the failure answer.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        // Here the responder holds c by reference, unlike the copy taken in the next test; each
        // case in this loop gets its reply before the loop moves on.
        server.setResponder([&](const std::string&) { return std::optional(c.reply); });
        requester.send(exampleRequest);
        EXPECT_EQ(requester.readLine(), c.answer);
    }
}

// What the lock system replied, as a watcher reads it: each reply that came whole within its
// wait under its code (001 and 002 there from the start); one whose wait ended first has none.
TEST_F(KeyRequestRun, WholeRepliesCountedByTheirResultCode)
{
    // Each case gives the fake server's reply, or none at all, together with the answer the client
    // must then read.
    struct Case
    {
        std::optional<std::string> reply; // none: no reply at all
        std::string answer;
    } cases[] = {
        {FakeLockServer::replyWithCode("001"), successAnswer},
        {FakeLockServer::replyWithCode("003"), failureAnswer("003")},
        {FakeLockServer::replyWithCode("003"), failureAnswer("003")},
        {"short reply", failureAnswer("")},
        {"0123456789ab\"&<", failureAnswer("&quot;&amp;&lt;")},
        // Last: the link is out of step after it.
        {std::nullopt, failureAnswer("")},
    };
    // The one-second wait bounds how long the final case, which gets no reply, takes to fail.
    ASSERT_TRUE(startGateway({.replyWaitMs = 1000}));
    TestClient requester = client();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.value_or("(none)"));
        // A copy: the server's thread may still ask it after the case has gone.
        server.setResponder([reply = c.reply](const std::string&) { return reply; });
        requester.send(exampleRequest);
        EXPECT_EQ(requester.readLine(), c.answer);
    }
    // Copying the counts into a map makes the check independent of the order counts() returns them
    // in. Map equality also needs every bucket present, so zero entries such as 002 must be
    // listed.
    std::map<std::string, std::uint64_t> counted;
    for (const ReplyCodeCount& code : gateway->handler().metrics().replyCodes().counts()) {
        counted[code.code] = code.count;
    }
    EXPECT_EQ(counted, (std::map<std::string, std::uint64_t>{
                           {"001", 1}, {"002", 0}, {"003", 2}, {"other", 1}, {"none", 1}}));
}

TEST_F(KeyRequestRun, NoReplyInTimeGivesEmptyLinesAndFailureAnswer)
{
    // With no reply ever sent, each run ends only when the gateway's 200 ms reply wait runs out.
    server.setResponder([](const std::string&) { return std::nullopt; });
    ASSERT_TRUE(startGateway({.replyWaitMs = 200}));
    TestClient requester = client();
    requester.send(exampleRequest);
    EXPECT_EQ(requester.readLine(), failureAnswer(""));
    ASSERT_TRUE(log.waitForCount(4));
    auto lines = log.lines();
    // A run with no reply still logs four lines, but the reply line and the code line are empty.
    EXPECT_EQ(lines[1], u"");
    EXPECT_EQ(lines[2], u"");
    EXPECT_EQ(lines[3], exampleSummary);
}

TEST_F(KeyRequestRun, FailedRunsSendNothingAndCloseWithoutAnswer)
{
    // Each case is a request the gateway must reject before anything is sent to the lock system.
    struct Case
    {
        const char* what;
        std::string request;
    } cases[] = {
        {"not XML", "hello"},
        {"two requests taken together", exampleRequest + exampleRequest},
        {"another document element", "<KeyRequest room=\"1110\"/>"},
        {"unreadable from date-time",
         R"(<keyrequest room="1110" from-date-time="none" to-date-time="2020-07-16 14:00"/>)"},
        {"no room", R"(<keyrequest from-date-time="2020-07-16" to-date-time="2020-07-16"/>)"},
        {"values as child elements", "<keyrequest><room>1110</room></keyrequest>"},
        {"a folio holding CR LF, which would make two command lines",
         R"(<keyrequest room="1110" folio="1&#13;&#10;XXXXXXXXXXXXXXXXXXXX1003" )"
         R"(from-date-time="2020-07-16" to-date-time="2020-07-16"/>)"},
        {"a room holding a tab",
         R"(<keyrequest room="&#9;1110" from-date-time="2020-07-16" to-date-time="2020-07-16"/>)"},
        {"a key count holding DEL", R"(<keyrequest room="1110" key-count="1&#127;" )"
                                    R"(from-date-time="2020-07-16" to-date-time="2020-07-16"/>)"},
    };
    ASSERT_TRUE(startGateway());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The log size is noted before each case, so the wait below looks for exactly one new
        // line, the request itself.
        std::size_t before = log.lines().size();
        // A fresh client per case, because each rejected connection is closed by the gateway.
        TestClient requester = client();
        requester.send(c.request);
        EXPECT_TRUE(requester.closedWithoutAnswer());
        ASSERT_TRUE(log.waitForCount(before + 1));
        EXPECT_EQ(log.lines().back(), fromUtf8(c.request)) << "only the request is logged";
    }
    // No rejected case may put a line on the lock link, whatever its cause.
    EXPECT_TRUE(server.lines().empty());
}

TEST_F(KeyRequestRun, RequestWrittenInPiecesIsGathered)
{
    struct Case
    {
        const char* what;
        // Cuts are absolute offsets into exampleRequest. For {20, 120}, the pieces are [0, 20),
        // [20, 120) and [120, end).
        std::vector<std::size_t> cuts;
        std::chrono::milliseconds pause;
    } cases[] = {
        {"inside the declaration", {10}, 0ms},
        {"inside an attribute value", {exampleRequest.find("1110") + 2}, 50ms},
        {"before the closing />", {exampleRequest.size() - 2}, 30ms},
        {"in three pieces", {20, 120}, 40ms},
    };
    ASSERT_TRUE(startGateway());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t logged = log.lines().size();
        TestClient requester = client();
        std::size_t from = 0;
        for (std::size_t cut : c.cuts) {
            requester.send(exampleRequest.substr(from, cut - from));
            // The front desk writing its request in pieces, a pause apart.
            std::this_thread::sleep_for(c.pause);
            // The next piece starts where this one ended, so the pieces join back into the whole
            // request with no gap or overlap.
            from = cut;
        }
        requester.send(exampleRequest.substr(from));
        EXPECT_EQ(requester.readLine(), successAnswer);
        // Four new log lines per run. The first of them must be the whole request, which shows the
        // pieces were gathered into one before parsing.
        ASSERT_TRUE(log.waitForCount(logged + 4));
        EXPECT_EQ(log.lines()[logged], fromUtf8(exampleRequest));
        // The line sent to the lock server is the same as when the request arrives in one piece.
        EXPECT_EQ(server.lines().back(), exampleLine);
    }
}

TEST_F(KeyRequestRun, RequestWhoseRestNeverComesIsReadAfterTheGatherWait)
{
    ASSERT_TRUE(startGateway());
    TestClient requester = client();
    // Only the first 60 characters are sent. The rest never comes, so the gateway reads what it
    // has once its gather wait ends.
    const std::string part = exampleRequest.substr(0, 60);
    requester.send(part);
    EXPECT_TRUE(requester.closedWithoutAnswer());
    // The partial request is the only log line, and it fails before reaching the lock link.
    EXPECT_EQ(log.lines(), std::vector<Text>{fromUtf8(part)});
    EXPECT_TRUE(server.lines().empty());
}

TEST_F(KeyRequestRun, QueuedRequestWithoutATurnInTimeIsAnsweredFailureAndNeverSent)
{
    // The first line gets no reply: the link then waits out a late reply, longer than the
    // second request may wait.
    server.setResponder([](const std::string&) { return std::nullopt; });
    ASSERT_TRUE(startGateway({.replyWaitMs = 1000}));
    TestClient first = client();
    first.send(exampleRequest);
    // The first line has reached the server, so the first request holds the link before the second
    // one arrives.
    ASSERT_TRUE(server.waitForLines(1));
    TestClient second = client();
    second.send(requestForRoom("2500"));
    // The second request never gets the link within its wait, and is told that no key was made
    // with an empty code.
    EXPECT_EQ(second.readLine(), failureAnswer(""));
    EXPECT_EQ(first.readLine(), failureAnswer(""));
    // The message must appear exactly once. The 1000 ms it states is the same figure as the
    // replyWaitMs given above.
    ASSERT_TRUE(log.waitUntil([](const std::vector<Text>& lines) {
        return std::count(lines.begin(), lines.end(),
                          u"Not sent to the lock system: the link was not free within 1000 ms; "
                          u"answered that no key was made") == 1;
    }));
    // Only the first request's line ever reached the lock server.
    EXPECT_EQ(server.lines().size(), 1u);

    // On record: the second was never sent and no code decided it; the first went out and its
    // reply never came, which is no refusal.
    ASSERT_TRUE(records.waitForCount(2));
    // recordFor picks the kept record by its room, so the order in which the two records were
    // written does not matter here.
    const KeyRecord notSent = recordFor(u"2500");
    EXPECT_FALSE(notSent.lineSent);
    // code is optional. A request never sent has no code at all, whereas one sent without a reply
    // has an empty code, as checked below.
    EXPECT_FALSE(notSent.code);
    EXPECT_EQ(notSent.answer, KeyRecord::Answer::NotMade);
    EXPECT_EQ(notSent.reason, "not sent in time");
    // The unsent request is recorded as taking at least the full second it waited for the link.
    EXPECT_GE(notSent.took, 1000ms);
    const KeyRecord timedOut = recordFor(u"1110");
    EXPECT_TRUE(timedOut.lineSent);
    EXPECT_EQ(timedOut.code, u"");
    EXPECT_EQ(timedOut.answer, KeyRecord::Answer::NotMade);
    EXPECT_EQ(timedOut.reason, "no reply in time");
}

TEST_F(KeyRequestRun, QueuedRequestWhoseClientResetIsNeverSent)
{
    // Under Wine the reset is not seen by the gateway, so the test cannot run there.
    if (runningUnderWine()) {
        GTEST_SKIP() << resetUnseenUnderWine;
    }
    // The reply comes 300 ms after the line arrives, which keeps the link busy long enough for the
    // second request to queue behind it.
    server.setResponder(server.inPieces([](const std::string&) {
        return std::vector<FakeLockServer::Piece>{{300ms, FakeLockServer::replyWithCode("001")}};
    }));
    ASSERT_TRUE(startGateway());
    TestClient first = client();
    first.send(exampleRequest);
    ASSERT_TRUE(server.waitForLines(1));
    {
        TestClient gone = client();
        gone.send(requestForRoom("2500"));
        // Taken, and so waiting for the link, once it is logged.
        ASSERT_TRUE(log.waitForCount(2));
        // The queued client resets its connection while its request is still waiting for the link.
        gone.reset();
    }
    // The reset of the queued client does not disturb the request already on the link.
    EXPECT_EQ(first.readLine(), successAnswer);
    ASSERT_TRUE(log.waitUntil([](const std::vector<Text>& lines) {
        return std::count(lines.begin(), lines.end(),
                          u"Not sent to the lock system: the requesting client has reset its "
                          u"connection") == 1;
    }));
    // A later request is still served, showing the gateway kept working after the reset.
    TestClient next = client();
    next.send(requestForRoom("3500"));
    EXPECT_EQ(next.readLine(), successAnswer);
    // Two lines in all, the first and the next, so the reset request's line was never written.
    ASSERT_EQ(server.lines().size(), 2u);
    // The room field begins at character 20 of the command line sent to the lock system.
    EXPECT_EQ(server.lines()[1].substr(20, 4), "3500");
}

TEST_F(KeyRequestRun, SecondRequestOnOneConnectionAndHalfClose)
{
    ASSERT_TRUE(startGateway());
    TestClient requester = client();
    requester.send(exampleRequest);
    EXPECT_EQ(requester.readLine(), successAnswer);
    requester.send(requestForRoom("2500"));
    // Half-closing the sending side must not stop the gateway from answering the second request
    // already sent.
    requester.shutdownSending();
    EXPECT_EQ(requester.readLine(), successAnswer);
    // After the last answer the gateway closes the connection, having read the client's end of
    // stream.
    EXPECT_TRUE(requester.closedWithoutAnswer());
    ASSERT_EQ(server.lines().size(), 2u);
    // The room starts at character 20, padded with spaces, and is followed by the rest of the
    // line's fixed fields.
    EXPECT_EQ(server.lines()[1].substr(20, 18), "2500           117");
}

// Both links keep a late reply on record: one connected once reads it before its next line;
// one renewed after the time-out reads it on the old connection, set aside, while the new one
// serves the next request.
class LateReplyOnRecord : public ::testing::TestWithParam<bool>, protected GatewayFixture
{
};

TEST_P(LateReplyOnRecord, AfterTheRequestsOwnRecordAndTheNextRequestGetsItsOwnCode)
{
    // True runs the link set to renew itself when out of step; false runs it connected once.
    const bool renewed = GetParam();
    server.setResponder(server.inPieces([](const std::string& line) {
        // The example's room: its keys are made after its wait, within the further wait a
        // connect-once link gives a late reply.
        if (line.find("1110") != std::string::npos) {
            // 450 ms is beyond the 300 ms reply wait set below, so this reply always arrives late.
            return std::vector<FakeLockServer::Piece>{
                {450ms, FakeLockServer::replyWithCode("001")}};
        }
        return std::vector<FakeLockServer::Piece>{{0ms, FakeLockServer::replyWithCode("005")}};
    }));
    // The link is left unconnected at start, so that renewal can be set up before the first
    // connect.
    ASSERT_TRUE(startGateway({.replyWaitMs = 300, .connectLink = false}));
    if (renewed) {
        // The callback given to renewWhenOutOfStep ignores every line it receives.
        gateway->link().renewWhenOutOfStep([](const std::string&) {});
    }
    gateway->connectLink();
    // Waiting for the peer ensures the request below meets a connected link.
    ASSERT_TRUE(server.waitForPeer());
    TestClient requester = client();
    requester.send(exampleRequest);
    // The reply missed its wait, so the front desk is told no key was made.
    EXPECT_EQ(requester.readLine(), failureAnswer(""));

    // Two records are expected: the request's own record, then one for its late reply.
    ASSERT_TRUE(records.waitForCount(2));
    const auto kept = records.items();
    const KeyRecord& request = kept[0];
    EXPECT_FALSE(request.late);
    EXPECT_TRUE(request.lineSent);
    EXPECT_EQ(request.code, u"");
    EXPECT_EQ(request.answer, KeyRecord::Answer::NotMade);
    EXPECT_EQ(request.reason, "no reply in time");
    const KeyRecord& late = kept[1];
    ASSERT_TRUE(late.late) << "the late reply's record follows its request's";
    EXPECT_EQ(late.request->room, u"1110");
    // The late record carries its request's received time, which ties it to that request.
    EXPECT_EQ(late.received, request.received);
    EXPECT_EQ(late.answer, KeyRecord::Answer::NotMade) << "what its front desk was told";
    EXPECT_EQ(late.late->code, u"001");
    EXPECT_TRUE(late.late->keysMade);
    EXPECT_EQ(late.late->reply, fromUtf8(FakeLockServer::replyWithCode("001")));
    // The link counts the late reply once, in both modes.
    EXPECT_EQ(gateway->link().counts().lateReplies, 1u);
    ASSERT_TRUE(log.waitUntil([](const std::vector<Text>& lines) {
        return std::any_of(lines.begin(), lines.end(), [](const Text& line) {
            return line.starts_with(u"Late reply from the lock system for room 1110, folio "
                                    u"123456, received ") &&
                   line.ends_with(u": code 001, keys made, though its front desk was told none "
                                  u"were: " +
                                  fromUtf8(FakeLockServer::replyWithCode("001")));
        });
    }));

    // The next request on the same connection must get its own code, 005, and not the late 001.
    requester.send(requestForRoom("2500"));
    EXPECT_EQ(requester.readLine(), failureAnswer("005"));
    ASSERT_TRUE(records.waitForCount(3));
    EXPECT_FALSE(records.items()[2].late);
    EXPECT_EQ(records.items()[2].code, u"005");
}

// Names each instance after the mode it tests.
INSTANTIATE_TEST_SUITE_P(KeyRequestRun, LateReplyOnRecord, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Renewed" : "ConnectedOnce"; });

TEST_F(KeyRequestRun, SecondPieceOfSplitReplyNeverAnswersTheNextRequest)
{
    const std::string reply = FakeLockServer::replyWithCode("001");
    // Only the first five characters of the reply arrive, so no code can be read before the 300 ms
    // wait ends.
    server.setResponder([&](const std::string&) { return std::optional(reply.substr(0, 5)); });
    ASSERT_TRUE(startGateway({.replyWaitMs = 300}));
    TestClient requester = client();
    requester.send(exampleRequest);
    EXPECT_EQ(requester.readLine(), failureAnswer("")); // first piece only: no code yet

    // The rest of the split reply arrives only after the exchange has ended. It must be discarded
    // rather than read as the start of the next reply.
    server.send(reply.substr(5));
    server.setResponder(
        [](const std::string&) { return std::optional(FakeLockServer::replyWithCode("003")); });
    requester.send(exampleRequest);
    EXPECT_EQ(requester.readLine(), failureAnswer("003"));
}

TEST_F(KeyRequestRun, HeadOfAFrameCutShortNeverDecidesTheAnswer)
{
    // A lock system that sends the head of a frame cut short, then its whole reply: every head
    // (STX and 0 to 16 characters) is a leftover, in the reply's piece or in one before it. Each
    // head comes from a reply with the other code, its EOT replaced so that no head is whole, so
    // that one read from the head's STX shows as the wrong answer (a head of 4 characters before
    // 023 puts "001" at 13 to 15).
    ASSERT_TRUE(startGateway());
    TestClient requester = client();
    for (const std::string code : {"001", "023"}) {
        const std::string reply = FakeLockServer::replyWithCode(code);
        std::string other = FakeLockServer::replyWithCode(code == "001" ? "023" : "001");
        // Overwriting the last character leaves every head without a proper end, so none of them
        // can pass as a whole reply.
        other.back() = '0';
        // cut runs from 0 to 16, so the head is the first 1 to 17 characters of the other reply,
        // starting at its STX.
        for (std::size_t cut = 0; cut <= 16; ++cut) {
            const std::string head = other.substr(0, 1 + cut);
            for (const bool samePiece : {true, false}) {
                SCOPED_TRACE("code " + code + ", " + std::to_string(cut) + " characters cut, " +
                             (samePiece ? "one piece" : "two pieces"));
                // The responder captures head, reply and samePiece by reference and is replaced on
                // every iteration, so each run uses that iteration's values.
                server.setResponder(server.inPieces([&](const std::string&) {
                    return samePiece
                               ? std::vector<FakeLockServer::Piece>{{0ms, head + reply}}
                               : std::vector<FakeLockServer::Piece>{{0ms, head}, {20ms, reply}};
                }));
                const std::size_t before = log.lines().size();
                requester.send(exampleRequest);
                EXPECT_EQ(requester.readLine(),
                          code == "001" ? successAnswer : failureAnswer(code));
                // Five new log lines per run: the request, the discarded head, the reply, its
                // code, and the summary.
                ASSERT_TRUE(log.waitForCount(before + 5));
                const auto lines = log.lines();
                // Slicing from the count taken before the run gives this run's lines alone,
                // counted from its request.
                const std::vector<Text> run(lines.begin() + static_cast<std::ptrdiff_t>(before),
                                            lines.end());
                EXPECT_EQ(run[1], u"Discarded stale data from the lock system: " + fromUtf8(head));
                EXPECT_EQ(run[2], fromUtf8(reply));
                EXPECT_EQ(run[3], fromUtf8(code));
            }
        }
    }
}

TEST_F(KeyRequestRun, ServerClosingTheLinkFailsLaterExchanges)
{
    ASSERT_TRUE(startGateway());
    TestClient first = client();
    first.send(exampleRequest);
    EXPECT_EQ(first.readLine(), successAnswer);

    // The fake server closes the link after one successful exchange.
    server.closeConnection();
    // Two runs show the link keeps failing, rather than failing only once.
    for (int i = 0; i < 2; ++i) {
        TestClient requester = client();
        requester.send(exampleRequest);
        EXPECT_TRUE(requester.closedWithoutAnswer());
    }
    EXPECT_EQ(server.lines().size(), 1u);
    // The link itself reports that it is no longer connected.
    EXPECT_FALSE(gateway->link().isConnected());
}

TEST_F(KeyRequestRun, ResetDuringTheWaitFailsTheExchange)
{
    if (runningUnderWine()) {
        GTEST_SKIP() << resetUnseenUnderWine;
    }
    // The server resets the connection as soon as it receives the line and sends no reply.
    server.setResponder([&](const std::string&) {
        server.resetConnection();
        return std::nullopt;
    });
    ASSERT_TRUE(startGateway());
    TestClient requester = client();
    requester.send(exampleRequest);
    EXPECT_TRUE(requester.closedWithoutAnswer());
    EXPECT_EQ(server.lines().size(), 1u);
    // A direct exchange on the broken link must throw one of the two socket errors; returning
    // normally fails the test.
    try {
        gateway->link().exchange(u"again", 100, LockLink::Clock::now() + 1s);
        FAIL() << "a broken link must keep failing";
    } catch (const EIdSocketError&) {
    } catch (const EIdConnClosedGracefully&) {
    }
}

TEST_F(KeyRequestRun, LinkThatNeverConnectedFailsEachRunSafely)
{
    // connectLink false means the link is never connected during this test.
    ASSERT_TRUE(startGateway({.replyWaitMs = 200, .connectLink = false}));
    TestClient requester = client();
    requester.send(exampleRequest);
    EXPECT_TRUE(requester.closedWithoutAnswer());
    // The link refuses the exchange with ELinkNotConnected rather than attempting it.
    EXPECT_THROW(gateway->link().exchange(u"test", 10, LockLink::Clock::now() + 1s),
                 ELinkNotConnected);
}

TEST_F(KeyRequestRun, ClientResetMidExchangeLeavesGatewayServing)
{
    server.setResponder([](const std::string&) { return std::nullopt; });
    ASSERT_TRUE(startGateway({.replyWaitMs = 300}));
    {
        TestClient requester = client();
        requester.send(exampleRequest);
        ASSERT_TRUE(server.waitForLines(1));
        // The client vanishes while its exchange is still waiting on the lock system.
        requester.reset();
    }
    // The exchange ends without a reply (request, empty reply, empty code); the reply then
    // comes late and frees the link for the next request.
    ASSERT_TRUE(log.waitForCount(3));
    // The late 002 reply reaches the link before the next request is made.
    server.send(FakeLockServer::replyWithCode("002"));
    server.setResponder(
        [](const std::string&) { return std::optional(FakeLockServer::replyWithCode("001")); });
    TestClient next = client();
    next.send(exampleRequest);
    EXPECT_EQ(next.readLine(), successAnswer);
    // Both lines reached the server, so the link was free again for the next request.
    EXPECT_EQ(server.lines().size(), 2u);
}

TEST_F(KeyRequestRun, IPv6ClientIsServedLikeIPv4)
{
    if (!ipv6Available()) {
        GTEST_SKIP() << "no IPv6 on this machine";
    }
    ASSERT_TRUE(startGateway());
    // Held in an optional, so that a failing IPv6 connect can skip the test instead of failing it.
    std::optional<TestClient> requester;
    try {
        requester.emplace(gateway->listener().port(), Family::IPv6);
    } catch (const std::exception&) {
        GTEST_SKIP() << "no IPv6 loopback address";
    }
    requester->send(exampleRequest);
    EXPECT_EQ(requester->readLine(), successAnswer);
}

TEST_F(KeyRequestRun, ManyClientsAtOnceEachGetTheAnswerToTheirOwnRoom)
{
    // The server's code is the room's last three digits: an answer paired with the wrong
    // line would carry another client's code.
    server.setResponder(replyWithCodeFromRoom);
    ASSERT_TRUE(startGateway());
    constexpr int clients = 32;
    constexpr int requestsEach = 5;
    // An atomic counter, so callbacks from concurrent clients cannot lose increments.
    std::atomic<int> mismatches{0};
    requestFromManyClients(clients, requestsEach,
                           [&](int room, const std::optional<std::string>& answer) {
                               if (answer != answerForRoom(room)) {
                                   ++mismatches;
                               }
                           });
    EXPECT_EQ(mismatches, 0);
    // 32 clients times 5 requests each means 160 lines on the lock link.
    EXPECT_EQ(server.lines().size(), std::size_t(clients * requestsEach));
}

TEST_F(KeyRequestRun, RefusedLinkConnectReportsTheSocketError)
{
    // The FakeLockServer in the block is destroyed at its end, so its port is left with nothing
    // listening.
    std::uint16_t freePort = 0;
    {
        // A port that was just free: nothing listens there.
        FakeLockServer gone;
        freePort = gone.port();
    }
    const GatewayOptions options = testGatewayOptions(freePort);
    // The fake server above is gone; its port refuses.
    Gateway lonely(options, log.sink());
    try {
        // connectLink reports the refusal by throwing, rather than returning.
        lonely.connectLink();
        FAIL() << "connect must be refused";
    } catch (const EIdSocketError& error) {
        // The error carries the socket error number 10061, and its text gives the number followed
        // by "Connection refused."
        EXPECT_EQ(error.number(), 10061);
        EXPECT_STREQ(error.what(), "Socket Error # 10061\r\nConnection refused.");
    }
    // A refused connect leaves the link marked as not connected.
    EXPECT_FALSE(lonely.link().isConnected());
}
