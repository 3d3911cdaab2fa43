/*
 * Renders one MetricsSnapshot as Prometheus text exposition in a single string. Exposition keeps
 * the name set by its latest family() call and uses it for every sample() and histogram() after
 * it, so each family's samples must come before the next family call. Histograms are written as
 * cumulative buckets ending in +Inf, then _sum and _count. The file families appear only when the
 * snapshot lists files, and each process family only when its value is present; those take no
 * program prefix.
 */
#include "monitor/MetricsText.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace monitor {

namespace {

constexpr std::string_view prefix = "velmor_snd_";

// The shortest text that reads back as the same number, as Prometheus writes them.
std::string number(double value)
{
    char buffer[64];
    // With chars_format::fixed and no precision, to_chars writes the shortest fixed-notation text
    // that round-trips, so a bound of 0.25 becomes "0.25" and never an exponent form.
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return std::string(buffer, result.ptr);
}

std::string number(std::uint64_t value)
{
    return std::to_string(value);
}

// To the millisecond, as the log stamps it: finer than that only shows the double's rounding.
double seconds(std::chrono::system_clock::time_point moment)
{
    // duration_cast truncates toward zero, so 12.3456 s since the epoch becomes 12345 ms, which is
    // written as 12.345.
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
    return static_cast<double>(milliseconds) / 1000.0;
}

// A label value with its backslashes, quotes and line ends escaped.
std::string labelValue(std::string_view value)
{
    std::string escaped;
    for (const char c : value) {
        if (c == '\\' || c == '"') {
            escaped += '\\';
            escaped += c;
        } else if (c == '\n') {
            escaped += "\\n";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// A value of a label with a fixed set of values, as exporters write them: words joined with
// underscores ("not made" is not_made).
std::string labelWord(std::string_view words)
{
    std::string word(words);
    // Only spaces are replaced; every other character passes through unchanged, and an empty
    // reason gives an empty label value.
    std::replace(word.begin(), word.end(), ' ', '_');
    return word;
}

class Exposition
{
public:
    // A family's HELP and TYPE lines; name without the prefix unless own is false.
    void family(std::string_view name, std::string_view type, std::string_view help,
                bool own = true)
    {
        // m_name is kept for every later sample call until the next family replaces it.
        m_name = own ? std::string(prefix) + std::string(name) : std::string(name);
        m_text += "# HELP " + m_name + " " + std::string(help) + "\n";
        m_text += "# TYPE " + m_name + " " + std::string(type) + "\n";
    }
    // A sample of the current family; labels already written as name="value",….
    void sample(const std::string& value, std::string_view labels = {},
                std::string_view suffix = {})
    {
        // The suffix goes between the name and the labels, for example
        // key_request_duration_seconds_bucket{le="0.5"}.
        m_text += m_name + std::string(suffix);
        if (!labels.empty()) {
            m_text += "{" + std::string(labels) + "}";
        }
        m_text += " " + value + "\n";
    }
    void histogram(const gateway::HistogramCounts& counts)
    {
        // Buckets are cumulative. Any count past the last bound is labelled +Inf. With bounds
        // {0.1, 0.5} and counts {2, 3, 1}, the buckets are le 0.1 → 2, le 0.5 → 5 and +Inf → 6.
        std::uint64_t cumulative = 0;
        for (std::size_t i = 0; i < counts.counts.size(); ++i) {
            cumulative += counts.counts[i];
            const std::string bound = i < counts.bounds.size() ? number(counts.bounds[i]) : "+Inf";
            sample(number(cumulative), "le=\"" + bound + "\"", "_bucket");
        }
        sample(number(counts.sumSeconds), {}, "_sum");
        // The count is the final cumulative sum of all counts, so it always equals the +Inf
        // bucket.
        sample(number(cumulative), {}, "_count");
    }
    // The built text is moved out, so this is meant as the last call on the object.
    std::string text() { return std::move(m_text); }

private:
    std::string m_text;
    std::string m_name;
};

std::string_view answerText(gateway::KeyRecord::Answer answer)
{
    // The switch has no default, so None and any value not listed fall through to "none".
    switch (answer) {
    case gateway::KeyRecord::Answer::Made:
        return "made";
    case gateway::KeyRecord::Answer::NotMade:
        return "not_made";
    case gateway::KeyRecord::Answer::None:
        break;
    }
    return "none";
}

} // namespace

std::string metricsText(const MetricsSnapshot& snapshot)
{
    Exposition out;
    out.family("key_requests_total", "counter",
               "Key requests read, by the answer given (made, not_made, none: the connection "
               "was closed unanswered) and, where no result code decided it, the reason the key "
               "record gives (not_sent_in_time, no_reply_in_time, link_down, front_desk_gone, "
               "request_not_readable, stopped).");
    // One sample per outcome, in snapshot order. The answer is a fixed word, while the reason is
    // free text turned into a label word.
    for (const gateway::RequestOutcome& outcome : snapshot.requests) {
        out.sample(number(outcome.count), "answer=\"" + std::string(answerText(outcome.answer)) +
                                              "\",reason=\"" + labelWord(outcome.reason) + "\"");
    }
    out.family("key_request_duration_seconds", "histogram",
               "Time from a key request's arrival to its end (answered or closed).");
    out.histogram(snapshot.requestTimes);
    out.family("last_keys_made_timestamp_seconds", "gauge",
               "When keys were last made (Unix time); 0 when none were since the start.");
    // A missing time is written as the literal 0, matching what the help text promises.
    out.sample(snapshot.lastKeysMade ? number(seconds(*snapshot.lastKeysMade)) : "0");
    out.family("front_desks_refused_total", "counter",
               "Front-desk connections closed unserved: from an address not allowed "
               "(not_allowed), or beyond the most connections at once (over_limit).");
    out.sample(number(snapshot.refusals.notAllowed), "reason=\"not_allowed\"");
    out.sample(number(snapshot.refusals.overLimit), "reason=\"over_limit\"");
    out.family("front_desk_connections", "gauge", "Front-desk connections open now.");
    // The cast picks the integer overload of number, so the count is written without a decimal
    // part.
    out.sample(number(static_cast<std::uint64_t>(snapshot.openConnections)));

    out.family("link_up", "gauge", "1 while the link to the lock system is connected, else 0.");
    out.sample(snapshot.linkUp ? "1" : "0");
    out.family("link_last_change_timestamp_seconds", "gauge",
               "When the link last came up or went down (Unix time); 0 before the first "
               "connect ended.");
    out.sample(snapshot.link.changedAt ? number(seconds(*snapshot.link.changedAt)) : "0");
    out.family("link_connects_total", "counter", "Connects of the link that succeeded.");
    out.sample(number(snapshot.link.connects));
    out.family("link_losses_total", "counter",
               "Links found closed or broken by the lock system or the network.");
    out.sample(number(snapshot.link.losses));
    out.family("link_discarded_bytes_total", "counter",
               "Bytes from the lock system that nobody asked for, discarded.");
    out.sample(number(snapshot.link.staleBytes));
    out.family("link_late_replies_total", "counter",
               "Replies that came after their wait was over, discarded: a key may have been "
               "made for a request that was told otherwise.");
    out.sample(number(snapshot.link.lateReplies));
    out.family("lock_replies_total", "counter",
               "Replies of the lock system that came whole to key requests, by result code: 001 "
               "and 002 from the start, any other code from when it first came, 16 codes at "
               "most; codes beyond those and codes that are not printable text under other, "
               "replies too short to hold a code under none.");
    for (const gateway::ReplyCodeCount& code : snapshot.replyCodes) {
        // Codes come from the lock system's replies, so they are escaped in case they hold quotes,
        // backslashes or line ends.
        out.sample(number(code.count), "code=\"" + labelValue(code.code) + "\"");
    }
    out.family("lock_reply_duration_seconds", "histogram",
               "Time from a line written to the lock system to its reply (or the end of the "
               "wait for it).");
    out.histogram(snapshot.replyTimes);

    // With no files, both file families are left out entirely rather than written with no samples.
    if (!snapshot.files.empty()) {
        out.family("file_writable", "gauge",
                   "1 while writes to the file (log_file, key_record) succeed, 0 from a failed "
                   "write until one succeeds again.");
        for (const FileState& file : snapshot.files) {
            out.sample(file.writable ? "1" : "0", "file=\"" + labelValue(file.file) + "\"");
        }
        out.family("file_lines_lost_total", "counter",
                   "Lines of the file (log_file, key_record) lost to writes that failed.");
        for (const FileState& file : snapshot.files) {
            out.sample(number(file.linesLost), "file=\"" + labelValue(file.file) + "\"");
        }
    }

    out.family("build_info", "gauge", "The program and its version; always 1.");
    // The program and version are escaped because they are free text placed inside quotes.
    out.sample("1", "program=\"" + labelValue(snapshot.program) + "\",version=\"" +
                        labelValue(snapshot.version) + "\"");
    // Passing false for own keeps the conventional process_ names without the program's prefix;
    // each of these families is written only when its value was obtained.
    if (snapshot.process.startedAt) {
        out.family("process_start_time_seconds", "gauge",
                   "Start time of the process since the Unix epoch in seconds.", false);
        out.sample(number(seconds(*snapshot.process.startedAt)));
    }
    if (snapshot.process.residentBytes) {
        out.family("process_resident_memory_bytes", "gauge", "Resident memory size in bytes.",
                   false);
        out.sample(number(*snapshot.process.residentBytes));
    }
    if (snapshot.process.openDescriptors) {
        out.family("process_open_fds", "gauge",
                   "Number of open file descriptors (on Windows: handles).", false);
        out.sample(number(*snapshot.process.openDescriptors));
    }
    return out.text();
}

} // namespace monitor
