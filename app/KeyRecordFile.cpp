/*
 * Writes each key record as one JSON line to a LogFile, passing each write's outcome to
 * WriteFailures, which is built first so the options it hands the file already carry its
 * reporting.
 */
#include "app/KeyRecordFile.h"

#include "gateway/platform/LocalClock.h"

using namespace gateway;

namespace app {

KeyRecordFile::KeyRecordFile(std::string path, Complaint complain, LogFileOptions options)
    : m_failures(std::move(complain), "key record", "record"),
      m_file(std::move(path), "key record", m_failures.withTrouble(std::move(options)))
{
}

void KeyRecordFile::write(const KeyRecord& record)
{
    const std::string received = isoTimestamp(localTimeAt(record.received));
    const std::string answered = isoTimestamp(localTimeAt(record.answered));
    // A record with a late reply is written in the late-reply form, which also carries the time
    // the late reply came; all three times are stamped in local time.
    const std::string line =
        record.late
            ? lateReplyJson(record, isoTimestamp(localTimeAt(record.late->at)), received, answered)
            : keyRecordJson(record, received, answered);
    // Nothing here throws on a failed write: the outcome of append goes to m_failures together
    // with the file's path.
    m_failures.tell(path(), m_file.append(line));
}

} // namespace app
