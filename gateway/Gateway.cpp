#include "gateway/Gateway.h"

namespace gateway {

namespace {

// Writing an answer and a record, and the thread's end, after the reply or its wait.
constexpr int finishMarginMs = 2000;

} // namespace

int finishBoundMs(int replyWaitMs)
{
    // A request still arriving is gathered for up to gatherWaitMs after its last piece; once
    // whole, its line is written within a reply wait or never, and its reply is awaited for at
    // most another.
    return settings::gatherWaitMs + 2 * replyWaitMs + finishMarginMs;
}

Gateway::Gateway(const GatewayOptions& options, LogSink log, Listener::Handler execute)
    : m_finishWaitMs(options.terminateWaitMs > 0 ? options.terminateWaitMs
                                                 : finishBoundMs(options.replyWaitMs)),
      m_link(options.linkHost, options.linkPort, log), m_handler(m_link, log, options.replyWaitMs),
      m_listener(options.listenerPort,
                 execute ? std::move(execute)
                         : Listener::Handler([this](Connection& client) { m_handler.run(client); }),
                 m_finishWaitMs)
{
    m_listener.setOverdueAction([this] { m_link.cancel(); });
    m_listener.setIdleTimeout(options.idleTimeoutMs);
    m_listener.setAddresses(options.listenAddresses);
    m_listener.setPeerFilter(options.allowedPeers);
    m_listener.setMaxConnections(options.maxConnections);
    m_link.setConnectTimeout(std::chrono::milliseconds(options.connectTimeoutMs));
}

Gateway::~Gateway()
{
    shutdown();
}

void Gateway::startListener()
{
    m_listener.start();
}

void Gateway::connectLink(const WakeSignal* abandon)
{
    m_link.connect(abandon);
}

std::size_t Gateway::stopAccepting()
{
    m_listener.stopAccepting();
    return m_handler.underWay();
}

bool Gateway::waitForRequests(std::chrono::steady_clock::time_point deadline,
                              const WakeSignal* hurry)
{
    return m_listener.waitForConnections(deadline, hurry);
}

std::chrono::steady_clock::time_point Gateway::finishDeadline() const
{
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(m_finishWaitMs);
}

void Gateway::cutShort()
{
    m_listener.cutShort();
    m_link.cancel();
}

void Gateway::stopServing()
{
    m_listener.shutdown();
    m_link.cancel();
}

void Gateway::shutdown()
{
    m_listener.shutdown();
    m_link.close();
}

} // namespace gateway
