/*
 * Stamps and writes lines through a LogFile and passes each outcome to WriteFailures, which
 * reports failures. m_failures is built first because the file's options take its trouble handler.
 */
#include "app/StampedLogFile.h"

namespace app {

StampedLogFile::StampedLogFile(std::string path, Complaint complain,
                               gateway::LogFileOptions options)
    : m_failures(std::move(complain), "log file", "line"),
      m_file(std::move(path), "log file", m_failures.withTrouble(std::move(options)))
{
}

void StampedLogFile::write(const std::string& line)
{
    m_failures.tell(path(), m_file.appendStamped(line));
}

void StampedLogFile::write(std::span<const std::string> lines)
{
    // The line count lets a failed batch count every line it lost.
    m_failures.tell(path(), m_file.appendStamped(lines), static_cast<int>(lines.size()));
}

} // namespace app
