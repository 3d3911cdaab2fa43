// What the programs say when the link to the lock system is lost or down, and when a request is
// not answered: one text for both, each naming itself and how it connects again.

#include "app/LinkReports.h"
#include "gateway/base/Errors.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using app::Program;

namespace {

const std::string lockSystem = "10.1.2.3:8264";

} // namespace

TEST(LinkReports, LostLinkSaysWhyAndWhatComesOfIt)
{
    const struct
    {
        Program program;
        const char* why;
        const char* line;
    } cases[] = {
        // velmor_sndd's line as administrators and its event log know it.
        {Program::Server, "Connection Closed Gracefully.",
         "lost the link to the lock system at 10.1.2.3:8264: Connection Closed Gracefully.; "
         "requests fail until velmor_sndd is restarted (or run with --reconnect)"},
        // A socket error's CR LF would split the line.
        {Program::Server, "Socket Error # 10054\r\nConnection reset by peer.",
         "lost the link to the lock system at 10.1.2.3:8264: Socket Error # 10054 Connection "
         "reset by peer.; requests fail until velmor_sndd is restarted (or run with --reconnect)"},
        // The window names itself and its settings file, where its operator sets it.
        {Program::Window, "Connection Closed Gracefully.",
         "lost the link to the lock system at 10.1.2.3:8264: Connection Closed Gracefully.; "
         "requests fail until velmor_snd is restarted (or set reconnect in the settings file to "
         "have it connect again)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app::linkLostLine(c.program, lockSystem, c.why), c.line) << c.why;
    }
}

TEST(LinkReports, UnansweredRequestSaysWhy)
{
    using Failure = std::function<std::unique_ptr<std::exception>()>;
    const Failure linkDown = [] {
        return std::make_unique<gateway::ELinkNotConnected>(gateway::messages::linkNotConnected);
    };
    const Failure reset = [] { return std::make_unique<gateway::EIdSocketError>(10054); };
    const struct
    {
        const char* what;
        Program program;
        int reconnectSeconds;
        Failure failure;
        const char* line;
    } cases[] = {
        {"down, connected again", Program::Server, 1, linkDown,
         "request from 192.0.2.7:53114 not answered: the link to the lock system at "
         "10.1.2.3:8264 is down, connecting again every 1 s"},
        {"down, connected once", Program::Server, 0, linkDown,
         "request from 192.0.2.7:53114 not answered: the link to the lock system at "
         "10.1.2.3:8264 is down; requests fail until velmor_sndd is restarted (or run with "
         "--reconnect)"},
        {"down, the window connected again", Program::Window, 30, linkDown,
         "request from 192.0.2.7:53114 not answered: the link to the lock system at "
         "10.1.2.3:8264 is down, connecting again every 30 s"},
        {"down, the window connected once", Program::Window, 0, linkDown,
         "request from 192.0.2.7:53114 not answered: the link to the lock system at "
         "10.1.2.3:8264 is down; requests fail until velmor_snd is restarted (or set reconnect "
         "in the settings file to have it connect again)"},
        // Any other failure is told as it is, whatever the link's setting.
        {"reset front desk", Program::Window, 0, reset,
         "request from 192.0.2.7:53114 not answered: EIdSocketError: Socket Error # 10054 "
         "Connection reset by peer."},
        {"reset front desk, connected again", Program::Server, 5, reset,
         "request from 192.0.2.7:53114 not answered: EIdSocketError: Socket Error # 10054 "
         "Connection reset by peer."},
    };
    for (const auto& c : cases) {
        const std::unique_ptr<std::exception> failure = c.failure();
        EXPECT_EQ(app::notAnsweredLine(c.program, lockSystem, c.reconnectSeconds, "192.0.2.7:53114",
                                       *failure),
                  c.line)
            << c.what;
    }
}
