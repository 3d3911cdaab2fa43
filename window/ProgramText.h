#pragma once

#include <string>

namespace window {

class StopSignals;

// What the operator program says before it has a window: --help and --version on the console
// it was started from (a message box where there is none, on Windows), without needing a
// display; exit 0.
int showProgramText(int& argc, char** argv, const std::string& text);

// Whether a window can be shown: Windows always has a desktop; elsewhere Qt needs an X or Wayland
// display, or a platform chosen for it (QT_QPA_PLATFORM, such as offscreen), and would abort
// without one.
bool displayAvailable();

// No display to show the window on: says so on standard error with why, naming velmor_sndd for
// the gateway without a window; exit 2.
int showNoDisplay(const char* why = "neither DISPLAY nor WAYLAND_DISPLAY is set");

// Held while QApplication is made: a display named but not there (DISPLAY naming no X server)
// ends the program with showNoDisplay's words and exit 2, rather than Qt's abort (exit 134).
// Qt's other messages meanwhile go to standard error as Qt writes them; its own handling is back
// once this is gone.
class NoDisplayAtStart
{
public:
    NoDisplayAtStart();
    ~NoDisplayAtStart();
    NoDisplayAtStart(const NoDisplayAtStart&) = delete;
    NoDisplayAtStart& operator=(const NoDisplayAtStart&) = delete;
};

// Bad settings or a bad command line: the message on standard error, and in an error box where
// there is a display to show one (a stop closes it); exit 2.
int showBadOptions(int& argc, char** argv, const std::string& message, StopSignals& stopSignals);

} // namespace window
