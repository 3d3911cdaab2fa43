/*
 * Holds the one static table of every option both programs take, and answers lookups on it. It
 * also turns an entry into its --help lines. optionUsage keeps only the help lines meant for the
 * program and system, fills in the placeholders, and lays out the lines under a head of the
 * option's forms and value name. The head is padded to textColumn, or put on a line of its own
 * when it is longer. The table's order is the order --help and --check show.
 */
#include "app/OptionTable.h"

#include "gateway/base/Settings.h"

#include <algorithm>

using namespace gateway;

namespace app {

namespace {

using Kind = OptionKind;
using Action = ProgramOptions::Action;

// The otherProgram text shared by every option only the server takes.
constexpr std::string_view serverOnly = "velmor_sndd only; the window shows its log";

// The table itself. Static data, built once: the lock system's default host is set at build time.
std::span<const OptionEntry> entries()
{
    // A function-local static, so it is built on the first call and every later call returns the
    // same array. The designated initializers must follow OptionEntry's member order, so a field
    // added to an entry goes in at that place. Defaults can differ by program: reconnect is 10 for
    // the server and 0 for the window, and connect-timeout has a server default only.
    static const OptionEntry table[] = {
        {.name = "link-host",
         .kind = Kind::Host,
         .valueName = "HOST",
         .defaultText = settings::linkHost,
         .field = &ProgramOptions::linkHost,
         .help = {{{"the lock system's interface server (default {default})"}}}},
        {.name = "link-port",
         .kind = Kind::Number,
         .valueName = "PORT",
         .minimum = 1,
         .maximum = 65535,
         .defaults = forBoth(settings::linkPort),
         .field = &ProgramOptions::linkPort,
         .help = {{{"the interface server's port (default {default})"}}}},
        {.name = "port",
         .kind = Kind::Number,
         .valueName = "PORT",
         .minimum = 1,
         .maximum = 65535,
         .defaults = forBoth(settings::listenerPort),
         .field = &ProgramOptions::port,
         .listening = true,
         .help = {{{"port for key requests (default {default})"}}}},
        {.name = "listen",
         .kind = Kind::ListenAddress,
         .valueName = "ADDRESS",
         .defaultText = "*",
         .field = &ProgramOptions::listenAddresses,
         .listening = true,
         .help = {{{"listen for key requests on this IPv4 or IPv6 address only;\n"
                    "repeat it for more (default {default}: every address)"}}}},
        {.name = "allow",
         .kind = Kind::AddressRange,
         .valueName = "ADDRESS[/PREFIX]",
         .field = &ProgramOptions::allowed,
         .help = {{{"serve front desks from this address or range only, such as\n"
                    "192.0.2.10 or 10.1.0.0/16; repeat it for more (default: any);\n"
                    "other connections are closed unread and logged"}}}},
        {.name = "max-connections",
         .kind = Kind::Number,
         .valueName = "N",
         .minimum = 0,
         .maximum = 1'000'000,
         .defaults = forBoth(0),
         .field = &ProgramOptions::maxConnections,
         .help = {{{"serve at most N front-desk connections at once; more are\n"
                    "closed at once and logged (default {default}: no limit)"}}}},
        {.name = "metrics-listen",
         .kind = Kind::Endpoint,
         .valueName = "ADDRESS:PORT",
         .field = &ProgramOptions::metricsListen,
         .help = {{{"answer monitoring over HTTP there: /health (200 while key\n"
                    "requests can be served, else 503 and why) and /metrics\n"
                    "(Prometheus text), such as 127.0.0.1:9464 or [::1]:9464;\n"
                    "repeat it for more (default: off)"}}}},
        {.name = "metrics-allow",
         .kind = Kind::AddressRange,
         .valueName = "ADDRESS[/PREFIX]",
         .field = &ProgramOptions::metricsAllowed,
         .help = {{{"answer monitoring from this address or range only; repeat\n"
                    "it for more (default: any that can reach it)"}}}},
        {.name = "raw-log",
         .kind = Kind::Flag,
         .programs = Programs::Server,
         .otherProgram = serverOnly,
         .field = &ProgramOptions::rawLog,
         .help = {{{"log lines exactly as they are; by default control characters\n"
                    "are written as <STX>, <ETX>, <EOT>, <CR>, <LF> or <0xNN>, so\n"
                    "each log line stays one line"}}}},
        {.name = "log-file",
         .kind = Kind::Path,
         .valueName = "PATH",
         .field = &ProgramOptions::logFile,
         .servicePath = "C:\\logs\\velmor.log",
         .help = {{{"append the log and the program's own lines to PATH, each\n"
                    "line stamped with the local time (created readable by owner\n"
                    "and group only), instead of standard output and error",
                    Programs::Server},
                   {"append every log line to PATH as well, stamped with the local\n"
                    "time and written readably (created readable by owner and\n"
                    "group only)",
                    Programs::Window},
                   {"(SIGHUP reopens it)", Programs::Both, Systems::NotWindows}}}},
        // The most lines the log pane may keep: about 50 MB of pane at the longest log lines a
        // request writes; the log file keeps every line beyond them.
        {.name = "log-lines",
         .kind = Kind::Number,
         .valueName = "N",
         .minimum = 1,
         .maximum = 100'000,
         .defaults = forBoth(defaultLogLines),
         .programs = Programs::Window,
         .otherProgram = "velmor_snd only; velmor_sndd has no log pane",
         .field = &ProgramOptions::logLines,
         .help = {{{"the log pane keeps the latest N log lines, older ones leave\n"
                    "from the top (default {default}, at most {maximum})"}}}},
        {.name = "key-record",
         .kind = Kind::Path,
         .valueName = "PATH",
         .field = &ProgramOptions::keyRecord,
         .servicePath = "C:\\logs\\keys.jsonl",
         .help = {{{"append one JSON line to PATH for every key request read: who\n"
                    "asked, for which room and dates, what went to the lock system,\n"
                    "its code and the answer given (created readable by owner and\n"
                    "group only)"},
                   {"(SIGHUP reopens it)", Programs::Both, Systems::NotWindows}}}},
        // Up to a hundred years: beyond it is a typo, not a policy. On Windows the files roll
        // over by themselves; elsewhere logrotate moves them aside.
        {.name = "keep-months",
         .kind = Kind::Number,
         .valueName = "N",
         .minimum = 0,
         .maximum = 1200,
         .defaults = forBoth(settings::keepMonths),
         .field = &ProgramOptions::keepMonths,
         .help = {{{"keep N months of the log file and key record (default {default};\n"
                    "0: all): they roll over monthly, the first line of a month\n"
                    "moving each file aside with its month in the name\n"
                    "(keys-2026-11.jsonl) and beginning a new one; older month\n"
                    "files are removed then",
                    Programs::Both, Systems::Windows},
                   {"on Windows, months of the log file and key record kept as\n"
                    "they roll over by themselves (default {default}; 0: all); here\n"
                    "logrotate moves them aside (/etc/logrotate.d/velmor_sndd)",
                    Programs::Both, Systems::NotWindows}}}},
        {.name = "idle-timeout",
         .kind = Kind::Number,
         .valueName = "SECONDS",
         .minimum = 0,
         .maximum = 24 * 60 * 60,
         .defaults = forBoth(0),
         .field = &ProgramOptions::idleTimeoutSeconds,
         .help = {{{"close a front desk's connection when nothing has come on it\n"
                    "for that long (default {default}: never, as front-desk programs may\n"
                    "keep their connection open between requests)"}}}},
        // The window's link as it always was: connected once, with the system's own time limit.
        {.name = "reconnect",
         .kind = Kind::Number,
         .valueName = "SECONDS",
         .minimum = 0,
         .maximum = 24 * 60 * 60,
         .defaults = {.server = 10, .window = 0},
         .field = &ProgramOptions::reconnectSeconds,
         .help = {{{"connect the link to the lock system in the background, and\n"
                    "again whenever it is lost or a reply did not come in time,\n"
                    "retrying every SECONDS; meanwhile requests fail at once"},
                   {"(default {default}; 0: connect once at start, and a lost link needs\n"
                    "a restart)",
                    Programs::Server},
                   {"(default {default}: connect once at start, and a lost link needs a\n"
                    "restart)",
                    Programs::Window}}}},
        {.name = "connect-timeout",
         .kind = Kind::Number,
         .valueName = "SECONDS",
         .minimum = 1,
         .maximum = 10 * 60,
         .defaults = {.server = 10},
         .field = &ProgramOptions::connectTimeoutSeconds,
         .help = {{{"give up each connect attempt to the lock system after SECONDS"},
                   {"(default {default})", Programs::Server},
                   {"(default: when the system gives up)", Programs::Window}}}},
        {.name = "config",
         .kind = Kind::Path,
         .valueName = "PATH",
         .inSettingsFile = false,
         .field = &ProgramOptions::settingsFile,
         .servicePath = "C:\\velmor\\velmor_snd.conf",
         .help = {{{"read the settings from PATH instead of\n"
                    "{settings-file}"}}}},
        {.name = "check",
         .kind = Kind::Action,
         .inSettingsFile = false,
         .action = Action::Check,
         .help = {{{"show every setting in force, each with where it was read,\n"
                    "check what can be checked without starting (the files'\n"
                    "folders, the listen addresses, the lock system's name), and\n"
                    "end (exit 0 when fine, 1 for errors found, 2 for a bad\n"
                    "setting)"},
                   {"(with --install-service: as registering the service would\n"
                    "check them, registering nothing)",
                    Programs::Server, Systems::Windows}}}},
        {.name = "install-service",
         .kind = Kind::Action,
         .valueName = "[OPTIONS]",
         .programs = Programs::Server,
         .inSettingsFile = false,
         .otherProgram = serverOnly,
         .windowsService = true,
         .action = Action::InstallService,
         .help = {{{"register the Windows service velmor_sndd (automatic start)\n"
                    "that runs with the other options given; its log goes to\n"
                    "--log-file (a full path), by default\n"
                    "%ProgramData%\\velmor_sndd\\velmor_sndd.log, and its key\n"
                    "record to --key-record, by default\n"
                    "%ProgramData%\\velmor_sndd\\keys.jsonl"}}}},
        {.name = "uninstall-service",
         .kind = Kind::Action,
         .programs = Programs::Server,
         .inSettingsFile = false,
         .otherProgram = serverOnly,
         .windowsService = true,
         .action = Action::UninstallService,
         .help = {{{"stop the service and remove it"}}}},
        // What the registered command line says: the service manager starts it so.
        {.name = "service",
         .kind = Kind::Action,
         .programs = Programs::Server,
         .inSettingsFile = false,
         .otherProgram = serverOnly,
         .windowsService = true,
         .action = Action::RunAsService},
        // As most programs take them.
        {.name = "help",
         .shortForm = 'h',
         .kind = Kind::Action,
         .inSettingsFile = false,
         .action = Action::Help,
         .help = {{{"show this text"}}}},
        {.name = "version",
         .shortForm = 'V',
         .kind = Kind::Action,
         .inSettingsFile = false,
         .action = Action::Version,
         .help = {{{"show the version"}}}},
    };
    // The array converts to a span over all its entries; pointers into it stay valid for the whole
    // run.
    return table;
}

// Where the option's text starts on its first line.
constexpr std::size_t textColumn = 21;

// Replaces every occurrence of placeholder in text with value.
void replace(std::string& text, std::string_view placeholder, const std::string& value)
{
    // The next search starts just past the inserted value, so a value that itself contains the
    // placeholder is not replaced again. Replacing with "" resumes at the same place without
    // looping forever.
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
}

// Every is shown on both kinds of system, Windows only when windows is true, and NotWindows only
// when it is false.
bool shownOn(Systems systems, bool windows)
{
    return systems == Systems::Every || (systems == Systems::Windows) == windows;
}

} // namespace

// The three kinds that gather a list, one value added for each time the option is given.
bool isList(OptionKind kind)
{
    return kind == Kind::ListenAddress || kind == Kind::AddressRange || kind == Kind::Endpoint;
}

// Both takes either program. Server takes only the server, and Window takes any program but the
// server.
bool includes(Programs programs, Program program)
{
    return programs == Programs::Both ||
           (programs == Programs::Server) == (program == Program::Server);
}

std::span<const OptionEntry> optionTable()
{
    return entries();
}

// A linear search by exact name, without the leading --. The result points into the static table,
// or is null for an unknown name.
const OptionEntry* findOption(std::string_view name)
{
    const auto table = entries();
    const auto found = std::find_if(table.begin(), table.end(), [name](const OptionEntry& entry) {
        return entry.name == name;
    });
    return found == table.end() ? nullptr : &*found;
}

// An unset default stays nullopt; for example, connect-timeout for the window has none.
std::optional<long long> defaultNumber(const OptionEntry& entry, Program program)
{
    return program == Program::Server ? entry.defaults.server : entry.defaults.window;
}

std::string defaultText(const OptionEntry& entry, Program program)
{
    // A text default wins over any number, so listen shows "*" and link-host shows its build-time
    // host.
    if (!entry.defaultText.empty()) {
        return std::string(entry.defaultText);
    }
    const std::optional<long long> number = defaultNumber(entry, program);
    // For example, max-connections gives "0" for either program, while connect-timeout gives ""
    // for the window.
    return number ? std::to_string(*number) : std::string();
}

// Builds the --help lines for one option: the head padded to textColumn, then each text line, with
// continuation lines indented to that column.
std::string optionUsage(const OptionEntry& entry, Program program, bool windows)
{
    std::string text;
    for (const HelpText& help : entry.help) {
        // A help slot left empty, or one meant for the other program or system, is skipped. For
        // example, log-file on Linux for the server shows its first and third lines, joined by
        // "\n".
        if (!help.text.empty() && includes(help.programs, program) &&
            shownOn(help.systems, windows)) {
            text += (text.empty() ? "" : "\n") + std::string(help.text);
        }
    }
    // An entry with nothing to show, such as service, which has no help, gives "" with no head at
    // all, so --help leaves it out.
    if (text.empty()) {
        return text;
    }
    // The placeholders are filled after the lines are joined. log-lines, for example, shows "at
    // most 100000", since {maximum} is the bare number.
    replace(text, "{default}", defaultText(entry, program));
    replace(text, "{maximum}", std::to_string(entry.maximum));
    // {settings-file} names the path the program reads by default on this kind of system.
    replace(text, "{settings-file}",
            windows ? "%ProgramData%\\velmor_snd\\velmor_snd.conf" : "/etc/velmor_snd.conf");
    // The head starts with two spaces, then "-h, " when there is a short form, then "--name", then
    // " VALUE" when the entry names a value.
    std::string head = "  ";
    if (entry.shortForm != 0) {
        // The braces build a two-character string, such as "-h".
        head += std::string{'-', entry.shortForm} + ", ";
    }
    head += "--" + std::string(entry.name);
    if (!entry.valueName.empty()) {
        head += " " + std::string(entry.valueName);
    }
    // A head too long for the column puts the text on the lines below it.
    head = head.size() < textColumn ? head + std::string(textColumn - head.size(), ' ')
                                    : head + "\n" + std::string(textColumn, ' ');
    // For example, "  -h, --help" is 12 characters, so it gets 9 spaces and its text starts on the
    // same line. "  --metrics-listen ADDRESS:PORT" is 31 characters, so its text starts on the
    // next line, indented 21.
    std::string usage = head;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        // On the last line end is npos, so substr takes the rest of the text; every line, the last
        // included, ends in "\n".
        usage += text.substr(start, end - start) + "\n";
        if (end == std::string::npos) {
            break;
        }
        // Each line after the first is indented to the text column. For example, "a\nb" gives
        // "a\n", then 21 spaces and "b\n".
        usage += std::string(textColumn, ' ');
        start = end + 1;
    }
    return usage;
}

} // namespace app
