/*
 * Serves a monitor's two pages from a running gateway: /health from a few facts about listening
 * and the link, /metrics from a full snapshot of counters and timings. Each request builds its
 * answer afresh by reading the gateway at that moment, so the routes hold only a reference to it
 * and a copy of the program's facts.
 */
#include "monitor/GatewayRoutes.h"

#include "gateway/base/BuildInfo.h"
#include "gateway/platform/LocalClock.h"
#include "monitor/MetricsText.h"

#include <utility>

namespace monitor {

MetricsSnapshot takeSnapshot(const gateway::Gateway& gateway, const ProgramFacts& facts)
{
    MetricsSnapshot snapshot;
    snapshot.program = facts.program;
    snapshot.version = gateway::projectVersion();
    const gateway::RequestMetrics& requests = gateway.handler().metrics();
    snapshot.requests = requests.outcomes();
    snapshot.requestTimes = requests.times().counts();
    snapshot.lastKeysMade = requests.lastMade();
    snapshot.refusals = gateway.listener().refusals();
    snapshot.openConnections = gateway.listener().liveConnections();
    snapshot.linkUp = gateway.link().isUp();
    snapshot.link = gateway.link().counts();
    snapshot.replyTimes = gateway.link().replyTimes().counts();
    snapshot.replyCodes = requests.replyCodes().counts();
    // Only files the program was given appear; a null writer leaves its name out of the snapshot.
    for (const auto& [name, writes] :
         {std::pair{"log_file", facts.logFile}, std::pair{"key_record", facts.keyRecord}}) {
        if (writes != nullptr) {
            snapshot.files.push_back({name, writes->writable(), writes->linesLost()});
        }
    }
    snapshot.process = gateway::processUsage();
    return snapshot;
}

HealthFacts healthFacts(const gateway::Gateway& gateway, const ProgramFacts& facts)
{
    HealthFacts health;
    health.listening = gateway.listener().isActive();
    health.linkName = facts.linkName;
    health.linkUp = gateway.link().isUp();
    // The change stamp stays unset until the link's counts record a change time.
    if (const auto changedAt = gateway.link().counts().changedAt) {
        health.linkChangedStamp = gateway::isoTimestamp(gateway::localTimeAt(*changedAt));
    }
    health.reconnectSeconds = facts.reconnectSeconds;
    return health;
}

HttpRoutes gatewayRoutes(const gateway::Gateway& gateway, ProgramFacts facts)
{
    HttpRoutes routes;
    // The gateway is captured by reference, so it must outlive the routes; facts are copied into
    // each handler.
    routes["/health"] = [&gateway, facts] {
        const HealthAnswer answer = healthAnswer(healthFacts(gateway, facts));
        return HttpPage{answer.status, "text/plain; charset=utf-8", answer.text + "\n"};
    };
    routes["/metrics"] = [&gateway, facts] {
        return HttpPage{200, metricsContentType, metricsText(takeSnapshot(gateway, facts))};
    };
    return routes;
}

} // namespace monitor
