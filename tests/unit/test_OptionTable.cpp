// The option table itself: each entry whole and fit for its kind, its bounds the ones the value
// is held to, and the man pages listing what the table gives each program.

#include "ManPages.h"
#include "app/OptionTable.h"
#include "app/SettingsReport.h"
#include "gateway/base/OptionReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

using namespace gateway;
using namespace app;

namespace {

constexpr Program programs[] = {Program::Server, Program::Window};

const char* programName(Program program)
{
    // Only two programs exist, so anything but Server is the window's name.
    return program == Program::Server ? "velmor_sndd" : "velmor_snd";
}

// The field's value type as a word: what the parser needs the field to be for the kind.
std::string fieldType(const OptionField& field)
{
    // std::visit gives the lambda the variant's current alternative; its type alone picks the word
    // at compile time through OptionValue. Anything not matched earlier is called "endpoints", so
    // a new value type shows up as a mismatch in the kind test rather than a compile error.
    return std::visit(
        [](auto member) -> std::string {
            using Field = decltype(member);
            if constexpr (std::is_same_v<Field, std::monostate>) {
                return "none";
            } else {
                using Value = OptionValue<Field>;
                if constexpr (std::is_same_v<Value, bool>) {
                    return "bool";
                } else if constexpr (std::is_integral_v<Value>) {
                    return "number";
                } else if constexpr (std::is_same_v<Value, std::string>) {
                    return "text";
                } else if constexpr (std::is_same_v<Value, std::vector<IpAddress>>) {
                    return "addresses";
                } else if constexpr (std::is_same_v<Value, std::vector<AddressRange>>) {
                    return "ranges";
                } else {
                    return "endpoints";
                }
            }
        },
        field);
}

ProgramOptions parsed(Program program, std::vector<std::string> words)
{
    // argv[0] is the program's name, as a real command line has it, so the options start at
    // argv[1].
    words.insert(words.begin(), programName(program));
    std::vector<const char*> argv;
    for (const std::string& word : words) {
        // The pointers point into words, which is not changed again before parseProgramOptions
        // returns, so they stay valid for the call.
        argv.push_back(word.c_str());
    }
    return parseProgramOptions(static_cast<int>(argv.size()), argv.data(), true, {}, {}, program);
}

// What a man page's roff says as plain text: "\fB\-\-port\fR \fIPORT\fR" is "--port PORT".
std::string plain(const std::string& text)
{
    std::string out;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const std::string_view rest = std::string_view(text).substr(at);
        // \fB, \fI, \fR and \fP are dropped whole: at skips two characters here and the loop's ++
        // skips the third. "\fB\-\-port\fR" becomes "--port".
        if (rest.size() >= 3 && rest.starts_with("\\f") &&
            std::string_view("BIRP").find(rest[2]) != std::string_view::npos) {
            at += 2;
        } else if (rest.starts_with("\\-")) {
            out += '-';
            at += 1;
        } else {
            out += text[at];
        }
    }
    return out;
}

bool isWordChar(char c)
{
    // Lower-case letters and digits only, so an option scan stops at capitals, spaces and
    // punctuation.
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The tags of a page's OPTIONS section as plain text, one for each option it describes.
std::set<std::string> optionTags(const std::string& page)
{
    std::set<std::string> tags;
    // Without an OPTIONS heading the set is empty; the man page test then checks only the options
    // the page names.
    const std::size_t begin = page.find("\n.SH OPTIONS\n");
    if (begin == std::string::npos) {
        return tags;
    }
    // The search starts at begin + 1 so it does not find the OPTIONS heading itself. With no later
    // section, end is npos and substr takes the rest of the page.
    const std::size_t end = page.find("\n.SH ", begin + 1);
    const std::string section = page.substr(begin, end - begin);
    for (std::size_t at = section.find("\n.TP\n"); at != std::string::npos;
         at = section.find("\n.TP\n", at + 1)) {
        // Skips the five characters of "\n.TP\n"; the next line is the tag, and a section that
        // ends without a newline gives substr npos and takes the rest.
        const std::size_t start = at + 5;
        tags.insert(plain(section.substr(start, section.find('\n', start) - start)));
    }
    return tags;
}

// Every long option the page names anywhere, without its --.
std::set<std::string> namedOptions(const std::string& page)
{
    std::set<std::string> names;
    const std::string text = plain(page);
    // "--" and words of lower-case letters and digits joined by single hyphens.
    for (std::size_t at = 0; at + 2 < text.size(); ++at) {
        // A lone "--", or one followed by a capital or a space, is no option name.
        if (text[at] != '-' || text[at + 1] != '-' || !isWordChar(text[at + 2])) {
            continue;
        }
        std::size_t end = at + 2;
        // A hyphen continues the name only when a word character follows, so "--max-requests" is
        // read whole, while in "--port-" or "--port." the name stops at "port".
        while (end < text.size() &&
               (isWordChar(text[end]) ||
                (text[end] == '-' && end + 1 < text.size() && isWordChar(text[end + 1])))) {
            ++end;
        }
        names.insert(text.substr(at + 2, end - at - 2));
        // The loop's ++ then resumes just after the name.
        at = end - 1;
    }
    return names;
}

// The option as a man page's tag and --help's first column write it: "-h, --help", "--port PORT".
std::string synopsis(const OptionEntry& entry)
{
    // std::string{'-', shortForm} is the two-character "-h"; with no short form the text starts
    // directly with "--".
    std::string text = entry.shortForm != 0 ? std::string{'-', entry.shortForm} + ", " : "";
    text += "--" + std::string(entry.name);
    return entry.valueName.empty() ? text : text + " " + std::string(entry.valueName);
}

} // namespace

TEST(OptionTable, EachNameOnceAndOneASettingsFileCanWrite)
{
    std::set<std::string_view> names;
    std::set<char> shortForms;
    // As a settings file's line names a setting (app/SettingsFile.cpp): a letter, then letters,
    // digits and hyphens.
    const auto settingName = [](std::string_view name) {
        return !name.empty() && name[0] >= 'a' && name[0] <= 'z' &&
               name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") ==
                   std::string_view::npos;
    };
    for (const OptionEntry& entry : optionTable()) {
        SCOPED_TRACE(std::string(entry.name));
        EXPECT_TRUE(names.insert(entry.name).second) << "named twice";
        // The same name must be writable in a settings file, so a name with a capital or an
        // underscore fails here.
        EXPECT_TRUE(settingName(entry.name));
        if (entry.shortForm != 0) {
            EXPECT_TRUE(shortForms.insert(entry.shortForm).second) << "short form twice";
        }
        // An option given to one program only must carry the text the other program refuses it
        // with.
        if (entry.programs != Programs::Both) {
            EXPECT_FALSE(entry.otherProgram.empty()) << "the other program's refusal is unsaid";
        }
        EXPECT_FALSE(entry.windowsService && entry.inSettingsFile)
            << "a service's action in a settings file both programs read";
    }
}

TEST(OptionTable, EachEntryKeepsItsValueInAFieldOfItsKind)
{
    for (const OptionEntry& entry : optionTable()) {
        SCOPED_TRACE(std::string(entry.name));
        // "?" is returned only for a kind not listed in the switch, which then fails the
        // comparison below.
        const std::string expected = [&] {
            switch (entry.kind) {
            case OptionKind::Flag:
                return "bool";
            case OptionKind::Action:
                return "none";
            case OptionKind::Number:
                return "number";
            case OptionKind::Host:
            case OptionKind::Path:
                return "text";
            case OptionKind::ListenAddress:
                return "addresses";
            case OptionKind::AddressRange:
                return "ranges";
            case OptionKind::Endpoint:
                return "endpoints";
            }
            return "?";
        }();
        EXPECT_EQ(fieldType(entry.field), expected);
        // Exactly the Action kind carries an action other than Run, and every Action entry must
        // carry one.
        EXPECT_EQ(entry.kind == OptionKind::Action, entry.action != ProgramOptions::Action::Run);
        if (entry.kind == OptionKind::Flag) {
            EXPECT_EQ(entry.valueName, "") << "a flag takes no value";
        } else if (entry.kind != OptionKind::Action) {
            EXPECT_NE(entry.valueName, "") << "a value without its name in --help";
        }
        // A service path is allowed only on a Path option.
        EXPECT_TRUE(entry.servicePath.empty() || entry.kind == OptionKind::Path);
    }
}

TEST(OptionTable, EachDefaultIsWithinItsBounds)
{
    for (const OptionEntry& entry : optionTable()) {
        if (entry.kind != OptionKind::Number) {
            continue;
        }
        SCOPED_TRACE(std::string(entry.name));
        EXPECT_LE(entry.minimum, entry.maximum);
        for (const Program program : programs) {
            const auto value = defaultNumber(entry, program);
            // defaultNumber may give no value; a default is checked only where one exists and only
            // for programs the option applies to.
            if (includes(entry.programs, program) && value) {
                SCOPED_TRACE(programName(program));
                EXPECT_GE(*value, entry.minimum);
                EXPECT_LE(*value, entry.maximum);
            }
        }
    }
}

// A field too narrow for the bounds (a port's 16 bits for 70000) would keep another number
// than the one given.
TEST(OptionTable, EachNumberKeepsItsWholeRangeAndNoMore)
{
    for (const Program program : programs) {
        for (const OptionEntry& entry : optionTable()) {
            if (entry.kind != OptionKind::Number || !includes(entry.programs, program)) {
                continue;
            }
            const std::string name = "--" + std::string(entry.name);
            SCOPED_TRACE(name + " of " + programName(program));
            for (const long long bound : {entry.minimum, entry.maximum}) {
                // Each bound must read back from valuesInForce as the same decimal text.
                const ProgramOptions options = parsed(program, {name, std::to_string(bound)});
                EXPECT_EQ(valuesInForce(options, std::string(entry.name)).at(0).value,
                          std::to_string(bound));
            }
            const std::string refusal =
                name + ": '" + std::to_string(entry.maximum + 1) + "' is not a whole number from " +
                std::to_string(entry.minimum) + " to " + std::to_string(entry.maximum);
            // Only UsageError is caught; any other exception fails the test through gtest, and no
            // exception at all hits ADD_FAILURE.
            try {
                parsed(program, {name, std::to_string(entry.maximum + 1)});
                ADD_FAILURE() << "beyond the maximum accepted";
            } catch (const UsageError& error) {
                EXPECT_EQ(error.what(), refusal);
            }
        }
    }
}

TEST(OptionTable, HelpShowsEveryOptionOfTheProgramWithEachPlaceholderFilled)
{
    for (const Program program : programs) {
        for (const bool windows : {false, true}) {
            SCOPED_TRACE(std::string(programName(program)) + (windows ? " on Windows" : ""));
            const std::string usage = programUsage(program, windows);
            // A '{' left in the usage text is a placeholder that was not filled.
            EXPECT_EQ(usage.find('{'), std::string::npos) << usage;
            for (const OptionEntry& entry : optionTable()) {
                // Windows service options appear only in the Windows usage, and the RunAsService
                // entry never appears.
                const bool shown = includes(entry.programs, program) &&
                                   (windows || !entry.windowsService) &&
                                   entry.action != ProgramOptions::Action::RunAsService;
                // "\n  " makes the synopsis match only at the start of an option line, indented by
                // two spaces, not inside another option's text.
                EXPECT_EQ(usage.find("\n  " + synopsis(entry)) != std::string::npos, shown)
                    << entry.name;
            }
        }
    }
}

// The pages are the Debian package's: the Windows service's options are the README's. A page
// with an OPTIONS section describes each option under its own tag, as --help writes it; a page
// without one names them in its text.
TEST(OptionTable, TheManPagesListEachOptionOfTheirProgramAndNoOther)
{
    const struct
    {
        Program program;
        std::string page;
    } pages[] = {{Program::Server, std::string(manPageOfServer)},
                 {Program::Window, std::string(manPageOfWindow)}};
    for (const auto& [program, page] : pages) {
        SCOPED_TRACE(programName(program));
        std::set<std::string> names;
        std::set<std::string> tags;
        for (const OptionEntry& entry : optionTable()) {
            // Windows service options are left out of the expected set, so a man page naming one
            // fails.
            if (includes(entry.programs, program) && !entry.windowsService) {
                names.emplace(entry.name);
                tags.insert(synopsis(entry));
            }
        }
        const std::set<std::string> described = optionTags(page);
        // A page with an OPTIONS section must tag exactly the options of its program, each written
        // as --help writes it.
        if (!described.empty()) {
            EXPECT_EQ(described, tags) << "the OPTIONS section's tags";
        }
        // Every page, with or without an OPTIONS section, must name exactly its program's options
        // in its text.
        EXPECT_EQ(namedOptions(page), names) << "the options the page names";
    }
}
