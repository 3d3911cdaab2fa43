/*
 * Builds the lines either program writes when its link to the lock system is lost or a request
 * goes unanswered. Only the endings differ by program: the server names velmor_sndd and its
 * --reconnect option, and the window names velmor_snd and its settings file.
 */
#include "app/LinkReports.h"

#include "gateway/base/Errors.h"
#include "gateway/base/ReadableText.h"
#include "gateway/link/LinkRecovery.h"

namespace app {

std::string untilRestarted(Program program)
{
    switch (program) {
    case Program::Server:
        return "; requests fail until velmor_sndd is restarted (or run with --reconnect)";
    case Program::Window:
        // The window breaks out of the switch, so its text is the one returned after it, as is the
        // text for any value the switch does not name.
        break;
    }
    return "; requests fail until velmor_snd is restarted (or set reconnect in the settings file "
           "to have it connect again)";
}

std::string linkLostLine(Program program, const std::string& linkName, const std::string& why)
{
    return gateway::lostLinkLine(linkName, why, untilRestarted(program));
}

std::string notAnsweredLine(Program program, const std::string& linkName, int reconnectSeconds,
                            const std::string& peer, const std::exception& failure)
{
    // Only an ELinkNotConnected failure, or a type derived from it, counts as a down link; any
    // other failure is described as it stands.
    const bool down = dynamic_cast<const gateway::ELinkNotConnected*>(&failure) != nullptr;
    const std::string why =
        !down ? gateway::describeFailure(failure)
              : "the link to the lock system at " + linkName + " is down" +
                    (reconnectSeconds > 0
                         ? ", connecting again every " + std::to_string(reconnectSeconds) + " s"
                         : untilRestarted(program));
    return "request from " + peer + " not answered: " + why;
}

} // namespace app
