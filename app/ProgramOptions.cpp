/*
 * Reads a program's options into a ProgramOptions in three layers, each overriding the one before:
 * the table's defaults, then each settings-file line, then the command line. Every option, from
 * either source, goes through one OptionApplier. It looks the name up in the option table, checks
 * the value by the entry's kind, and stores it through the entry's member pointer.
 * beginCommandLine must come between the file and the command line, so that a list the command
 * line gives replaces the file's. Afterwards the service actions and service paths are checked,
 * and the service's own argument list is built.
 */
#include "app/ProgramOptions.h"

#include "app/OptionTable.h"
#include "gateway/Gateway.h"
#include "gateway/base/BuildInfo.h"
#include "gateway/base/EndpointText.h"
#include "gateway/base/OptionReader.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <stdexcept>
#include <type_traits>

using namespace gateway;

namespace app {

namespace {

bool isFullWindowsPath(const std::string& path)
{
    // A drive letter, a colon and either slash count as full: "C:\logs\a.log" or "C:/a". "C:a.log"
    // and "logs\a.log" do not.
    const bool drive = path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) &&
                       path[1] == ':' && (path[2] == '\\' || path[2] == '/');
    // rfind with position 0 only tests the prefix, so a UNC path starting with two backslashes
    // counts too.
    return drive || path.rfind("\\\\", 0) == 0;
}

// An address or range of those served, or the option's refusal.
AddressRange rangeOption(const std::string& name, const std::string& value)
{
    // parseAddressRange gives either the range or the reason text, which becomes the option's
    // error.
    auto range = parseAddressRange(value);
    if (const auto* why = std::get_if<std::string>(&range)) {
        throw UsageError(name + ": " + *why);
    }
    return std::get<AddressRange>(range);
}

// A number (or a flag, 0 or 1) into the option's field, whichever type of number it keeps.
void storeNumber(ProgramOptions& options, const OptionEntry& entry, long long number)
{
    std::visit(
        [&](auto member) {
            using Field = decltype(member);
            // An action's monostate and the string and vector members fall through to the
            // logic_error, so it fires only when a Number or Flag entry points at a field of the
            // wrong type. bool is integral, so a flag stores 0 or 1 as false or true.
            if constexpr (!std::is_same_v<Field, std::monostate>) {
                using Value = OptionValue<Field>;
                if constexpr (std::is_integral_v<Value>) {
                    // The cast checks no range: numbers arrive already bounded by parseNumber or
                    // taken from the table's defaults.
                    options.*member = static_cast<Value>(number);
                    return;
                }
            }
            throw std::logic_error("the option " + std::string(entry.name) + " keeps no number");
        },
        entry.field);
}

// Reads one option (its name just taken from options) into chosen, as its entry says. fromFile:
// a settings file's line, where an option without a value reads "yes" or "no".
class OptionApplier
{
public:
    OptionApplier(ProgramOptions& chosen, Program program, bool withServiceOptions)
        : m_chosen(chosen), m_program(program), m_withServiceOptions(withServiceOptions)
    {
    }

    // False for an option of the other program read from a (shared) settings file. A setting
    // taken is kept in the options' given ones with origin.
    bool apply(OptionReader& options, const OptionEntry& entry, bool fromFile, Origin origin)
    {
        // Cleared so that a flag or action taking no value is recorded as "yes", not as the
        // previous option's value.
        m_value.reset();
        if (!read(options, entry, fromFile)) {
            // An option of the other program, found in a shared settings file, is checked but
            // neither applied nor recorded.
            return false;
        }
        // Only options a settings file may give are recorded, so actions and --config never appear
        // in given, with the origin of each.
        if (entry.inSettingsFile) {
            m_chosen.given.push_back(
                {std::string(entry.name), m_value.value_or("yes"), std::move(origin)});
        }
        return true;
    }

    // From here on the options are the command line's: a list it gives replaces the file's.
    void beginCommandLine()
    {
        m_commandLine = true;
        // A "*" the file gave no longer blocks addresses on the command line, whose first --listen
        // clears the file's list anyway.
        m_listenEverywhere = false;
    }
    int serviceActions() const { return m_serviceActions; }
    // The options are to be checked as registering the service checks them: it is being
    // registered, or --check asks so with --install-service.
    bool forService() const { return m_installService; }
    // Whether the command line or the settings file gave the option.
    bool given(const OptionEntry& entry) const { return m_given.contains(entry.name); }
    // --check wins over whatever else the command line asks for: nothing is done but the check.
    void finish()
    {
        if (m_checking) {
            m_chosen.action = ProgramOptions::Action::Check;
        }
    }

private:
    // The value just read, as written.
    std::string valueOf(OptionReader& options)
    {
        m_value = options.value();
        return *m_value;
    }

    bool read(OptionReader& options, const OptionEntry& entry, bool fromFile)
    {
        const std::string name = "--" + std::string(entry.name);
        // On the command line, another program's option is refused with that entry's otherProgram
        // text.
        if (!includes(entry.programs, m_program)) {
            if (!fromFile) {
                throw UsageError(name + ": " + std::string(entry.otherProgram));
            }
            // Its value is checked all the same, as the other program reads it, so that --check
            // finds what that one would refuse; a flag is passed over unread.
            if (entry.kind != OptionKind::Flag) {
                const Program other =
                    m_program == Program::Server ? Program::Window : Program::Server;
                // A throwaway set of the other program's defaults and a throwaway applier read the
                // value, so a bad value still throws. Its m_commandLine is false, so no list is
                // cleared.
                ProgramOptions unused = defaultOptions(other);
                OptionApplier(unused, other, m_withServiceOptions).read(options, entry, fromFile);
            }
            return false;
        }
        // For example, --install-service on a system without Windows services is refused here,
        // even in a settings file.
        if (entry.windowsService && !m_withServiceOptions) {
            throw UsageError(name + ": Windows services only; here the velmor_sndd.service unit "
                                    "runs it as a service");
        }
        // Recorded before the value is parsed; a bad value throws and ends the whole parse anyway.
        m_given.insert(entry.name);
        switch (entry.kind) {
        case OptionKind::Flag:
            // The entry's field must hold the member type its kind implies, or std::get throws
            // std::bad_variant_access.
            m_chosen.*std::get<bool ProgramOptions::*>(entry.field) =
                flag(options, entry, fromFile);
            break;
        case OptionKind::Action:
            options.noValue();
            act(entry);
            break;
        case OptionKind::Number:
            storeNumber(m_chosen, entry,
                        parseNumber(name, valueOf(options), entry.minimum, entry.maximum));
            break;
        case OptionKind::Host:
            m_chosen.*std::get<std::string ProgramOptions::*>(entry.field) =
                parseHost(name, valueOf(options));
            break;
        case OptionKind::Path: {
            std::string& path = m_chosen.*std::get<std::string ProgramOptions::*>(entry.field);
            path = valueOf(options);
            if (path.empty()) {
                throw UsageError(name + ": the file name is empty");
            }
            break;
        }
        case OptionKind::ListenAddress: {
            auto& list = m_chosen.*std::get<std::vector<IpAddress> ProgramOptions::*>(entry.field);
            startList(entry, list);
            addListenAddress(name, list, valueOf(options));
            break;
        }
        case OptionKind::AddressRange: {
            auto& list =
                m_chosen.*std::get<std::vector<AddressRange> ProgramOptions::*>(entry.field);
            startList(entry, list);
            list.push_back(rangeOption(name, valueOf(options)));
            break;
        }
        case OptionKind::Endpoint: {
            auto& list = m_chosen.*std::get<std::vector<Endpoint> ProgramOptions::*>(entry.field);
            startList(entry, list);
            addEndpoint(name, list, valueOf(options));
            break;
        }
        }
        // port and listen mark listenGiven whichever source gave them.
        if (entry.listening) {
            m_chosen.listenGiven = true;
        }
        return true;
    }

    bool flag(OptionReader& options, const OptionEntry& entry, bool fromFile)
    {
        // On the command line a flag is set by its mere presence. In the file, "raw-log = yes"
        // becomes "--raw-log=yes", so a value must be read.
        if (!fromFile) {
            options.noValue();
            return true;
        }
        const std::string value = valueOf(options);
        if (value == "yes" || value == "no") {
            return value == "yes";
        }
        throw UsageError(std::string(entry.name) + ": '" + value + "' is neither yes nor no");
    }

    void act(const OptionEntry& entry)
    {
        // Counted so that parseProgramOptions can refuse more than one service action.
        // m_installService follows the last one seen.
        if (entry.windowsService) {
            ++m_serviceActions;
            m_installService = entry.action == ProgramOptions::Action::InstallService;
        }
        // Check is only remembered, and finish applies it last. So "--help --check" still ends in
        // Check, while any other action simply replaces the one before.
        if (entry.action == ProgramOptions::Action::Check) {
            m_checking = true;
        } else {
            m_chosen.action = entry.action;
        }
    }

    // "*" for every address, or one literal; an IPv4-mapped one is its IPv4 address, as an IPv6
    // socket takes no IPv4 peers here.
    void addListenAddress(const std::string& name, std::vector<IpAddress>& list,
                          const std::string& value)
    {
        if (value == "*") {
            m_listenEverywhere = true;
        } else if (const auto address = parseIpAddress(value)) {
            const IpAddress own = address->unmapped();
            if (std::find(list.begin(), list.end(), own) != list.end()) {
                throw UsageError(name + ": " + value + " is given twice");
            }
            list.push_back(own);
        } else {
            throw UsageError(name + ": '" + value +
                             "' is not an IPv4 or IPv6 address (or * for every address)");
        }
        // Checked after every value, so "*" before or after an address fails either way, while "*"
        // given twice passes.
        if (m_listenEverywhere && !list.empty()) {
            throw UsageError(name + ": * (every address) goes alone, without other addresses");
        }
    }

    static void addEndpoint(const std::string& name, std::vector<Endpoint>& list,
                            const std::string& value)
    {
        auto endpoint = parseEndpoint(value);
        if (const auto* why = std::get_if<std::string>(&endpoint)) {
            throw UsageError(name + ": " + *why);
        }
        const Endpoint& chosen = std::get<Endpoint>(endpoint);
        for (const Endpoint& earlier : list) {
            // An endpoint counts as given twice only when both its address and its port match an
            // earlier one.
            if (earlier.address == chosen.address && earlier.port == chosen.port) {
                throw UsageError(name + ": " + value + " is given twice");
            }
        }
        list.push_back(chosen);
    }

    template <typename List> void startList(const OptionEntry& entry, List& list)
    {
        // On the command line, the first value of each list clears the file's values, and later
        // values append to it. A list the command line does not give keeps the file's values.
        if (m_commandLine && m_listsGiven.insert(entry.name).second) {
            list.clear();
        }
    }

    ProgramOptions& m_chosen;
    const Program m_program;
    const bool m_withServiceOptions;
    bool m_commandLine = false;
    bool m_checking = false;
    bool m_installService = false;
    bool m_listenEverywhere = false;
    int m_serviceActions = 0;
    // Keyed by views of the table's names, which live as long as the static table.
    std::set<std::string_view> m_listsGiven;
    std::set<std::string_view> m_given;
    std::optional<std::string> m_value;
};

} // namespace

// Numbers and flags take the program's table default, or 0 when it has none. The host takes its
// text default, and lists and paths stay empty. For example, reconnect is 10 for the server and 0
// for the window.
ProgramOptions defaultOptions(Program program)
{
    ProgramOptions chosen;
    for (const OptionEntry& entry : optionTable()) {
        if (entry.kind == OptionKind::Number || entry.kind == OptionKind::Flag) {
            storeNumber(chosen, entry, defaultNumber(entry, program).value_or(0));
        } else if (entry.kind == OptionKind::Host) {
            chosen.*std::get<std::string ProgramOptions::*>(entry.field) = entry.defaultText;
        }
    }
    return chosen;
}

// Gives "(default)" with no origin, "(command line)" for the command line, or "(FILE:LINE)" for a
// settings-file line.
std::string originText(const std::optional<Origin>& origin)
{
    if (!origin) {
        return "(default)";
    }
    if (origin->commandLine()) {
        return "(command line)";
    }
    return "(" + origin->file + ":" + std::to_string(origin->line) + ")";
}

// Scans the whole command line ahead of parsing, so the settings file can be read first. The last
// --config wins, and a --config with no word after it is left to the full parse.
std::optional<std::string> configOption(int argc, const char* const* argv)
{
    std::optional<std::string> path;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word == "--config" && i + 1 < argc) {
            path = argv[++i];
        } else if (word.substr(0, 9) == "--config=") {
            path = std::string(word.substr(9));
        }
    }
    return path;
}

ProgramOptions parseProgramOptions(int argc, const char* const* argv, bool withServiceOptions,
                                   const std::vector<Setting>& settings,
                                   const std::string& settingsFile, Program program)
{
    // The order sets precedence: defaults, then file lines in order, then the command line, each
    // writing over the one before.
    ProgramOptions chosen = defaultOptions(program);
    OptionApplier applier(chosen, program, withServiceOptions);
    for (const Setting& setting : settings) {
        const std::string name = "--" + setting.name;
        const std::string word = name + "=" + setting.value;
        const char* const words[] = {"", word.c_str()};
        OptionReader options(2, words);
        // next() takes the option's name, leaving its value for the applier to read.
        options.next();
        try {
            const OptionEntry* entry = findOption(setting.name);
            if (entry == nullptr) {
                throw UsageError("'" + setting.name + "' is no setting");
            }
            if (!entry->inSettingsFile) {
                throw UsageError("'" + setting.name + "' is for the command line only");
            }
            applier.apply(options, *entry, true, Origin{settingsFile, setting.line});
        } catch (const UsageError& error) {
            // Every error from a file line is prefixed with the file and line number, such as
            // "FILE:7: 'foo' is no setting".
            throw UsageError(settingsFile + ":" + std::to_string(setting.line) + ": " +
                             error.what());
        }
    }
    // Set before the command line is read, so --check shows the file read; a --config on the
    // command line then stores its path again.
    chosen.settingsFile = settingsFile;
    applier.beginCommandLine();
    OptionReader options(argc, argv);
    // Short forms come from the table: -h maps to --help and -V to --version.
    for (const OptionEntry& entry : optionTable()) {
        if (entry.shortForm != 0) {
            options.allowShortForm(std::string{'-', entry.shortForm},
                                   "--" + std::string(entry.name));
        }
    }
    while (!options.atEnd()) {
        const std::string name = options.next();
        // Drops the leading "--" to look the name up in the table.
        const OptionEntry* entry = findOption(std::string_view(name).substr(2));
        if (entry == nullptr) {
            throw UsageError("unknown option " + name);
        }
        applier.apply(options, *entry, false, Origin{});
    }
    // finish must run before the checks below, so that --check overrides any other action.
    applier.finish();
    if (applier.serviceActions() > 1) {
        throw UsageError("--install-service, --uninstall-service and --service go alone");
    }
    // argc above 2 means some word besides the program name and --uninstall-service itself.
    if (chosen.action == ProgramOptions::Action::UninstallService && argc > 2) {
        throw UsageError("--uninstall-service takes no other options");
    }
    // Only when --install-service is the service action, whether registering or checking with
    // --check.
    if (applier.forService()) {
        // A service starts in the system's folder: a relative path would land there.
        for (const OptionEntry& entry : optionTable()) {
            // Only path options that carry a servicePath and were given are checked; an unset path
            // stays empty and is not checked.
            if (entry.servicePath.empty() || !applier.given(entry)) {
                continue;
            }
            const std::string& path = chosen.*std::get<std::string ProgramOptions::*>(entry.field);
            if (!isFullWindowsPath(path)) {
                throw UsageError("--" + std::string(entry.name) +
                                 ": a service needs a full path, such as " +
                                 std::string(entry.servicePath));
            }
        }
    }
    if (chosen.action == ProgramOptions::Action::InstallService) {
        // The registered command is "--service" followed by every other word as given. For
        // example, "--install-service --port 5000" registers "--service --port 5000".
        chosen.serviceArguments.push_back("--service");
        for (int i = 1; i < argc; ++i) {
            if (std::string(argv[i]) != "--install-service") {
                chosen.serviceArguments.emplace_back(argv[i]);
            }
        }
    }
    return chosen;
}

GatewayOptions gatewayOptions(const ProgramOptions& command)
{
    GatewayOptions options;
    options.listenerPort = command.port;
    options.linkHost = command.linkHost;
    options.linkPort = command.linkPort;
    // Seconds become milliseconds; the largest allowed, 86,400 s, gives 86,400,000 ms.
    options.idleTimeoutMs = command.idleTimeoutSeconds * 1000;
    options.connectTimeoutMs = command.connectTimeoutSeconds * 1000;
    options.listenAddresses = command.listenAddresses;
    options.allowedPeers = PeerFilter(command.allowed);
    options.maxConnections = command.maxConnections;
    return options;
}

std::string programUsage(Program program, bool windows)
{
    const bool server = program == Program::Server;
    std::string text = server ? "Usage: velmor_sndd [options]\n"
                                "The key-request gateway without a window: listens for key "
                                "requests from\n"
                                "the front desk and passes each to the lock system's interface "
                                "server.\n"
                              : "Usage: velmor_snd [options]\n"
                                "The key-request gateway with its operator window: listens for key "
                                "requests\n"
                                "from the front desk and passes each to the lock system's "
                                "interface server.\n";
    text += "\n";
    for (const OptionEntry& entry : optionTable()) {
        // Options of the other program are left out, and service options are shown on Windows
        // only.
        if (includes(entry.programs, program) && (windows || !entry.windowsService)) {
            text += optionUsage(entry, program, windows);
        }
    }
    text += "\n"
            "The settings file holds lines \"name = value\" with the names of these options\n"
            "(link-host = 10.1.2.3, allow = 10.1.20.0/24, one line for each address), \"#\"\n"
            "comments, and yes or no for an option without a value; the command line wins.\n"
            "Both programs read it, each the options that apply to it.\n";
    if (server) {
        text += std::string("Log lines go to standard output, failures and the program's own "
                            "lines to standard\n"
                            "error, unless --log-file is given. ") +
                (windows ? "Ctrl-C, Ctrl-Break, a closed console and the service\n"
                           "manager's stop stop it in order.\n"
                         : "SIGINT and SIGTERM (the service manager's\n"
                           "stop) stop it in order.\n") +
                "Exit status: 0 after a stop, 1 when the port cannot be bound or the log file or\n"
                "key record cannot be opened (or --check finds errors), 2 for bad settings or a\n"
                "bad command line.\n";
    } else {
        text += "Exit status: 0 once the window is closed, 1 when the port cannot be bound or the\n"
                "log file or key record cannot be opened (or --check finds errors), 2 for bad\n"
                "settings or a bad command line.\n";
    }
    return text;
}

} // namespace app
