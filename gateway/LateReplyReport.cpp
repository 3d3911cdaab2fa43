/*
 * Turns a reply that came after its request's wait into a record and a log line: lateReplyRecord
 * copies the request's record and attaches the late reply, and lateReplyLine reads that attachment
 * back, so it needs a record that lateReplyRecord built.
 */
#include "gateway/LateReplyReport.h"

#include "gateway/protocol/ResultCode.h"

namespace gateway {

KeyRecord lateReplyRecord(const KeyRecord& request, const Text& reply,
                          std::chrono::system_clock::time_point at)
{
    KeyRecord late = request;
    const Text code = resultCode(reply);
    late.late = KeyRecord::LateReply{at, reply, code, isSuccessCode(code)};
    return late;
}

Text lateReplyLine(const KeyRecord& late, std::string_view receivedStamp)
{
    // The record must carry a late reply; the optional is dereferenced with no check.
    const KeyRecord::LateReply& reply = *late.late;
    Text line = u"Late reply from the lock system";
    if (late.request) {
        line += u" for room " + late.request->room + u", folio " + late.request->folio;
    }
    line += u", received " + fromUtf8(receivedStamp) + u": ";
    line += reply.code.empty() ? u"no code" : u"code " + reply.code;
    // A reply that made no keys is reported so whatever the front desk was told; only when keys
    // were made is the desk's answer compared.
    if (!reply.keysMade) {
        line += u", no keys made";
    } else if (late.answer == KeyRecord::Answer::Made) {
        line += u", keys made, as its front desk was told";
    } else if (late.answer == KeyRecord::Answer::NotMade) {
        line += u", keys made, though its front desk was told none were";
    } else {
        line += u", keys made, though its front desk had no answer";
    }
    return line + u": " + reply.reply;
}

} // namespace gateway
