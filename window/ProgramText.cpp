/*
 * Says what the program has to say before it has a window: help and version text, bad options, and
 * the lack of a display. The text goes to the parent console when useParentConsole reports one,
 * and to a message box only when displayAvailable finds a display; a QApplication is made just for
 * that box and ends with the function. NoDisplayAtStart swaps Qt's message handler for as long as
 * it is held, so that Qt's fatal failure to start a platform becomes exit 2.
 */
#include "window/ProgramText.h"

#include "gateway/platform/ProcessFacts.h"
#include "window/ApplicationTitle.h"
#include "window/ErrorBox.h"
#include "window/StopSignals.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>

namespace window {

namespace {

QString title(char** argv)
{
    // Backslashes become slashes, so a Windows-style argv[0] gives the same title as the
    // application's file path.
    return applicationTitle(QString::fromLocal8Bit(argv[0]).replace(QLatin1Char('\\'), '/'));
}

} // namespace

bool displayAvailable()
{
    // Only whether each variable is set is checked, not whether its display can be reached;
    // NoDisplayAtStart covers that case.
    return gateway::windowsSystem() || !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

int showNoDisplay(const char* why)
{
    std::fprintf(stderr,
                 "velmor_snd: no display could be opened for the window (%s)\n"
                 "velmor_snd: to run the gateway without a window, use velmor_sndd, which reads "
                 "the same settings file\n",
                 why);
    std::fflush(stderr);
    return 2;
}

namespace {

// Qt ends a program whose platform cannot start with a fatal message, then an abort; nothing has
// started yet that needs an orderly end.
void noDisplayMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Non-fatal messages are printed in Qt's own format, and the program goes on.
    if (type != QtFatalMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
        return;
    }
    // _Exit skips atexit handlers and static destructors, so the abort that Qt would follow with
    // never comes.
    std::_Exit(showNoDisplay("the display named cannot be reached; Qt's platform could not start"));
}

} // namespace

NoDisplayAtStart::NoDisplayAtStart()
{
    qInstallMessageHandler(noDisplayMessages);
}

NoDisplayAtStart::~NoDisplayAtStart()
{
    // A null handler puts Qt's default handling back.
    qInstallMessageHandler(nullptr);
}

int showProgramText(int& argc, char** argv, const std::string& text)
{
    // With a console, the text is printed there and no box is shown.
    if (gateway::useParentConsole()) {
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
        return 0;
    }
    if (displayAvailable()) {
        // The application object exists only for the box and is gone when the function returns.
        QApplication application(argc, argv);
        QMessageBox::information(nullptr, title(argv), QString::fromStdString(text));
    }
    return 0;
}

int showBadOptions(int& argc, char** argv, const std::string& message, StopSignals& stopSignals)
{
    // Unlike showProgramText, a box can still follow the console message when there is a display.
    if (gateway::useParentConsole()) {
        std::fprintf(stderr, "velmor_snd: %s\nTry 'velmor_snd --help' for the options.\n",
                     message.c_str());
        std::fflush(stderr);
    }
    if (displayAvailable()) {
        QApplication application(argc, argv);
        ErrorBox box;
        // A stop dismisses the box, so the blocking show returns and the program can end with 2.
        stopSignals.watch([&box] { box.dismiss(); });
        box.show(title(argv), QString::fromStdString(message));
    }
    return 2;
}

} // namespace window
