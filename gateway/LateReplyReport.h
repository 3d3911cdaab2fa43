#pragma once

#include "gateway/KeyRecord.h"
#include "gateway/base/Text.h"

#include <chrono>
#include <string_view>

namespace gateway {

// A reply that came after its request's wait, put beside that request's record: the record
// to keep (the request's own, with the late reply's code and whether it makes keys).
KeyRecord lateReplyRecord(const KeyRecord& request, const Text& reply,
                          std::chrono::system_clock::time_point at);

// The log line for it, naming the request by room, folio and its received stamp, and saying
// whether keys were made against what the front desk was told: "Late reply from the lock
// system for room 101, folio 5001, received 2026-12-12T10:00:01.120+01:00: code 001, keys
// made, though its front desk was told none were: <reply>".
Text lateReplyLine(const KeyRecord& late, std::string_view receivedStamp);

} // namespace gateway
