// What --check shows: every setting in force with where it was read, a setting given twice, what
// the machine says of the files' folders, the listen addresses and the lock system's name; and
// the remedies the start-up failures append.

#include "app/ProgramOptions.h"
#include "app/SettingsFile.h"
#include "app/SettingsReport.h"
#include "gateway/base/Errors.h"
#include "gateway/base/Settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

using namespace gateway;
using namespace app;

namespace {

// Tests the --check report and the start-up remedies by building settings from a text and
// command-line words, then comparing exact lines. options() runs the text through parseSettings as
// if read from the settings file, then parseProgramOptions merges the words into a ProgramOptions.
// settingsReport, checkSettings, checkVerdict and the remedy functions all take that result.
// FakeMachine answers checkSettings' questions about folders, addresses and host names from maps,
// and records each question asked. linesOf picks the report lines that start with a given prefix,
// such as the warnings or errors.
const std::string file = "/etc/velmor_snd.conf";

// The text counts as the file's lines, so a setting on the third line of text is reported as
// "/etc/velmor_snd.conf:3". The program is Server unless a test names another.
ProgramOptions options(const std::string& text, std::vector<const char*> words = {},
                       Program program = Program::Server)
{
    // By convention argv's first entry is the program's name, so a name is put in front and words
    // can hold just the options.
    words.insert(words.begin(), "program");
    // words is not changed after the insert, so words.data() stays valid for the whole call.
    return parseProgramOptions(static_cast<int>(words.size()), words.data(), false,
                               parseSettings(text, file), file, program);
}

// The lines of the report that begin with prefix.
std::vector<std::string> linesOf(const std::vector<std::string>& lines, const std::string& prefix)
{
    std::vector<std::string> found;
    // rfind(prefix, 0) only matches at position 0, so this is a starts-with test. For example, the
    // prefix "listen" does not catch "metrics-listen = ...".
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(found),
                 [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    return found;
}

// A machine whose answers the test gives: the folders, addresses and names it lists fail.
struct FakeMachine
{
    // Maps a folder to the trouble the machine reports for it; a folder that is not listed is
    // fine.
    std::map<std::string, std::string> folders;
    std::map<std::string, std::string> addresses;
    std::map<std::string, std::string> hosts;
    // Every question, in the order checkSettings asked it.
    std::vector<std::string> asked;

    // The returned callbacks capture this, so the FakeMachine must outlive every use of them.
    MachineChecks checks()
    {
        // Records the question, then returns the listed trouble, or an empty string when there is
        // none.
        const auto answer = [this](const std::map<std::string, std::string>& troubles,
                                   const std::string& what) {
            asked.push_back(what);
            const auto found = troubles.find(what);
            return found == troubles.end() ? std::string() : found->second;
        };
        // The callbacks go in MachineChecks' member order: folders, then addresses, then host
        // names. An address is turned into text before the lookup.
        return {
            [=, this](const std::string& folder) { return answer(folders, folder); },
            [=, this](const IpAddress& address) { return answer(addresses, addressText(address)); },
            [=, this](const std::string& host) { return answer(hosts, host); }};
    }
};

} // namespace

// Comment and blank lines count toward line numbers: link-host is the text's third line because a
// comment and a blank line come before it.
TEST(SettingsReport, ShowsEverySettingWithItsValueAndWhereItWasRead)
{
    const ProgramOptions given =
        options("# the lock system\n\nlink-host = 10.1.2.3\nallow = 10.1.20.0/24\n"
                "allow = 10.1.21.17\nlisten = 127.0.0.1\nraw-log = yes\n",
                {"--link-port", "8265", "--listen", "::1", "--log-file=/var/log/v.log"});
    // Lines come in the report's fixed order for Server, not the order given. Defaults are shown
    // even when their value is empty.
    const std::vector<std::string> expected = {
        "link-host = 10.1.2.3   (/etc/velmor_snd.conf:3)",
        "link-port = 8265   (command line)",
        "port = 3000   (default)",
        // The command line's list replaces the file's.
        "listen = ::1   (command line)",
        "allow = 10.1.20.0/24   (/etc/velmor_snd.conf:4)",
        "allow = 10.1.21.17   (/etc/velmor_snd.conf:5)",
        "max-connections = 0   (default)",
        "metrics-listen =   (default)",
        "metrics-allow =   (default)",
        "raw-log = yes   (/etc/velmor_snd.conf:7)",
        "log-file = /var/log/v.log   (command line)",
        "key-record =   (default)",
        "keep-months = 24   (default)",
        "idle-timeout = 0   (default)",
        "reconnect = 10   (default)",
        "connect-timeout = 10   (default)",
    };
    EXPECT_EQ(settingsReport(given, Program::Server), expected);
}

// Each program reports only its own settings. A setting that belongs to the other program is left
// out, not shown as an error, and a shared setting such as reconnect has a different default for
// each program.
TEST(SettingsReport, EachProgramShowsItsOwnSettingsAndDefaults)
{
    const std::vector<std::string> window = settingsReport(
        options("raw-log = yes\nlog-lines = 500\n", {}, Program::Window), Program::Window);
    EXPECT_TRUE(linesOf(window, "raw-log").empty()) << "velmor_sndd's alone";
    EXPECT_EQ(linesOf(window, "log-lines"),
              std::vector<std::string>{"log-lines = 500   (/etc/velmor_snd.conf:2)"});
    EXPECT_EQ(linesOf(window, "reconnect"), std::vector<std::string>{"reconnect = 0   (default)"})
        << "the window's own default";
    EXPECT_EQ(linesOf(window, "listen"), std::vector<std::string>{"listen = *   (default)"});

    const std::vector<std::string> server =
        settingsReport(options("log-lines = 500\n"), Program::Server);
    EXPECT_TRUE(linesOf(server, "log-lines").empty()) << "the window's alone";
    EXPECT_EQ(linesOf(server, "raw-log"), std::vector<std::string>{"raw-log = no   (default)"});
}

// Only single-valued settings warn. The count and the sources are named, then which value wins:
// "the later one" when one source gives it twice, and "the command line's" when the command line
// is one of the sources.
TEST(SettingsReport, WarnsOfASettingGivenTwiceAndSaysWhichOneIsUsed)
{
    struct Case
    {
        std::string text;
        std::vector<const char*> words;
        std::vector<std::string> warnings;
    } cases[] = {
        {"link-host = 10.1.2.3\n#\n#\n#\n#\n#\n#\n#\nlink-host = 10.1.2.4\n",
         {},
         {"warning: link-host is given twice (/etc/velmor_snd.conf:1 and :9); the later one, "
          "10.1.2.4, is used"}},
        {"port = 3001\n",
         {"--port", "3002"},
         {"warning: port is given twice (/etc/velmor_snd.conf:1 and the command line); the "
          "command line's, 3002, is used"}},
        {"",
         {"--reconnect", "5", "--reconnect=7"},
         {"warning: reconnect is given twice (the command line twice); the later one, 7, is "
          "used"}},
        {"idle-timeout = 1\nidle-timeout = 2\n",
         {"--idle-timeout", "3"},
         {"warning: idle-timeout is given 3 times (/etc/velmor_snd.conf:1, :2 and the command "
          "line); the command line's, 3, is used"}},
        {"raw-log = yes\nraw-log = no\n",
         {},
         {"warning: raw-log is given twice (/etc/velmor_snd.conf:1 and :2); the later one, no, "
          "is used"}},
        // A list takes one value a line, and the command line's replaces the file's: no warning.
        {"allow = 10.0.0.1\nallow = 10.0.0.2\nlisten = 127.0.0.1\n", {"--listen", "::1"}, {}},
        {"link-host = 10.1.2.3\n", {"--link-port", "8265"}, {}},
    };
    // SCOPED_TRACE labels any failure with the case's text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(linesOf(settingsReport(options(c.text, c.words), Program::Server), "warning:"),
                  c.warnings);
    }
}

// A folder that cannot take a file, or an address that is not this machine's, is an error and
// counts toward report.errors. A host name that does not resolve is only a warning.
TEST(SettingsReport, ChecksTheFoldersTheListenAddressesAndTheLockSystemsName)
{
    struct Case
    {
        std::string name;
        std::string text;
        std::vector<const char*> words;
        FakeMachine machine;
        std::vector<std::string> said;
        int errors;
    } cases[] = {
        {"all is well",
         "log-file = /var/log/v/v.log\nkey-record = keys.jsonl\nlisten = 127.0.0.1\n",
         {},
         {},
         {},
         0},
        {"a folder that is not there",
         "key-record = /nowhere/keys.jsonl\n",
         {},
         {{{"/nowhere", "No such file or directory"}}, {}, {}, {}},
         {"error: key-record = /nowhere/keys.jsonl (/etc/velmor_snd.conf:1): its folder /nowhere "
          "cannot take the file: No such file or directory"},
         1},
        {"a bare file name is in the working folder",
         "",
         {"--log-file", "v.log"},
         {{{".", "Permission denied"}}, {}, {}, {}},
         {"error: log-file = v.log (command line): its folder . cannot take the file: Permission "
          "denied"},
         1},
        {"an address not this machine's",
         "listen = 127.0.0.1\nlisten = 192.0.2.7\n",
         {},
         {{}, {{"192.0.2.7", "Cannot assign requested address"}}, {}, {}},
         {"error: listen = 192.0.2.7 (/etc/velmor_snd.conf:2) is no address of this machine to "
          "listen on: Cannot assign requested address"},
         1},
        {"a name that does not resolve is a warning only",
         "link-host = locks.example\n",
         {},
         {{}, {}, {{"locks.example", "Host not found"}}, {}},
         {"warning: link-host = locks.example (/etc/velmor_snd.conf:1) does not resolve from "
          "here: Host not found"},
         0},
        {"every failure counts",
         "log-file = /a/v.log\nkey-record = /b/k.jsonl\n",
         {"--listen", "192.0.2.7", "--listen", "192.0.2.8"},
         {{{"/a", "gone"}, {"/b", "gone"}},
          {{"192.0.2.7", "not here"}, {"192.0.2.8", "not here"}},
          {},
          {}},
         {"error: log-file = /a/v.log (/etc/velmor_snd.conf:1): its folder /a cannot take the "
          "file: gone",
          "error: key-record = /b/k.jsonl (/etc/velmor_snd.conf:2): its folder /b cannot take the "
          "file: gone",
          "error: listen = 192.0.2.7 (command line) is no address of this machine to listen on: "
          "not here",
          "error: listen = 192.0.2.8 (command line) is no address of this machine to listen on: "
          "not here"},
         4},
    };
    // The loop takes each case by non-const reference because checks() is non-const and its
    // callbacks write to that case's machine's asked list.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramOptions given = options(c.text, c.words);
        // The callbacks point into c.machine, which lives in cases for the whole loop.
        const CheckReport report = checkSettings(given, Program::Server, c.machine.checks());
        // Errors come first, then warnings, so each case lists its expected lines in that order.
        std::vector<std::string> said = linesOf(report.lines, "error:");
        const std::vector<std::string> warnings = linesOf(report.lines, "warning:");
        said.insert(said.end(), warnings.begin(), warnings.end());
        EXPECT_EQ(said, c.said);
        EXPECT_EQ(report.errors, c.errors);
        // The report must be the settings report followed by exactly the error and warning lines.
        // In "every failure counts", dropping the last 4 lines leaves settingsReport's output
        // unchanged.
        EXPECT_EQ(std::vector<std::string>(report.lines.begin(),
                                           report.lines.end() - static_cast<long>(said.size())),
                  settingsReport(given, Program::Server))
            << "the settings first, then what the machine says";
    }
}

// options("") leaves log-file and key-record empty and listen at "*", so the only question left is
// the default link-host name.
TEST(SettingsReport, AsksTheMachineOnlyWhatIsSet)
{
    FakeMachine machine;
    checkSettings(options(""), Program::Server, machine.checks());
    EXPECT_EQ(machine.asked, std::vector<std::string>{settings::linkHost})
        << "no file, no listen address: only the lock system's name";
}

// The verdict names the program, says "fine" or counts the errors with "error" or "errors" to
// match the number, and names the file that was read. An empty file name gives "no settings file
// at" followed by the last argument's path.
TEST(SettingsReport, TheVerdictIsTheFineLineOrCountsTheErrors)
{
    struct Case
    {
        int errors;
        Program program;
        std::string settingsFile;
        std::string verdict;
    } cases[] = {
        {0, Program::Server, "/srv/v.conf",
         "velmor_sndd: the settings are fine (read from /srv/v.conf)"},
        {0, Program::Window, "",
         "velmor_snd: the settings are fine (no settings file at /etc/velmor_snd.conf)"},
        {1, Program::Server, "/srv/v.conf",
         "velmor_sndd: the settings are not fine: 1 error (read from /srv/v.conf)"},
        {3, Program::Window, "/srv/v.conf",
         "velmor_snd: the settings are not fine: 3 errors (read from /srv/v.conf)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.verdict);
        // {{}, c.errors} is a CheckReport with no lines; only the error count matters here.
        EXPECT_EQ(checkVerdict({{}, c.errors}, c.program, c.settingsFile, "/etc/velmor_snd.conf"),
                  c.verdict);
    }
}

// Each remedy gives the deciding settings with their values and where each was read. A list shows
// every entry with its own source, and a default is marked "(default)".
TEST(SettingsReport, RemediesNameTheSettingsThatDecideAndWhereTheyWereRead)
{
    const ProgramOptions given =
        options("\nlink-port = 8265\nlisten = 127.0.0.1\nlisten = ::1\n",
                {"--port", "3001", "--key-record", "/var/lib/v/keys.jsonl"});
    EXPECT_EQ(
        linkRemedy(given),
        "check link-host = " + std::string(settings::linkHost) +
            " (default) and link-port = 8265 "
            "(/etc/velmor_snd.conf:2), and that the lock system's interface server is running");
    EXPECT_EQ(listenRemedy(given),
              "check listen = 127.0.0.1 (/etc/velmor_snd.conf:3), ::1 (/etc/velmor_snd.conf:4) "
              "and port = 3001 (command line): each address must be one of this machine's, and "
              "the port free (no other program listening on it)");
    EXPECT_EQ(listenRemedy(options("")),
              "check listen = * (default) and port = 3000 (default): each address must be one of "
              "this machine's, and the port free (no other program listening on it)");
    EXPECT_EQ(fileRemedy(given, "key-record"),
              "check key-record = /var/lib/v/keys.jsonl (command line): its folder /var/lib/v "
              "must be there, and this program allowed to create and write files in it");
}

// startRemedy picks its remedy from the failure. A bind failure gives the listen remedy, a failure
// to open the log file or the key record gives that file's remedy, and any other failure gives an
// empty string.
TEST(SettingsReport, AFailedStartsRemedyIsTheStepsItFailedAt)
{
    const ProgramOptions given =
        options("\nlisten = 127.0.0.1\n",
                {"--log-file", "/var/log/v/v.log", "--key-record", "/var/lib/v/keys.jsonl"});
    const struct Case
    {
        const char* name;
        std::exception_ptr failure;
        std::string remedy;
    } cases[] = {
        {"a port that cannot be had",
         std::make_exception_ptr(
             EIdCouldNotBindSocket("Could not bind socket.", 10048, "Address already in use.")),
         listenRemedy(given)},
        {"the log file",
         std::make_exception_ptr(
             std::runtime_error("cannot open the log file /var/log/v/v.log: No such file")),
         fileRemedy(given, "log-file")},
        {"the key record",
         std::make_exception_ptr(
             std::runtime_error("cannot open the key record /var/lib/v/keys.jsonl: No such file")),
         fileRemedy(given, "key-record")},
        {"anything else", std::make_exception_ptr(std::runtime_error("out of memory")), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // Rethrowing lets startRemedy see each failure as a std::exception while keeping its
            // own type.
            std::rethrow_exception(c.failure);
        } catch (const std::exception& failure) {
            EXPECT_EQ(startRemedy(given, failure), c.remedy);
        }
    }
    // Without this, the log-file and key-record cases could pass even if the wrong file's remedy
    // were chosen.
    EXPECT_NE(fileRemedy(given, "log-file"), fileRemedy(given, "key-record"));
}

// The folder is everything before the last slash. A bare name gives ".", and a file at the root
// gives "/".
TEST(SettingsReport, AFilesFolder)
{
    EXPECT_EQ(folderOf("/var/log/velmor_sndd/keys.jsonl"), "/var/log/velmor_sndd");
    EXPECT_EQ(folderOf("keys.jsonl"), ".");
    EXPECT_EQ(folderOf("/keys.jsonl"), "/");
    EXPECT_EQ(folderOf("logs/keys.jsonl"), "logs");
}
