// A stop finishes the requests already read: their lines go out in turn, their replies are
// awaited and their answers and records written, so that no front desk is told nothing of keys
// the lock system makes after the stop. A second stop cuts them short; connections without a
// request are closed at once, and nothing sent after the stop is read.

#include "gateway/base/Errors.h"
#include "support/GatewayFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

using namespace gateway;
using namespace std::chrono_literals;

namespace {

// Holds the lock server's replies until the test opens it.
class ReplyGate
{
public:
    std::optional<std::string> reply(const std::string& line)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_open; });
        return replyWithCodeFromRoom(line);
    }
    void open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// The gates outlive the lock server, whose thread may be in one until the server ends.
struct ReplyGates
{
    ReplyGate gate;
    std::deque<ReplyGate> caseGates;
};

class StopFinishes : protected ReplyGates, public GatewayFixture, public ::testing::Test
{
protected:
    StopFinishes()
    {
        server.setResponder([this](const std::string& line) { return gate.reply(line); });
    }
    // The server's thread may be held in a gate: it is let go before the gateway stops.
    ~StopFinishes() override
    {
        gate.open();
        for (ReplyGate& caseGate : caseGates) {
            caseGate.open();
        }
    }
};

} // namespace

TEST_F(StopFinishes, RequestsUnderWayAreAnsweredOrCutShortNeverSentAndLeftUnanswered)
{
    const struct Case
    {
        const char* name;
        // Requests read before the stop: the first has its line out, the others wait their turn.
        int requests;
        bool secondStop;
    } cases[] = {
        {"a line out", 1, false},
        {"a line out and one waiting its turn", 2, false},
        {"a line out, cut short by a second stop", 1, true},
        {"a line out and one waiting, cut short by a second stop", 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReplyGate& caseGate = caseGates.emplace_back();
        server.setResponder([&caseGate](const std::string& line) { return caseGate.reply(line); });
        records.clear();
        log.clear();
        const std::size_t earlierLines = server.lines().size();
        ASSERT_TRUE(startGateway({.replyWaitMs = 20000}));
        std::vector<TestClient> desks;
        for (int i = 0; i < c.requests; ++i) {
            desks.push_back(client());
            desks.back().send(requestForRoom(1001 + 22 * i)); // codes 001, 023
            if (i == 0) {
                // The first has the link; the others wait their turn behind it.
                ASSERT_TRUE(server.waitForLines(earlierLines + 1));
            }
        }
        // Each request's text is logged once it is read.
        ASSERT_TRUE(log.waitForCount(static_cast<std::size_t>(c.requests)))
            << "every request is read before the stop";
        const std::size_t linesBefore = server.lines().size();

        EXPECT_EQ(gateway->stopAccepting(), static_cast<std::size_t>(c.requests));
        EXPECT_TRUE(gateway->link().lineOut());
        if (c.secondStop) {
            gateway->cutShort();
            caseGate.open();
            for (auto& desk : desks) {
                EXPECT_TRUE(desk.closedWithoutAnswer());
            }
            EXPECT_EQ(server.lines().size(), linesBefore) << "a request waiting is never sent";
            ASSERT_TRUE(records.waitForCount(static_cast<std::size_t>(c.requests)));
            const KeyRecord out = recordFor(u"1001");
            EXPECT_TRUE(out.lineSent) << "its keys may have been made: the record must say so";
            EXPECT_EQ(out.answer, KeyRecord::Answer::None);
            EXPECT_EQ(out.reason, "stopped");
            if (c.requests > 1) {
                EXPECT_FALSE(recordFor(u"1023").lineSent);
            }
        } else {
            caseGate.open();
            for (int i = 0; i < c.requests; ++i) {
                EXPECT_EQ(desks[i].readLine(), answerForRoom(1001 + 22 * i));
            }
            EXPECT_TRUE(gateway->waitForRequests(std::chrono::steady_clock::now() + 10s));
            ASSERT_TRUE(records.waitForCount(static_cast<std::size_t>(c.requests)));
            EXPECT_EQ(recordFor(u"1001").answer, KeyRecord::Answer::Made);
            if (c.requests > 1) {
                EXPECT_EQ(recordFor(u"1023").code, u"023");
            }
        }
        for (auto& desk : desks) {
            EXPECT_TRUE(desk.closedWithoutAnswer()) << "the connection ends once it is answered";
        }
        gateway->shutdown();
        EXPECT_EQ(gateway->handler().underWay(), 0u);
        gateway.reset();
        server.closeConnection();
    }
}

TEST_F(StopFinishes, ConnectionsWithoutARequestAreClosedAndNothingAfterTheStopIsRead)
{
    gate.open();
    ASSERT_TRUE(startGateway());
    TestClient idle = client();
    TestClient answered = client();
    answered.send(requestForRoom(1001));
    ASSERT_EQ(answered.readLine(), successAnswer);
    ASSERT_TRUE(server.waitForLines(1));

    // The answered request's run may still be writing its record: it ends by itself.
    gateway->stopAccepting();
    EXPECT_TRUE(idle.closedWithoutAnswer());
    EXPECT_TRUE(answered.closedWithoutAnswer());
    EXPECT_TRUE(gateway->waitForRequests(std::chrono::steady_clock::now() + 10s));
    EXPECT_TRUE(gateway->requestsEnded().raised());
    EXPECT_EQ(server.lines().size(), 1u);
}

TEST_F(StopFinishes, AStopWithNothingUnderWayTakesNoConnectionAnyMore)
{
    gate.open();
    ASSERT_TRUE(startGateway());
    const std::uint16_t port = gateway->listener().port();
    EXPECT_EQ(gateway->stopAccepting(), 0u);
    EXPECT_TRUE(gateway->requestsEnded().raised());
    EXPECT_THROW(TestClient{port}, EIdSocketError) << "nothing listens once the stop has begun";
}
