#pragma once

#include "gateway/base/Log.h"
#include "gateway/base/Text.h"

#include <utility>

namespace gateway {

// Where the link's lines go: while an exchange holds the connection, to that exchange's log when
// it has one, so that what the link logs stays with the lines of the request it held up; else to
// the link's own log. Lines written without the connection mutex (about a connection set aside)
// always go to the link's own log: they belong to no running exchange, and the running one's log
// may end at any moment.
class LinkLog
{
public:
    explicit LinkLog(LogSink log) : m_log(std::move(log)) {}
    LinkLog(const LinkLog&) = delete;
    LinkLog& operator=(const LinkLog&) = delete;

    // Only with the connection mutex held.
    void line(TextView line) const
    {
        if (const LogSink& sink = current()) {
            sink(line);
        }
    }

    // The running exchange's log, or the link's own: only with the connection mutex held.
    const LogSink& current() const { return m_exchangeLog ? *m_exchangeLog : m_log; }
    // The link's own log, from any thread.
    const LogSink& own() const { return m_log; }

    // For as long as it lives, lines go to the exchange's log (when given): made by an exchange
    // with the connection mutex held, once it holds the connection.
    class ExchangeScope
    {
    public:
        ExchangeScope(LinkLog& log, const LogSink* exchangeLog) : m_log(log)
        {
            m_log.m_exchangeLog = exchangeLog;
        }
        ~ExchangeScope() { m_log.m_exchangeLog = nullptr; }
        ExchangeScope(const ExchangeScope&) = delete;
        ExchangeScope& operator=(const ExchangeScope&) = delete;

    private:
        LinkLog& m_log;
    };

private:
    const LogSink m_log;
    // The running exchange's log, while it holds the connection.
    const LogSink* m_exchangeLog = nullptr;
};

} // namespace gateway
