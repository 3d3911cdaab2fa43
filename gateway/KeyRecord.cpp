/*
 * Turns a key record into one line of JSON: either the full record of a request, or the record of
 * a late reply tied to its request by the same identifying keys. Absent values are written as the
 * literal null rather than left out, so every line has the same keys. Texts are converted to UTF-8
 * and escaped by jsonString.
 */
#include "gateway/KeyRecord.h"

#include "gateway/base/JsonText.h"

namespace gateway {

namespace {

const std::string null = "null";

std::string jsonText(const std::optional<Text>& text)
{
    return text ? jsonString(toUtf8(*text)) : null;
}

// An empty std::string stands for no value, so reason and failure come out as null when nothing
// applied.
std::string jsonText(const std::string& text)
{
    return text.empty() ? null : jsonString(text);
}

// None, and any value outside the enum, falls through the switch to "none".
const char* answerName(KeyRecord::Answer answer)
{
    switch (answer) {
    case KeyRecord::Answer::Made:
        return "made";
    case KeyRecord::Answer::NotMade:
        return "not made";
    case KeyRecord::Answer::None:
        break;
    }
    return "none";
}

std::string frontDeskJson(const KeyRecord& record)
{
    // Both keys are written even when there is no front desk, so the set of keys never varies
    // between lines.
    if (!record.frontDesk) {
        return ",\"front_desk\":null,\"front_desk_port\":null";
    }
    return ",\"front_desk\":" + jsonString(addressText(record.frontDesk->address.unmapped())) +
           ",\"front_desk_port\":" + std::to_string(record.frontDesk->port);
}

} // namespace

std::string keyRecordJson(const KeyRecord& record, std::string_view receivedStamp,
                          std::string_view answeredStamp)
{
    // Reads one field of the request through a pointer to member. When the text could not be read
    // as a key request, every such field is null.
    const auto value = [&record](Text KeyRequestValues::*field) -> std::optional<Text> {
        if (!record.request) {
            return std::nullopt;
        }
        return (*record.request).*field;
    };
    std::string json = "{\"received\":" + jsonString(receivedStamp);
    json += ",\"answered\":" + jsonString(answeredStamp);
    // Whole milliseconds from arrival to end, measured on the steady clock.
    json += ",\"ms\":" + std::to_string(record.took.count());
    json += frontDeskJson(record);
    json += ",\"room\":" + jsonText(value(&KeyRequestValues::room));
    json += ",\"folio\":" + jsonText(value(&KeyRequestValues::folio));
    json += ",\"key_count\":" + jsonText(value(&KeyRequestValues::keyCount));
    json += ",\"key_type\":" + jsonText(value(&KeyRequestValues::keyType));
    json += ",\"valid_from\":" + jsonText(value(&KeyRequestValues::fromDateTime));
    json += ",\"valid_to\":" + jsonText(value(&KeyRequestValues::toDateTime));
    json += ",\"line_dates\":";
    // An array is written only when both date fields were derived; if either is missing, the whole
    // key is null.
    json += record.firstLineDate && record.secondLineDate
                ? "[" + jsonText(record.firstLineDate) + "," + jsonText(record.secondLineDate) + "]"
                : null;
    json += ",\"line_sent\":";
    json += record.lineSent ? "true" : "false";
    json += ",\"code\":" + jsonText(record.code);
    json += ",\"answer\":" + jsonString(answerName(record.answer));
    json += ",\"reason\":" + jsonText(record.reason);
    json += ",\"failure\":" + jsonText(record.failure);
    json += "}";
    return json;
}

std::string lateReplyJson(const KeyRecord& record, std::string_view lateStamp,
                          std::string_view receivedStamp, std::string_view answeredStamp)
{
    const auto value = [&record](Text KeyRequestValues::*field) -> std::optional<Text> {
        if (!record.request) {
            return std::nullopt;
        }
        return (*record.request).*field;
    };
    // A record without late data yields a default LateReply, so code and reply come out as empty
    // strings and keys_made as false, never null.
    const KeyRecord::LateReply late = record.late.value_or(KeyRecord::LateReply{});
    std::string json = "{\"late_reply\":" + jsonString(lateStamp);
    json += ",\"received\":" + jsonString(receivedStamp);
    json += frontDeskJson(record);
    json += ",\"room\":" + jsonText(value(&KeyRequestValues::room));
    json += ",\"folio\":" + jsonText(value(&KeyRequestValues::folio));
    json += ",\"key_count\":" + jsonText(value(&KeyRequestValues::keyCount));
    json += ",\"key_type\":" + jsonText(value(&KeyRequestValues::keyType));
    json += ",\"answered\":" + jsonString(answeredStamp);
    json += ",\"answer\":" + jsonString(answerName(record.answer));
    // Written with jsonString directly, so an empty code gives an empty string here, not null as
    // in the request's own record.
    json += ",\"code\":" + jsonString(toUtf8(late.code));
    json += ",\"keys_made\":";
    json += late.keysMade ? "true" : "false";
    json += ",\"reply\":" + jsonString(toUtf8(late.reply));
    json += "}";
    return json;
}

} // namespace gateway
