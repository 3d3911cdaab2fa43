#pragma once

#include "app/ProgramOptions.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace app {

// What an option's value is, and so how it is read and checked.
enum class OptionKind
{
    // No value on the command line (--raw-log); yes or no in a settings file.
    Flag,
    // What to do rather than how to run (--help, --check): no value, the command line only.
    Action,
    // A whole number from the entry's minimum to its maximum.
    Number,
    // The lock system: an IPv4 address or a host name.
    Host,
    // A file's name, never empty.
    Path,
    // The list kinds: each value adds one, and a list the command line gives replaces the
    // settings file's. An IPv4 or IPv6 address to listen on, or * for every one:
    ListenAddress,
    // An address or range, ADDRESS[/PREFIX]:
    AddressRange,
    // ADDRESS:PORT:
    Endpoint,
};

bool isList(OptionKind kind);

// Which programs take an option, or whose --help shows a text.
enum class Programs
{
    Both,
    Server,
    Window,
};

bool includes(Programs programs, Program program);

// On which systems --help shows a text.
enum class Systems
{
    Every,
    Windows,
    // Where signals reopen the files.
    NotWindows,
};

// Lines of an option's --help text, for the programs and systems they are shown on: "\n"
// between lines, wrapped as shown. {default} stands for the option's default for the program,
// {maximum} for its maximum, {settings-file} for the settings file the program reads.
struct HelpText
{
    std::string_view text = {};
    Programs programs = Programs::Both;
    Systems systems = Systems::Every;
};

// A number's (or a flag's, 0 or 1) default for each program; none: left at 0, which no setting
// gives (the window leaves its connect timeout to the system).
struct NumberDefaults
{
    std::optional<long long> server = std::nullopt;
    std::optional<long long> window = std::nullopt;
};

inline NumberDefaults forBoth(long long value)
{
    return {value, value};
}

// Where in ProgramOptions an option's value goes; none for an action.
using OptionField =
    std::variant<std::monostate, bool ProgramOptions::*, int ProgramOptions::*,
                 std::size_t ProgramOptions::*, std::uint16_t ProgramOptions::*,
                 std::string ProgramOptions::*, std::vector<gateway::IpAddress> ProgramOptions::*,
                 std::vector<gateway::AddressRange> ProgramOptions::*,
                 std::vector<gateway::Endpoint> ProgramOptions::*>;

// The type of value a field of ProgramOptions keeps.
template <typename Member> struct OptionValueOf;
template <typename Value> struct OptionValueOf<Value ProgramOptions::*>
{
    using Type = Value;
};
template <typename Member> using OptionValue = typename OptionValueOf<Member>::Type;

// One option of velmor_sndd and the window: everything the command line, the settings file,
// --check and --help know of it.
struct OptionEntry
{
    // As the command line gives it after its -- and a settings file names it.
    std::string_view name = {};
    // The one-letter form the command line takes too (-h), or none.
    char shortForm = 0;
    OptionKind kind = OptionKind::Flag;
    // The value as --help names it (HOST, ADDRESS[/PREFIX]); none for a flag.
    std::string_view valueName = {};
    // A number's bounds.
    long long minimum = 0;
    long long maximum = 0;
    NumberDefaults defaults = {};
    // A text's default; for a list, what --check shows while none is given ("*" for listen).
    std::string_view defaultText = {};
    Programs programs = Programs::Both;
    // Whether a settings file may give it; otherwise the command line only.
    bool inSettingsFile = true;
    // What the program it is not for says when its command line gives it.
    std::string_view otherProgram = {};
    // Registering, removing or running as a Windows service: velmor_sndd on Windows alone.
    bool windowsService = false;
    // An action's: what the command line asks for.
    ProgramOptions::Action action = ProgramOptions::Action::Run;
    OptionField field = {};
    // Where to listen: unused, which is said, when the service manager hands the sockets over.
    bool listening = false;
    // A path a Windows service needs in full (it starts in the system's folder), such as this.
    std::string_view servicePath = {};
    // Its --help lines, each shown where it applies; none: not offered (the service manager's
    // own option).
    std::array<HelpText, 3> help = {};
};

// Every option, in the order --help and --check show them.
std::span<const OptionEntry> optionTable();

// The entry of the option of that name (without its --), or none.
const OptionEntry* findOption(std::string_view name);

// The number's (or flag's) default for the program, if it has one.
std::optional<long long> defaultNumber(const OptionEntry& entry, Program program);

// The default --help shows for the option, as the program has it ("" for none).
std::string defaultText(const OptionEntry& entry, Program program);

// The option's lines of --help for the program, on Windows or not; empty when not shown.
std::string optionUsage(const OptionEntry& entry, Program program, bool windows);

} // namespace app
