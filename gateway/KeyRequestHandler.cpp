/*
 * Serves one front-desk connection: it takes the request, gathering more pieces while the text
 * ends inside the document, and reads it as a key request. It then builds the encoder line,
 * exchanges it with the lock system over the link and writes the front desk its answer. run wraps
 * answer: it flushes the batched log lines, counts the ending and writes the key record once a
 * request was found, also on failure before rethrowing. A reply arriving after the wait goes to a
 * shared LateReplyTie. Whichever comes second, the late reply or the written record, reports the
 * late reply with the request's record.
 */
#include "gateway/KeyRequestHandler.h"

#include "gateway/LateReplyReport.h"
#include "gateway/base/Errors.h"
#include "gateway/base/ReadableText.h"
#include "gateway/platform/LocalClock.h"
#include "gateway/platform/ProcessFacts.h"
#include "gateway/protocol/DocumentProgress.h"
#include "gateway/protocol/EncoderLine.h"
#include "gateway/protocol/KeyAnswer.h"
#include "gateway/protocol/KeyRequestDocument.h"
#include "gateway/protocol/ResultCode.h"

#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace gateway {

namespace {

// The decimal digits are all ASCII, so widening them character by character gives the same number
// as Text.
Text notSentInTimeLine(int replyWaitMs)
{
    const std::string ms = std::to_string(replyWaitMs);
    return u"Not sent to the lock system: the link was not free within " +
           Text(ms.begin(), ms.end()) + u" ms; answered that no key was made";
}

const Text requesterGoneLine =
    u"Not sent to the lock system: the requesting client has reset its connection";

const Text testNotSentLine =
    u"Test command not sent to the lock system: the link was not free in time";

struct TakenRequest
{
    Text text;
    std::optional<KeyRequestValues> values;
    std::exception_ptr failure;
    // Only a text that is not well-formed may be one still arriving.
    bool malformed = false;
};

// Earlier results are cleared first, because a request is read again after more pieces arrive.
// Only a parse error marks the text malformed; any other failure is kept without that mark.
void read(TakenRequest& request)
{
    request.values.reset();
    request.failure = nullptr;
    request.malformed = false;
    try {
        request.values = readKeyRequest(request.text);
    } catch (const EDOMParseError&) {
        request.failure = std::current_exception();
        request.malformed = true;
    } catch (...) {
        // Logged before it leaves the run, like every failure after the request was taken.
        request.failure = std::current_exception();
    }
}

// The buffered text, read as a key request. A text that fails only because it ends inside
// the document is a request still arriving: what follows within gatherWaitMs of the last
// piece is added, up to receiveSize bytes in all, and the whole is read again.
TakenRequest takeRequest(Connection& client, const std::function<void()>& found)
{
    TakenRequest request{client.takeBufferedText(), {}, {}};
    if (request.text.empty()) {
        return request;
    }
    found();
    read(request);
    // Only a malformed text can still be arriving, and one already at receiveSize cannot grow, so
    // in either case the first read stands.
    if (!request.malformed || request.text.size() >= settings::receiveSize) {
        return request;
    }
    DocumentProgress progress;
    progress.add(request.text);
    const std::size_t firstPiece = request.text.size();
    while (progress.endsInsideDocument() && request.text.size() < settings::receiveSize) {
        // Waits at most gatherWaitMs for no more than the bytes still allowed, so the total stays
        // within receiveSize. An empty take ends the gathering.
        client.waitForData(settings::gatherWaitMs, nullptr,
                           settings::receiveSize - request.text.size());
        const Text more = client.takeBufferedText();
        if (more.empty()) {
            break;
        }
        progress.add(more);
        request.text += more;
    }
    // Read again only when something was added; otherwise the first, malformed result is returned
    // as it is.
    if (request.text.size() > firstPiece) {
        read(request);
    }
    return request;
}

} // namespace

KeyRequestHandler::KeyRequestHandler(LockLink& link, LogSink log, int replyWaitMs)
    : m_link(link), m_log(std::move(log)), m_replyWaitMs(replyWaitMs)
{
}

namespace {

// An abort wins over the stage, and parse or conversion failures blame the request itself.
// Otherwise the stage decides: a failure while reading or answering gives "front desk gone", one
// on the link gives "link down".
std::string reasonForFailure(const std::exception& failure, KeyRequestHandler::Stage stage)
{
    if (dynamic_cast<const EAbort*>(&failure)) {
        return std::string(reasons::stopped);
    }
    if (dynamic_cast<const EDOMParseError*>(&failure) ||
        dynamic_cast<const EXMLDocError*>(&failure) ||
        dynamic_cast<const EConvertError*>(&failure)) {
        return std::string(reasons::requestNotReadable);
    }
    switch (stage) {
    case KeyRequestHandler::Stage::Reading:
    case KeyRequestHandler::Stage::Answering:
        return std::string(reasons::frontDeskGone);
    case KeyRequestHandler::Stage::OnTheLink:
        break;
    }
    return std::string(reasons::linkDown);
}

} // namespace

void KeyRequestHandler::run(Connection& client)
{
    Progress progress(m_underWay);
    KeyRecord& record = progress.record;
    record.received = std::chrono::system_clock::now();
    const auto began = std::chrono::steady_clock::now();
    // Stamps the answer time and duration, feeds the metrics, then hands the record to the sink
    // before the tie. That order puts a late reply's record after its request's.
    const auto finish = [&] {
        record.answered = std::chrono::system_clock::now();
        const auto took = std::chrono::steady_clock::now() - began;
        record.took = std::chrono::duration_cast<std::chrono::milliseconds>(took);
        m_metrics.observe(record, took);
        if (m_recordSink) {
            m_recordSink(record);
        }
        if (progress.lateReplyTie) {
            recordWritten(record, *progress.lateReplyTie);
        }
    };
    Ending ending = Ending::Unanswered;
    // The run's lines go out together after its answer, before its record: the answer waits
    // for neither.
    LogBatch log(m_log, m_logLines);
    try {
        ending = answer(client, progress, log);
        log.flush();
    } catch (const std::exception& failure) {
        log.flush();
        m_tally.countUnanswered();
        // A failure before any text was found leaves no record; only the unanswered count grows.
        if (progress.requestRead) {
            record.answer = KeyRecord::Answer::None;
            record.reason = reasonForFailure(failure, progress.stage);
            record.failure = describeFailure(failure);
            finish();
        }
        throw;
    } catch (...) {
        log.flush();
        m_tally.countUnanswered();
        throw;
    }
    switch (ending) {
    // A connection that brought no text is neither counted nor recorded.
    case Ending::NoRequest:
        return;
    case Ending::Made:
        m_tally.countMade();
        break;
    case Ending::NotMade:
        m_tally.countNotMade();
        break;
    case Ending::Unanswered:
        m_tally.countUnanswered();
        break;
    }
    finish();
}

KeyRequestHandler::Ending KeyRequestHandler::answer(Connection& client, Progress& progress,
                                                    LogBatch& log)
{
    KeyRecord& record = progress.record;
    TakenRequest request = takeRequest(client, [&] {
        progress.markRead();
        record.frontDesk = client.peer();
    });
    {
        std::lock_guard lock(m_latestRequestMutex);
        // Overwritten on every take, empty ones included, under the lock, because each
        // connection's thread runs this.
        m_latestRequestText = request.text;
    }
    if (request.text.empty()) {
        return Ending::NoRequest;
    }
    // The request's own time on the link starts once it is all here.
    const auto sendBy = LockLink::Clock::now() + std::chrono::milliseconds(m_replyWaitMs);
    // Shown at once: a request waiting for the link is seen waiting, by the operator too. The
    // rest of the run goes out together once it is answered.
    log.add(request.text);
    log.flush();
    record.request = request.values;
    // The values are put on the record before a failure is rethrown. For an unreadable text they
    // are none, and run derives the reason from the failure's type.
    if (request.failure) {
        std::rethrow_exception(request.failure);
    }

    const KeyRequestValues& values = *request.values;
    // Read once for the request, so that both dates are completed with the same year.
    EncoderFields fields = deriveFields(values, localYearNow());
    record.firstLineDate = fields.toDateField;
    record.secondLineDate = fields.toDateField;
    const Text line = assembleLine(fields, values.folio);
    const Text summary = summaryLine(fields.roomField, fields.fromDateField, fields.toDateField);
    progress.stage = Stage::OnTheLink;
    // Held by the late-reply sink as well as by progress, so it stays alive for a reply that comes
    // after this run has ended.
    progress.lateReplyTie = std::make_shared<LateReplyTie>();
    LateReplySink lateReply = [this, tie = progress.lateReplyTie](const Text& reply) {
        const auto at = std::chrono::system_clock::now();
        std::unique_lock lock(tie->mutex);
        // If the record is not yet written, the reply is parked for recordWritten to report.
        // Otherwise a copy is taken and the lock released, so the sinks run unlocked.
        if (!tie->request) {
            tie->reply.emplace(reply, at);
            return;
        }
        const KeyRecord request = *tie->request;
        lock.unlock();
        tellLateReply(request, reply, at);
    };
    Text code;
    const LinkExchange exchange = exchangeLine(
        line, sendBy, [&client] { return client.peerReset(); }, &record.lineSent, code, log,
        std::move(lateReply));
    progress.stage = Stage::Answering;
    switch (exchange.outcome) {
    case LinkExchange::Outcome::RequesterGone:
        // No answer could reach it; the connection loop finds the reset and ends.
        log.add(requesterGoneLine);
        record.reason = reasons::frontDeskGone;
        return Ending::Unanswered;
    case LinkExchange::Outcome::NotSentInTime:
        log.add(notSentInTimeLine(m_replyWaitMs));
        record.reason = reasons::notSentInTime;
        client.writeLine(makeKeyAnswer(u""));
        record.answer = KeyRecord::Answer::NotMade;
        log.add(summary);
        return Ending::NotMade;
    case LinkExchange::Outcome::Replied:
        break;
    }
    record.code = code;
    // The code of an exchange that timed out is kept out of the reply metrics.
    if (!exchange.timedOut) {
        m_metrics.observeReply(code);
    }
    const bool made = isSuccessCode(code);
    if (exchange.timedOut && !made) {
        // Its reply may yet come: the record must not read as the lock system's refusal.
        record.reason = reasons::noReplyInTime;
    }
    // The answer is written from the code either way, made or not, timed out or not.
    client.writeLine(makeKeyAnswer(code));
    record.answer = made ? KeyRecord::Answer::Made : KeyRecord::Answer::NotMade;
    log.add(summary);
    return made ? Ending::Made : Ending::NotMade;
}

LinkExchange KeyRequestHandler::exchangeLine(TextView line, LockLink::Clock::time_point sendBy,
                                             const std::function<bool()>& requesterGone,
                                             bool* lineSent, Text& code, LogBatch& log,
                                             LateReplySink lateReply)
{
    // The link logs into this run's batch, so its lines go out together with the run's.
    const LogSink linkLog = log.sink();
    LinkExchange exchange = m_link.exchange(line, m_replyWaitMs, sendBy, requesterGone, lineSent,
                                            &linkLog, std::move(lateReply));
    if (exchange.outcome == LinkExchange::Outcome::Replied) {
        log.add(exchange.reply);
        code = resultCode(exchange.reply);
        log.add(code);
    }
    return exchange;
}

void KeyRequestHandler::recordWritten(const KeyRecord& record, LateReplyTie& tie)
{
    // The record is stored under the lock before the parked reply is checked. A reply arriving
    // later then finds the record and reports itself, so neither order loses the late reply.
    std::unique_lock lock(tie.mutex);
    tie.request = record;
    if (!tie.reply) {
        return;
    }
    const auto [reply, at] = *tie.reply;
    lock.unlock();
    tellLateReply(record, reply, at);
}

void KeyRequestHandler::tellLateReply(const KeyRecord& request, const Text& reply,
                                      std::chrono::system_clock::time_point at)
{
    // The late reply goes to the log with the request's received stamp in local time, then to the
    // record sink as a record of its own.
    const KeyRecord late = lateReplyRecord(request, reply, at);
    if (m_log) {
        m_log(lateReplyLine(late, isoTimestamp(localTimeAt(request.received))));
    }
    if (m_recordSink) {
        m_recordSink(late);
    }
}

void KeyRequestHandler::sendTestCommand()
{
    const TestCommand command = testCommand();
    LogBatch log(m_log, m_logLines);
    // Shown at once, as a request's text is: the operator sees the send waiting.
    log.add(command.summary);
    log.flush();
    const auto sendBy = LockLink::Clock::now() + std::chrono::milliseconds(m_replyWaitMs);
    Text code;
    // A test send has no requester check, no sent flag and no late-reply sink, and leaves no key
    // record.
    const LinkExchange exchange = exchangeLine(command.line, sendBy, {}, nullptr, code, log);
    // A reply is already logged by exchangeLine; only an exchange that got none adds a line.
    if (exchange.outcome != LinkExchange::Outcome::Replied) {
        log.add(testNotSentLine);
    }
}

Text KeyRequestHandler::latestRequestText() const
{
    std::lock_guard lock(m_latestRequestMutex);
    return m_latestRequestText;
}

} // namespace gateway
