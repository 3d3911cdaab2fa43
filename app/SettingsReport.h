#pragma once

#include "app/ProgramOptions.h"

#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace app {

// A setting's value in force and where it was read (none: the default). A list setting has one
// for each of its values; an empty list or file name has one with an empty value.
struct ValueInForce
{
    std::string value;
    std::optional<Origin> origin;
};

// The settings the program takes, in the order --help shows them, without their --.
std::vector<std::string> settingNames(Program program);

// The values of one setting in force: a single-valued one's last given, a list's from the command
// line when it gives the list, else from the settings file.
std::vector<ValueInForce> valuesInForce(const ProgramOptions& options, const std::string& name);

// "link-host = 10.1.2.3 (/etc/velmor_snd.conf:4)"; a list's values each with its origin:
// "listen = 127.0.0.1 (command line), ::1 (command line)".
std::string settingInForce(const ProgramOptions& options, const std::string& name);

// Every setting the program takes, one a line, with its value and origin
// ("link-host = 10.1.2.3   (/etc/velmor_snd.conf:4)"), then a warning for each single-valued
// setting given more than once, saying which one is used.
std::vector<std::string> settingsReport(const ProgramOptions& options, Program program);

// What --check asks of this machine. Each answer is why not, empty when all is well.
struct MachineChecks
{
    // Whether the program can create and write files in the folder.
    std::function<std::string(const std::string& folder)> folderTrouble;
    // Whether a listener can have the address (one of this machine's, not taken by the system).
    std::function<std::string(const gateway::IpAddress& address)> addressTrouble;
    // Whether the lock system's host name resolves from here.
    std::function<std::string(const std::string& host)> hostTrouble;
};

// The answers of the machine the program runs on (ThisMachine.cpp).
MachineChecks thisMachine();

// The folder a file of the program is created in ("." for a bare name).
std::string folderOf(const std::string& path);

// --check's lines: the settings report, then what the machine says: the log file's and key
// record's folders and the listen addresses (errors), the lock system's host name (a warning).
struct CheckReport
{
    std::vector<std::string> lines;
    int errors = 0;
};
CheckReport checkSettings(const ProgramOptions& options, Program program,
                          const MachineChecks& machine);

// --check's last line: that the settings are fine, or how many errors were found; with the
// settings file read, or the one looked for when there was none.
std::string checkVerdict(const CheckReport& report, Program program,
                         const std::string& settingsFile, const std::string& machineSettingsFile);

// What to look at when a start-up step fails, appended after "; " to its line: the settings
// that decide it with their origins, and what to check.
std::string linkRemedy(const ProgramOptions& options);
std::string listenRemedy(const ProgramOptions& options);
// name: "log-file" or "key-record".
std::string fileRemedy(const ProgramOptions& options, const std::string& name);
// The remedy for a failed start, as the failure tells which step it was: a socket's failure is
// the listener's, a file that cannot be opened names itself; empty for any other.
std::string startRemedy(const ProgramOptions& options, const std::exception& failure);

} // namespace app
