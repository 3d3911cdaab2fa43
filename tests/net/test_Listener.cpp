#include "gateway/base/Errors.h"
#include "gateway/base/ReadableText.h"
#include "gateway/base/SocketErrorText.h"
#include "gateway/link/Listener.h"
#include "support/FinishesWithin.h"
#include "support/TestClient.h"
#include "support/TestProcessFacts.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

using namespace gateway;
using namespace std::chrono_literals;

namespace {

void echoHandler(Connection& connection)
{
    Text text = connection.takeBufferedText();
    if (!text.empty()) {
        connection.writeLine(text);
    }
}

} // namespace

TEST(Listener, PortHeldByAnotherListenerGivesTheBindErrorWithTheSystemsReason)
{
    Listener first(0, echoHandler);
    first.start();
    Listener second(first.port(), echoHandler);
    try {
        second.start();
        FAIL() << "the port is taken";
    } catch (const EIdCouldNotBindSocket& error) {
        EXPECT_STREQ(error.what(), "Could not bind socket. Address and port are already in use.");
#ifdef _WIN32
        // Windows (Wine at least) refuses a port another socket holds for exclusive use as an
        // access it forbids.
        const int inUse = runningUnderWine() ? 10013 : 10048;
#else
        const int inUse = 10048;
#endif
        EXPECT_EQ(error.number(), inUse);
        // The system's own words follow only where they say more than the table's text.
        const std::string reason = "EIdCouldNotBindSocket: Could not bind socket. Address and port "
                                   "are already in use. (system: " +
                                   oneLine(socketErrorMessage(inUse));
        EXPECT_EQ(describeFailure(error).substr(0, reason.size()), reason);
    }
    EXPECT_FALSE(second.isActive());
}

TEST(Listener, StartWithoutHandlerFails)
{
    Listener listener(0, nullptr);
    try {
        listener.start();
        FAIL() << "a listener needs a handler";
    } catch (const EIdTCPNoOnExecute& error) {
        EXPECT_STREQ(error.what(), "You must have an OnExecute event.");
    }
}

TEST(Listener, FirstRunFindsNothingAndAnIdleClientGetsNothing)
{
    std::atomic<int> runs{0};
    std::atomic<int> emptyFirstRuns{0};
    Listener listener(0, [&](Connection& connection) {
        if (runs++ == 0 && connection.takeBufferedText().empty()) {
            ++emptyFirstRuns;
        }
    });
    listener.start();
    TestClient client(listener.port());
    EXPECT_FALSE(client.readLine(100)) << "no greeting, no answer";
    EXPECT_EQ(emptyFirstRuns, 1);
    EXPECT_LE(runs, 2) << "an idle connection must not run the handler over and over";
}

TEST(Listener, ShutdownWakesIdleConnectionsAtOnce)
{
    // A bound far beyond the test's own: only waking the idle threads ends the shutdown.
    auto listener = std::make_unique<Listener>(0, echoHandler, 600000);
    listener->start();
    std::vector<TestClient> clients;
    for (int i = 0; i < 20; ++i) {
        clients.emplace_back(listener->port());
        clients.back().send("ping");
        ASSERT_EQ(clients.back().readLine(), "ping");
    }
    expectFinishesWithin("the shutdown", 20s, [&] { listener->shutdown(); });
    for (auto& client : clients) {
        EXPECT_TRUE(client.closedWithoutAnswer());
    }
}

TEST(Listener, IdleTimeoutClosesOnlyConnectionsThatStayQuiet)
{
    Listener listener(0, echoHandler);
    listener.setIdleTimeout(600);
    listener.start();
    TestClient quiet(listener.port());
    TestClient busy(listener.port());
    // Each request well within the idle time keeps the busy one open past several idle times.
    for (int i = 0; i < 10; ++i) {
        busy.send("ping");
        ASSERT_EQ(busy.readLine(), "ping") << "request " << i;
        std::this_thread::sleep_for(100ms); // a front desk between requests
    }
    EXPECT_TRUE(quiet.closedWithoutAnswer(5000));
    busy.send("still here");
    EXPECT_EQ(busy.readLine(), "still here");
}

TEST(Listener, RestartedListenerBindsTheSamePortAtOnce)
{
    std::uint16_t port;
    {
        Listener listener(0, echoHandler);
        listener.start();
        port = listener.port();
        TestClient client(port);
        client.send("ping");
        ASSERT_EQ(client.readLine(), "ping");
        listener.shutdown(); // the gateway closes first: its side lingers in TIME_WAIT
    }
    Listener again(port, echoHandler);
    EXPECT_NO_THROW(again.start());
}

#ifndef _WIN32
namespace {

// A listening socket on a port of 127.0.0.1 the system chooses, as a service manager holds it
// across the program's restarts.
Socket heldListeningSocket(int backlog = 64)
{
    Socket held = openStream(Family::IPv4);
    if (!bindAddress(held, IpAddress::ipv4(127, 0, 0, 1), 0)) {
        throw std::runtime_error("cannot bind 127.0.0.1");
    }
    listenOn(held, backlog);
    return held;
}

std::vector<Socket> handedCopyOf(const Socket& held)
{
    std::vector<Socket> handed;
    handed.push_back(duplicateSocket(held));
    return handed;
}

} // namespace
#endif

// A restart under a service manager: each program serves the socket it was handed, and a front
// desk that connects between two of them waits in the queue for the next one.
TEST(HandedSockets, ServedInTurnWithConnectionsBetweenThemQueuedForTheNext)
{
#ifdef _WIN32
    GTEST_SKIP() << "only systemd hands sockets over (Linux)";
#else
    const Socket held = heldListeningSocket();
    const std::uint16_t port = localPort(held);
    {
        // The port and addresses it would bind are not used.
        Listener first(1, echoHandler);
        first.setAddresses({IpAddress::ipv4(127, 0, 0, 2)});
        first.setListeningSockets(handedCopyOf(held));
        first.start();
        EXPECT_TRUE(first.servesHandedSockets());
        EXPECT_EQ(first.port(), port);
        const std::vector<Endpoint> where = first.localEndpoints();
        ASSERT_EQ(where.size(), 1u);
        EXPECT_EQ(endpointText(where[0]), "127.0.0.1:" + std::to_string(port));
        TestClient client(port);
        client.send("ping");
        ASSERT_EQ(client.readLine(), "ping");
        first.shutdown();
        EXPECT_TRUE(client.closedWithoutAnswer());
    }
    // A shut-down socket would refuse this connect: the queue must outlive the first program.
    TestClient between(port);
    between.send("queued");
    Listener second(0, echoHandler);
    second.setListeningSockets(handedCopyOf(held));
    second.start();
    EXPECT_EQ(between.readLine(), "queued");
    TestClient later(port);
    later.send("later");
    EXPECT_EQ(later.readLine(), "later");
#endif
}

TEST(HandedSockets, OnlyAListeningTcpSocketIsTaken)
{
#ifdef _WIN32
    GTEST_SKIP() << "only systemd hands sockets over (Linux)";
#else
    EXPECT_EQ(notAListeningTcpSocket(heldListeningSocket()), std::nullopt);
    if (ipv6Available()) {
        Socket v6 = openStream(Family::IPv6);
        ASSERT_TRUE(bindAddress(v6, IpAddress::any(Family::IPv6), 0));
        listenOn(v6, 16);
        EXPECT_EQ(notAListeningTcpSocket(v6), std::nullopt);
    }
    Socket bound = openStream(Family::IPv4);
    ASSERT_TRUE(bindAddress(bound, IpAddress::ipv4(127, 0, 0, 1), 0));
    EXPECT_EQ(notAListeningTcpSocket(bound),
              "a TCP socket on 127.0.0.1:" + std::to_string(localPort(bound)) +
                  " that is not listening");
#endif
}
