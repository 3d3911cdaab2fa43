#pragma once

#include "app/ProgramOptions.h"

#include <exception>
#include <string>

// What either program says when its link to the lock system is lost or down, in one text for
// both, each in its own words where they differ: the program to restart, and how it is set to
// connect again.
namespace app {

// After a line about a link that is connected once and down: requests fail until the program is
// restarted, and what would have it connect again ("; requests fail until velmor_sndd is
// restarted (or run with --reconnect)").
std::string untilRestarted(Program program);

// A link connected once is lost: "lost the link to the lock system at HOST:PORT: WHY" and
// untilRestarted. (A link that connects again says so itself: gateway::LinkRecovery.)
std::string linkLostLine(Program program, const std::string& linkName, const std::string& why);

// "request from PEER not answered: WHY" for a request that failed. WHY is the failure, except
// when the link is down, which says what is done about it: connecting again every
// reconnectSeconds, or (0) nothing until the program is restarted.
std::string notAnsweredLine(Program program, const std::string& linkName, int reconnectSeconds,
                            const std::string& peer, const std::exception& failure);

} // namespace app
