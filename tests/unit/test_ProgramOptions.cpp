/*
 * Unit tests for parseProgramOptions, which turns argc/argv into a ProgramOptions value or throws
 * UsageError, whose message the tests compare word for word. It can also take settings read from a
 * file, the file's name and the program kind. The helpers parse and refusal put a program name in
 * front as argv[0], so each test lists only the options. refusal turns a successful parse into the
 * text "accepted", so one string comparison covers both outcomes. The cases cover defaults, values
 * and ranges, the order and origin of recorded settings, the Windows service actions, and which
 * options the window takes but the server does not.
 */
#include "app/ProgramOptions.h"
#include "gateway/base/OptionReader.h"

#include <gtest/gtest.h>

#include <vector>

using namespace gateway;
using namespace app;

namespace {

// Copies the words, puts a program name in front as argv[0] and parses them as the server;
// withServiceOptions is passed straight through and defaults to false, the case in which the
// service options are refused.
ProgramOptions parse(std::vector<const char*> words, bool withServiceOptions = false)
{
    // parseProgramOptions is handed argc and argv, so the first word must be the program's name;
    // without it the first real option would sit where the name is expected.
    words.insert(words.begin(), "velmor_sndd");
    // words.data() stays valid for the whole call because the vector lives until parse returns,
    // and the literals it points at live for the whole run.
    return parseProgramOptions(static_cast<int>(words.size()), words.data(), withServiceOptions);
}

// Returns the UsageError message, or "accepted" when parsing succeeds, so an unexpected success
// shows as a readable value; any other exception passes through and fails the test.
std::string refusal(std::vector<const char*> words, bool withServiceOptions = false)
{
    try {
        parse(std::move(words), withServiceOptions);
    } catch (const UsageError& error) {
        return error.what();
    }
    return "accepted";
}

} // namespace

// Checks each option's default from an empty command line, then the value it takes when given, in
// both the separate-word and the name=value form.
TEST(ProgramOptions, ReadsEveryOption)
{
    const ProgramOptions defaults = parse({});
    EXPECT_EQ(defaults.action, ProgramOptions::Action::Run);
    // Compared with settings::linkHost itself, so this holds whatever that constant is set to.
    EXPECT_EQ(defaults.linkHost, settings::linkHost);
    EXPECT_EQ(defaults.port, 3000);
    EXPECT_EQ(defaults.linkPort, 8264);
    EXPECT_FALSE(defaults.rawLog);

    // --port=3001 and --link-port 8265 show both forms are read; --raw-log is a bare flag and
    // takes no word after it.
    const ProgramOptions given =
        parse({"--link-host", "locks.example", "--port=3001", "--link-port", "8265", "--raw-log",
               "--idle-timeout", "300", "--log-file", "/var/log/velmor.log", "--reconnect", "5",
               "--connect-timeout", "3"});
    EXPECT_EQ(given.linkHost, "locks.example");
    EXPECT_EQ(given.port, 3001);
    EXPECT_EQ(given.linkPort, 8265);
    EXPECT_TRUE(given.rawLog);
    EXPECT_EQ(given.idleTimeoutSeconds, 300);
    EXPECT_EQ(given.logFile, "/var/log/velmor.log");
    EXPECT_EQ(defaults.logFile, "");
    EXPECT_EQ(defaults.idleTimeoutSeconds, 0);
    EXPECT_EQ(given.reconnectSeconds, 5);
    EXPECT_EQ(defaults.reconnectSeconds, 10) << "a server left running connects again";
    EXPECT_EQ(parse({"--reconnect", "0"}).reconnectSeconds, 0) << "0: the connect-once link";
    EXPECT_EQ(given.connectTimeoutSeconds, 3);
    EXPECT_EQ(defaults.connectTimeoutSeconds, 10);
    EXPECT_EQ(defaults.keepMonths, 24) << "two years of months, as logrotate keeps them";
    EXPECT_EQ(parse({"--keep-months", "36"}).keepMonths, 36);
    EXPECT_EQ(parse({"--keep-months=0"}).keepMonths, 0) << "0: every month kept";

    EXPECT_TRUE(defaults.listenAddresses.empty()) << "every address";
    EXPECT_TRUE(defaults.allowed.empty()) << "anyone";
    EXPECT_EQ(defaults.maxConnections, 0u);
    EXPECT_EQ(defaults.keyRecord, "");
    // Repeated --listen and --allow add to their lists in the order given.
    const ProgramOptions admission =
        parse({"--listen", "127.0.0.1", "--listen=::1", "--listen", "::ffff:192.0.2.1", "--allow",
               "10.0.0.0/8", "--allow", "2001:db8::/32", "--max-connections", "20", "--key-record",
               "/var/log/velmor_sndd/keys.jsonl"});
    EXPECT_EQ(admission.listenAddresses,
              (std::vector<IpAddress>{IpAddress::ipv4(127, 0, 0, 1), *parseIpAddress("::1"),
                                      IpAddress::ipv4(192, 0, 2, 1)}))
        << "a mapped address is listened on as its IPv4 address";
    ASSERT_EQ(admission.allowed.size(), 2u);
    // allowed[1] is the second --allow, so the list keeps command-line order.
    EXPECT_EQ(rangeText(admission.allowed[1]), "2001:db8::/32");
    EXPECT_EQ(admission.maxConnections, 20u);
    EXPECT_EQ(admission.keyRecord, "/var/log/velmor_sndd/keys.jsonl");
    // * stands for every address and is stored as an empty list, the same as the default.
    EXPECT_TRUE(parse({"--listen", "*"}).listenAddresses.empty());
    // Said to be unused when the service manager hands the sockets over: given is given, the
    // default value and every address included.
    EXPECT_FALSE(defaults.listenGiven);
    EXPECT_TRUE(given.listenGiven);
    // --port alone, even with its default 3000, sets listenGiven, so the flag records that a
    // listening option was named, not that a value changed.
    EXPECT_TRUE(parse({"--port", "3000"}).listenGiven);
    EXPECT_TRUE(parse({"--listen", "*"}).listenGiven);
    // --link-port and --metrics-listen do not count as listening options for this flag.
    EXPECT_FALSE(parse({"--link-port", "8265", "--metrics-listen", "127.0.0.1:9464"}).listenGiven);
    EXPECT_TRUE(defaults.metricsListen.empty()) << "monitoring is off unless asked for";
    const ProgramOptions monitoring =
        parse({"--metrics-listen", "127.0.0.1:9464", "--metrics-listen=[::1]:9465",
               "--metrics-allow", "10.9.0.0/16"});
    ASSERT_EQ(monitoring.metricsListen.size(), 2u);
    // endpointText writes an IPv6 endpoint in brackets, the same form it was given in.
    EXPECT_EQ(endpointText(monitoring.metricsListen[1]), "[::1]:9465");
    ASSERT_EQ(monitoring.metricsAllowed.size(), 1u);
    EXPECT_EQ(rangeText(monitoring.metricsAllowed[0]), "10.9.0.0/16");

    // --check, --help and --version each only set the action and take no value.
    EXPECT_EQ(parse({"--check"}).action, ProgramOptions::Action::Check);
    EXPECT_EQ(parse({"--config", "/srv/velmor.conf"}).settingsFile, "/srv/velmor.conf");

    EXPECT_EQ(parse({"--help"}).action, ProgramOptions::Action::Help);
    EXPECT_EQ(parse({"--version"}).action, ProgramOptions::Action::Version);
}

// -h and -V are the only short forms; one later in the line still sets the action, but as the
// value of an option that needs one it is taken as that value.
TEST(ProgramOptions, ShortFormsOfHelpAndVersion)
{
    struct Case
    {
        std::vector<const char*> words;
        ProgramOptions::Action action;
    } cases[] = {
        {{"-h"}, ProgramOptions::Action::Help},
        {{"-V"}, ProgramOptions::Action::Version},
        {{"--port", "3001", "-h"}, ProgramOptions::Action::Help},
        // A value that reads like one stays the option's value.
        {{"--log-file", "-h"}, ProgramOptions::Action::Run},
    };
    for (const auto& c : cases) {
        // Traces the case's last word, so a failure shows which case ran.
        SCOPED_TRACE(c.words.back());
        EXPECT_EQ(parse(c.words).action, c.action);
    }
    // The word after --log-file is stored as it stands, even when it looks like a short form.
    EXPECT_EQ(parse({"--log-file", "-V"}).logFile, "-V");
    // Short forms are case sensitive: -v and -H are refused as plain arguments, not as unknown
    // options.
    EXPECT_EQ(refusal({"-v"}), "unexpected argument '-v'") << "only the two short forms";
    EXPECT_EQ(refusal({"-H"}), "unexpected argument '-H'");
}

// Settings from the file come first in given, in file order with their line numbers, then the
// command-line options in the order typed, each with an empty Origin.
TEST(ProgramOptions, EachSettingKeepsWhereItWasGiven)
{
    const std::vector<Setting> settings = {
        {"link-host", "10.1.2.3", 4}, {"raw-log", "no", 6}, {"listen", "127.0.0.1", 9}};
    // This test calls parseProgramOptions directly, so argv[0] is written into words here.
    std::vector<const char*> words = {"velmor_sndd",  "--config",  "/etc/v.conf", "--check",
                                      "--listen=::1", "--raw-log", "--link-host", "10.1.2.4"};
    // The last argument is the settings file's name, which becomes the file in each Origin built
    // from a Setting.
    const ProgramOptions given = parseProgramOptions(static_cast<int>(words.size()), words.data(),
                                                     false, settings, "/etc/v.conf");
    const auto fromFile = [](int line) { return Origin{"/etc/v.conf", line}; };
    ASSERT_EQ(given.given.size(), 6u) << "--config and --check are no settings";
    // --raw-log given as a bare flag is recorded with the value yes, the spelling a file setting
    // uses.
    const struct
    {
        std::string name;
        std::string value;
        Origin origin;
    } expected[] = {
        {"link-host", "10.1.2.3", fromFile(4)},
        {"raw-log", "no", fromFile(6)},
        {"listen", "127.0.0.1", fromFile(9)},
        {"listen", "::1", {}},
        {"raw-log", "yes", {}},
        {"link-host", "10.1.2.4", {}},
    };
    for (std::size_t i = 0; i < given.given.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(given.given[i].name, expected[i].name);
        EXPECT_EQ(given.given[i].value, expected[i].value);
        EXPECT_EQ(given.given[i].origin, expected[i].origin);
    }
    // originText shows a file origin as (file:line), an empty Origin as the command line and no
    // origin at all as the default.
    EXPECT_EQ(originText(fromFile(4)), "(/etc/v.conf:4)");
    EXPECT_EQ(originText(Origin{}), "(command line)");
    EXPECT_EQ(originText(std::nullopt), "(default)");
}

TEST(ProgramOptions, RefusalsNameTheOption)
{
    struct Case
    {
        std::vector<const char*> words;
        std::string message;
    } cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"start"}, "unexpected argument 'start'"},
        {{"--port"}, "--port needs a value"},
        {{"--port", "0"}, "--port: '0' is not a whole number from 1 to 65535"},
        {{"--link-port", "70000"}, "--link-port: '70000' is not a whole number from 1 to 65535"},
        {{"--port", "30x"}, "--port: '30x' is not a whole number from 1 to 65535"},
        {{"--link-host="}, "--link-host: the address is empty"},
        {{"--raw-log=yes"}, "--raw-log takes no value"},
        {{"--log-file="}, "--log-file: the file name is empty"},
        {{"--idle-timeout", "-1"}, "--idle-timeout: '-1' is not a whole number from 0 to 86400"},
        {{"--reconnect", "-1"}, "--reconnect: '-1' is not a whole number from 0 to 86400"},
        {{"--connect-timeout", "0"}, "--connect-timeout: '0' is not a whole number from 1 to 600"},
        {{"--keep-months", "-1"}, "--keep-months: '-1' is not a whole number from 0 to 1200"},
        {{"--keep-months", "1201"}, "--keep-months: '1201' is not a whole number from 0 to 1200"},
        {{"--keep-months", "2y"}, "--keep-months: '2y' is not a whole number from 0 to 1200"},
        {{"--help=me"}, "--help takes no value"},
        {{"--listen", "nowhere"},
         "--listen: 'nowhere' is not an IPv4 or IPv6 address (or * for every address)"},
        {{"--listen", "localhost"},
         "--listen: 'localhost' is not an IPv4 or IPv6 address (or * for every address)"},
        {{"--listen", "*", "--listen", "127.0.0.1"},
         "--listen: * (every address) goes alone, without other addresses"},
        {{"--listen", "127.0.0.1", "--listen", "*"},
         "--listen: * (every address) goes alone, without other addresses"},
        {{"--listen", "127.0.0.1", "--listen", "::ffff:127.0.0.1"},
         "--listen: ::ffff:127.0.0.1 is given twice"},
        {{"--allow", "10.0.0.0/33"},
         "--allow: the prefix of '10.0.0.0/33' must be a number from 0 "
         "to 32"},
        {{"--allow", "10.1.2.3/8"},
         "--allow: '10.1.2.3/8' has bits set beyond its /8 prefix; the range starts at 10.0.0.0"},
        {{"--allow", "frontdesk"}, "--allow: 'frontdesk' is not an IPv4 or IPv6 address"},
        {{"--metrics-listen", "9464"},
         "--metrics-listen: '9464' has no port: write ADDRESS:PORT, such as 127.0.0.1:9464"},
        {{"--metrics-listen", "127.0.0.1:9464", "--metrics-listen", "127.0.0.1:9464"},
         "--metrics-listen: 127.0.0.1:9464 is given twice"},
        {{"--metrics-allow", "10.1.2.3/8"},
         "--metrics-allow: '10.1.2.3/8' has bits set beyond its /8 prefix; the range starts at "
         "10.0.0.0"},
        {{"--max-connections", "-1"},
         "--max-connections: '-1' is not a whole number from 0 to 1000000"},
        {{"--key-record="}, "--key-record: the file name is empty"},
        {{"--config="}, "--config: the file name is empty"},
        {{"--link-host", "127.0.0.2 \"/ALLOW=10.0.0.0/8"},
         "--link-host: '127.0.0.2 \"/ALLOW=10.0.0.0/8' is no IPv4 address or host name: only "
         "letters, digits, hyphens and dots"},
        {{"--link-host", "-v"},
         "--link-host: '-v' is no IPv4 address or host name: a label begins or ends with a "
         "hyphen"},
        {{"--link-host",
          "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx.example"},
         "--link-host: 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx.example' "
         "is no IPv4 "
         "address or host name: a label of 64 characters (at most 63)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // An option that should be refused but passes shows up as "accepted" in the failure.
        EXPECT_EQ(refusal(c.words), c.message);
    }
}

// With withServiceOptions true, --install-service stores every other word, in order and as typed,
// after a leading --service as serviceArguments, once all of them have been checked as options.
TEST(ProgramOptions, ServiceRegistrationKeepsTheOtherOptionsForTheServicesCommandLine)
{
    const ProgramOptions install =
        parse({"--link-host", "10.1.2.3", "--install-service", "--log-file",
               R"(C:\my logs\velmor.log)", "--reconnect=10"},
              true);
    EXPECT_EQ(install.action, ProgramOptions::Action::InstallService);
    // Each word stays one element: the path with a space is not split and --reconnect=10 is kept
    // whole.
    EXPECT_EQ(install.serviceArguments,
              (std::vector<std::string>{"--service", "--link-host", "10.1.2.3", "--log-file",
                                        R"(C:\my logs\velmor.log)", "--reconnect=10"}));
    EXPECT_EQ(install.linkHost, "10.1.2.3") << "the options are checked before registering";
    // --service selects RunAsService and may come with other options, unlike --uninstall-service.
    EXPECT_EQ(parse({"--service", "--port", "3001"}, true).action,
              ProgramOptions::Action::RunAsService);
    EXPECT_EQ(parse({"--uninstall-service"}, true).action,
              ProgramOptions::Action::UninstallService);
    // Checked as registering would check them, and nothing registered.
    const ProgramOptions checked =
        parse({"--install-service", "--log-file", R"(C:\logs\velmor.log)", "--check"}, true);
    // --check wins over --install-service: the action is Check and nothing is stored, yet the
    // full-path rule still applies, as a refusal case below shows.
    EXPECT_EQ(checked.action, ProgramOptions::Action::Check);
    EXPECT_TRUE(checked.serviceArguments.empty());
    // Without --install-service the full-path rule does not apply.
    EXPECT_EQ(parse({"--check", "--log-file", "velmor.log"}, true).action,
              ProgramOptions::Action::Check)
        << "a console run may log to a relative path";

    // With withServiceOptions false the service options are refused outright; with it true,
    // relative paths, mixed service actions and options beside --uninstall-service are refused.
    struct Case
    {
        std::vector<const char*> words;
        bool withServiceOptions;
        std::string message;
    } cases[] = {
        {{"--install-service"},
         false,
         "--install-service: Windows services only; here the velmor_sndd.service unit runs it "
         "as a service"},
        {{"--service"},
         false,
         "--service: Windows services only; here the velmor_sndd.service "
         "unit runs it as a service"},
        {{"--install-service", "--port", "0"},
         true,
         "--port: '0' is not a whole number from 1 to 65535"},
        {{"--install-service", "--log-file", "velmor.log"},
         true,
         R"(--log-file: a service needs a full path, such as C:\logs\velmor.log)"},
        {{"--install-service", "--key-record", "keys.jsonl"},
         true,
         R"(--key-record: a service needs a full path, such as C:\logs\keys.jsonl)"},
        {{"--install-service", "--log-file", "velmor.log", "--check"},
         true,
         R"(--log-file: a service needs a full path, such as C:\logs\velmor.log)"},
        {{"--install-service", "--uninstall-service"},
         true,
         "--install-service, --uninstall-service and --service go alone"},
        {{"--uninstall-service", "--port", "3001"},
         true,
         "--uninstall-service takes no other options"},
        {{"--install-service=yes"}, true, "--install-service takes no value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(refusal(c.words, c.withServiceOptions), c.message);
    }
}

TEST(ProgramOptions, TheWindowTakesTheGatewaysOptionsButNotTheServers)
{
    // Puts the window's program name in front and parses as Program::Window, with no settings and
    // no settings file.
    const auto window = [](std::vector<const char*> words) {
        words.insert(words.begin(), "velmor_snd");
        return parseProgramOptions(static_cast<int>(words.size()), words.data(), false, {}, {},
                                   Program::Window);
    };
    const ProgramOptions given =
        window({"--link-host", "10.1.2.3", "--reconnect", "10", "--allow", "10.1.20.0/24"});
    EXPECT_EQ(given.linkHost, "10.1.2.3");
    EXPECT_EQ(given.reconnectSeconds, 10);
    EXPECT_EQ(window({"--metrics-listen", "127.0.0.1:9464"}).metricsListen.size(), 1u)
        << "the window answers monitoring too";
    // The window's reconnect default is 0, where the server's is 10.
    EXPECT_EQ(window({}).reconnectSeconds, 0);
    EXPECT_EQ(window({}).connectTimeoutSeconds, 0) << "the system's own limit";
    EXPECT_EQ(window({"--version"}).action, ProgramOptions::Action::Version);
    EXPECT_EQ(window({"--log-file", "/var/log/velmor_snd.log"}).logFile, "/var/log/velmor_snd.log")
        << "the window keeps a log file too";
    // --raw-log is the server's own and is refused here; only the exception type is checked, not
    // its text.
    EXPECT_THROW(window({"--raw-log"}), UsageError);
    EXPECT_EQ(window({"--check"}).action, ProgramOptions::Action::Check)
        << "the window checks its settings too";
    EXPECT_EQ(window({"-V"}).action, ProgramOptions::Action::Version);
}

// --log-lines belongs to the window only: default 10000, accepted from 1 to 100000, and refused
// for the server with a message naming both programs.
TEST(ProgramOptions, TheLogPaneKeepsTheLinesItIsToldTo)
{
    const auto window = [](std::vector<const char*> words) {
        words.insert(words.begin(), "velmor_snd");
        return parseProgramOptions(static_cast<int>(words.size()), words.data(), false, {}, {},
                                   Program::Window);
    };
    EXPECT_EQ(window({}).logLines, 10000u);
    EXPECT_EQ(window({"--log-lines", "1"}).logLines, 1u);
    EXPECT_EQ(window({"--log-lines=100000"}).logLines, 100000u);

    struct Case
    {
        std::vector<const char*> words;
        Program program;
        std::string message;
    } cases[] = {
        {{"--log-lines", "0"},
         Program::Window,
         "--log-lines: '0' is not a whole number from 1 to 100000"},
        {{"--log-lines", "100001"},
         Program::Window,
         "--log-lines: '100001' is not a whole number from 1 to 100000"},
        {{"--log-lines", "many"},
         Program::Window,
         "--log-lines: 'many' is not a whole number from 1 to 100000"},
        {{"--log-lines", "-5"},
         Program::Window,
         "--log-lines: '-5' is not a whole number from 1 to 100000"},
        {{"--log-lines"}, Program::Window, "--log-lines needs a value"},
        {{"--log-lines", "500"},
         Program::Server,
         "--log-lines: velmor_snd only; velmor_sndd has no log pane"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Copies the case's words so the program name can go in front without changing the const
        // case.
        std::vector<const char*> words = c.words;
        words.insert(words.begin(), "program");
        try {
            parseProgramOptions(static_cast<int>(words.size()), words.data(), false, {}, {},
                                c.program);
            // Reached only when parsing did not throw; every case here expects a refusal.
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& error) {
            // what() is wrapped in std::string so EXPECT_EQ compares text, not pointers.
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}
