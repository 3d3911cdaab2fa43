/*
 * Turns the parsed options back into text: for each setting, the values in force with where each
 * was read, warnings for repeated single-valued settings, --check's machine checks and verdict,
 * and the remedies appended to failed start-up steps. Each setting's kind, field and default text
 * come from the option table, and its given values from options.given. valuesInForce is the core
 * that settingInForce, settingsReport and checkSettings all build on. checkSettings asks the
 * machine only through the MachineChecks functions, so it works with any answers passed in, not
 * only thisMachine's.
 */
#include "app/SettingsReport.h"

#include "app/OptionTable.h"
#include "gateway/base/EndpointText.h"
#include "gateway/base/Errors.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <type_traits>
#include <variant>

using namespace gateway;

namespace app {

namespace {

// The option's entry; the report's names are all the table's.
const OptionEntry& entryOf(const std::string& name)
{
    // Every name passed here must be in the table; one that is not is an error in the caller's
    // code, so it throws std::logic_error rather than a UsageError.
    const OptionEntry* entry = findOption(name);
    if (entry == nullptr) {
        throw std::logic_error("no option " + name);
    }
    return *entry;
}

bool isListSetting(const std::string& name)
{
    return isList(entryOf(name).kind);
}

// A single-valued setting's value as the options hold it, whatever text gave it.
std::string currentValue(const ProgramOptions& options, const std::string& name)
{
    // The entry's field is a pointer to a ProgramOptions member, or monostate for none. A bool
    // becomes "yes" or "no", an integer its decimal text and a string itself. Monostate or any
    // other type, such as a list, gives an empty string.
    return std::visit(
        [&](auto member) -> std::string {
            using Field = decltype(member);
            if constexpr (!std::is_same_v<Field, std::monostate>) {
                using Value = OptionValue<Field>;
                if constexpr (std::is_same_v<Value, bool>) {
                    return options.*member ? "yes" : "no";
                } else if constexpr (std::is_integral_v<Value>) {
                    return std::to_string(options.*member);
                } else if constexpr (std::is_same_v<Value, std::string>) {
                    return options.*member;
                }
            }
            return {};
        },
        entryOf(name).field);
}

// Pointers into options.given, in the order read; they stay valid only while options and its given
// list are left unchanged.
std::vector<const GivenSetting*> givenAs(const ProgramOptions& options, const std::string& name)
{
    std::vector<const GivenSetting*> found;
    for (const GivenSetting& given : options.given) {
        if (given.name == name) {
            found.push_back(&given);
        }
    }
    return found;
}

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& parts)
{
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // For {"a", "b", "c"}: i=0 adds "a", i=1 adds ", b", i=2 adds " and c", giving "a, b and
        // c"; an empty list gives "".
        text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    }
    return text;
}

std::string timesText(std::size_t count)
{
    // 2 gives "twice", 3 gives "3 times".
    return count == 2 ? "twice" : std::to_string(count) + " times";
}

// A single-valued setting given more than once: where, and which one is used.
std::string givenTwiceWarning(const std::string& name, const std::vector<const GivenSetting*>& all,
                              const std::string& used)
{
    std::vector<std::string> places;
    std::string file;
    std::size_t onCommandLine = 0;
    for (const GivenSetting* given : all) {
        if (given->origin.commandLine()) {
            ++onCommandLine;
            continue;
        }
        // Later lines of the same file by their number alone: "(a.conf:4 and :9)".
        places.push_back((given->origin.file == file ? "" : given->origin.file) + ":" +
                         std::to_string(given->origin.line));
        file = given->origin.file;
    }
    if (onCommandLine > 0) {
        places.push_back(onCommandLine == 1 ? "the command line"
                                            : "the command line " + timesText(onCommandLine));
    }
    // The command line wins only when it gave the last value and the file gave at least one.
    // Example: port at a.conf:4, then 8080 on the command line gives "warning: port is given twice
    // (a.conf:4 and the command line); the command line's, 8080, is used".
    const bool commandLineWins = all.back()->origin.commandLine() && onCommandLine < all.size();
    return "warning: " + name + " is given " + timesText(all.size()) + " (" + listed(places) +
           "); " +
           (commandLineWins   ? "the command line's"
            : all.size() == 2 ? "the later one"
                              : "the last one") +
           ", " + used + ", is used";
}

std::string assignment(const std::string& name, const std::string& value)
{
    // An empty value leaves no trailing space: "log-file =".
    return name + " =" + (value.empty() ? "" : " " + value);
}

} // namespace

// Table order, keeping only entries a settings file may hold that belong to this program.
std::vector<std::string> settingNames(Program program)
{
    std::vector<std::string> names;
    for (const OptionEntry& entry : optionTable()) {
        if (entry.inSettingsFile && includes(entry.programs, program)) {
            names.emplace_back(entry.name);
        }
    }
    return names;
}

std::vector<ValueInForce> valuesInForce(const ProgramOptions& options, const std::string& name)
{
    const std::vector<const GivenSetting*> given = givenAs(options, name);
    // A single-valued setting has one entry: the value the options hold, not the given text, with
    // the last given origin, or none when only the default applies.
    if (!isListSetting(name)) {
        return {{currentValue(options, name),
                 given.empty() ? std::nullopt : std::optional<Origin>(given.back()->origin)}};
    }
    // A list the command line gives replaces the settings file's.
    const bool fromCommandLine = std::any_of(
        given.begin(), given.end(), [](const auto* one) { return one->origin.commandLine(); });
    std::vector<ValueInForce> values;
    for (const GivenSetting* one : given) {
        if (one->origin.commandLine() == fromCommandLine) {
            values.push_back({one->value, one->origin});
        }
    }
    if (values.empty()) {
        values.push_back({std::string(entryOf(name).defaultText), std::nullopt});
    }
    return values;
}

std::string settingInForce(const ProgramOptions& options, const std::string& name)
{
    std::string text = name + " =";
    bool first = true;
    for (const ValueInForce& value : valuesInForce(options, name)) {
        // Values are joined by commas, each followed by its origin; an empty value omits its
        // space, so "log-file = (default)".
        text += (first ? "" : ",") + (value.value.empty() ? "" : " " + value.value) + " " +
                originText(value.origin);
        first = false;
    }
    return text;
}

std::vector<std::string> settingsReport(const ProgramOptions& options, Program program)
{
    std::vector<std::string> lines;
    std::vector<std::string> warnings;
    for (const std::string& name : settingNames(program)) {
        for (const ValueInForce& value : valuesInForce(options, name)) {
            // Three spaces separate each assignment from its origin. Warnings are collected apart
            // so they all follow the complete list of settings.
            lines.push_back(assignment(name, value.value) + "   " + originText(value.origin));
        }
        const std::vector<const GivenSetting*> given = givenAs(options, name);
        // Lists are expected to repeat, so only single-valued settings are warned about.
        if (!isListSetting(name) && given.size() > 1) {
            warnings.push_back(givenTwiceWarning(name, given, currentValue(options, name)));
        }
    }
    lines.insert(lines.end(), warnings.begin(), warnings.end());
    return lines;
}

std::string folderOf(const std::string& path)
{
    // The bytes are read as UTF-8 through char8_t and converted back byte for byte, so non-ASCII
    // names keep their encoding. "/var/log/x.log" gives "/var/log"; a bare "x.log" has an empty
    // parent and gives ".".
    const std::filesystem::path folder =
        std::filesystem::path(reinterpret_cast<const char8_t*>(path.c_str())).parent_path();
    if (folder.empty()) {
        return ".";
    }
    const std::u8string text = folder.u8string();
    return std::string(text.begin(), text.end());
}

CheckReport checkSettings(const ProgramOptions& options, Program program,
                          const MachineChecks& machine)
{
    // The report starts with the full settings report. Each error line is counted, and the verdict
    // reports that count.
    CheckReport report{settingsReport(options, program), 0};
    const auto error = [&report](const std::string& line) {
        report.lines.push_back("error: " + line);
        ++report.errors;
    };
    // The files the program writes: the paths a settings file may give.
    for (const std::string& name : settingNames(program)) {
        // Only path settings with a non-empty value are checked; an empty path means the file is
        // not kept, so there is nothing to write.
        if (entryOf(name).kind != OptionKind::Path) {
            continue;
        }
        const std::string path = currentValue(options, name);
        if (path.empty()) {
            continue;
        }
        const std::string folder = folderOf(path);
        if (const std::string trouble = machine.folderTrouble(folder); !trouble.empty()) {
            error(settingInForce(options, name) + ": its folder " + folder +
                  " cannot take the file: " + trouble);
        }
    }
    // The listen values in force are the addresses in order ("*" alone stands for none).
    const std::vector<ValueInForce> listen = valuesInForce(options, "listen");
    for (std::size_t i = 0; i < options.listenAddresses.size(); ++i) {
        const IpAddress& address = options.listenAddresses[i];
        if (const std::string trouble = machine.addressTrouble(address); !trouble.empty()) {
            // The i-th address is matched to the i-th listen value for its origin; the bounds test
            // keeps this within the values in force and falls back to "(default)".
            const std::optional<Origin> origin =
                i < listen.size() ? listen[i].origin : std::nullopt;
            error("listen = " + addressText(address) + " " + originText(origin) +
                  " is no address of this machine to listen on: " + trouble);
        }
    }
    if (const std::string trouble = machine.hostTrouble(options.linkHost); !trouble.empty()) {
        // Only a warning: the name may resolve where and when the program runs, not here.
        report.lines.push_back("warning: " + settingInForce(options, "link-host") +
                               " does not resolve from here: " + trouble);
    }
    return report;
}

std::string checkVerdict(const CheckReport& report, Program program,
                         const std::string& settingsFile, const std::string& machineSettingsFile)
{
    const std::string read = settingsFile.empty() ? "no settings file at " + machineSettingsFile
                                                  : "read from " + settingsFile;
    // Example: two errors give "velmor_sndd: the settings are not fine: 2 errors (read from
    // /etc/velmor_snd.conf)".
    const std::string prefix = program == Program::Server ? "velmor_sndd: " : "velmor_snd: ";
    if (report.errors == 0) {
        return prefix + "the settings are fine (" + read + ")";
    }
    return prefix + "the settings are not fine: " + std::to_string(report.errors) +
           (report.errors == 1 ? " error" : " errors") + " (" + read + ")";
}

std::string linkRemedy(const ProgramOptions& options)
{
    return "check " + settingInForce(options, "link-host") + " and " +
           settingInForce(options, "link-port") +
           ", and that the lock system's interface server is running";
}

std::string listenRemedy(const ProgramOptions& options)
{
    return "check " + settingInForce(options, "listen") + " and " +
           settingInForce(options, "port") +
           ": each address must be one of this machine's, and the port free (no other program "
           "listening on it)";
}

std::string startRemedy(const ProgramOptions& options, const std::exception& failure)
{
    // The exception's type is tested first. After that, only the message's opening words tell the
    // log file from the key record, so these prefixes must match the texts the openers throw.
    if (dynamic_cast<const gateway::EIdException*>(&failure) != nullptr) {
        return listenRemedy(options);
    }
    const std::string_view said = failure.what();
    if (said.starts_with("cannot open the log file ")) {
        return fileRemedy(options, "log-file");
    }
    if (said.starts_with("cannot open the key record ")) {
        return fileRemedy(options, "key-record");
    }
    // Empty means no remedy, so the caller appends nothing.
    return {};
}

std::string fileRemedy(const ProgramOptions& options, const std::string& name)
{
    // The folder is taken from the value in force, so it matches what the file would be opened at.
    return "check " + settingInForce(options, name) + ": its folder " +
           folderOf(currentValue(options, name)) +
           " must be there, and this program allowed to create and write files in it";
}

} // namespace app
