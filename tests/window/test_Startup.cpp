/*
 * Checks the operator window's start-up and ending through createMainWindow, showMainWindow and
 * runOperatorProgram, against a fake lock system on loopback, a bound port that is never listened
 * on, or a listener already holding the wanted port. Each test uses a RecordingErrorBox whose
 * onShow hook runs while a box is open, so a test can look at the window, listener and icon at
 * that moment and then act: send a request, deliver a stop or dismiss the box. Results are read
 * from the pane's lines, the icon's tooltip, the list of main windows and the exit code. QTRY
 * checks keep events running while lines and state changes arrive later.
 */
#include "MainWindows.h"
#include "PaneLines.h"
#include "RecordingErrorBox.h"
#include "gateway/ServiceStatus.h"
#include "gateway/link/Listener.h"
#include "support/FakeLockServer.h"
#include "support/GatewayFixture.h"
#include "support/KeyRequests.h"
#include "support/SocketPair.h"
#include "support/TestClient.h"
#include "window/ApplicationTitle.h"
#include "window/Startup.h"
#include "window/StopSignals.h"
#include "window/Velmor_send.h"

#include <QFileInfo>
#include <QFrame>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

namespace {

gateway::GatewayOptions optionsFor(std::uint16_t linkPort)
{
    // Built on the shared test options, so only the link port differs between tests.
    gateway::GatewayOptions options = testGatewayOptions(linkPort);
    // Bounds how long a shutdown waits, so a test that ends with work still running does not hold
    // the run for long.
    options.terminateWaitMs = 2000;
    return options;
}

// A loopback port that refuses connections: bound, never listening.
class RefusingPort
{
public:
    // The socket is bound to an ephemeral port, and localPort reads back the number the system
    // gave it.
    RefusingPort() : m_socket(loopbackSocket()) { m_port = gateway::localPort(m_socket); }
    std::uint16_t port() const { return m_port; }

private:
    // Held for the object's whole life, so the port stays taken and nothing else can listen on it
    // while a test dials it.
    gateway::Socket m_socket;
    std::uint16_t m_port = 0;
};

QString title()
{
    // The same title that is expected as the caption of the connect failure box.
    return window::applicationTitle(QCoreApplication::applicationFilePath());
}

// The notification icon's tooltip for the link to this port in the given state.
QString linkToolTip(std::uint16_t port, bool up)
{
    // Built with the window's own text functions, so the test follows their wording and only the
    // port and the up or down state vary.
    return window::trayToolTip(title(), QString::fromStdString(gateway::linkStateText(
                                            "127.0.0.1:" + std::to_string(port), up)));
}

} // namespace

class StartupTest : public QObject
{
    Q_OBJECT

private slots:
    void layout()
    {
        RecordingErrorBox box;
        // Only the constructor runs here, with no FormCreate, so link port 1 is never dialled.
        TForm7 form(optionsFor(1), box);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        QCOMPARE(form.windowTitle(), QStringLiteral("Form7"));
        // At 801 by 437, Panel2 keeps its width of 249 at the right (552 + 249 = 801), Memo2 keeps
        // its height of 173 at the bottom (263 + 173 = 436, inside a 1-pixel frame), and Memo1
        // takes what is left.
        QCOMPARE(form.size(), QSize(801, 437));
        QCOMPARE(form.Panel1->geometry(), QRect(0, 0, 552, 437));
        QCOMPARE(form.Panel2->geometry(), QRect(552, 0, 249, 437));
        QCOMPARE(form.Memo1->geometry(), QRect(1, 1, 550, 262));
        QCOMPARE(form.Memo2->geometry(), QRect(1, 263, 550, 173));
        QCOMPARE(form.Button4->geometry(), QRect(16, 56, 75, 25));
        QCOMPARE(form.Button4->text(), QStringLiteral("Send"));
        QCOMPARE(form.font().family(), QStringLiteral("Tahoma"));
        QCOMPARE(form.font().pixelSize(), 11);
        for (QFrame* panel : {form.Panel1, form.Panel2}) {
            QCOMPARE(panel->frameShape(), QFrame::Panel);
            QCOMPARE(panel->frameShadow(), QFrame::Raised);
            QCOMPARE(panel->lineWidth(), 1);
        }
        QVERIFY(!form.Memo1->isReadOnly());
        QVERIFY(form.Memo1->toPlainText().isEmpty());
        QVERIFY(form.Memo2->toPlainText().isEmpty());

        // After the resize only Panel1 and Memo1 grow: Panel2 moves to 1000 - 249 = 751, and
        // Memo1's height becomes 600 - 1 - 173 - 1 = 425.
        form.resize(1000, 600);
        // QTRY, because the layout settles only after the resize event has been handled.
        QTRY_COMPARE(form.Panel2->geometry(), QRect(751, 0, 249, 600));
        QCOMPARE(form.Panel1->geometry(), QRect(0, 0, 751, 600));
        QCOMPARE(form.Memo1->geometry(), QRect(1, 1, 749, 425));
        QCOMPARE(form.Memo2->geometry(), QRect(1, 426, 749, 173));
        QCOMPARE(form.Button4->geometry(), QRect(16, 56, 75, 25));

        form.Memo1->setFocus();
        // The tab order runs Memo1, Memo2, Button4; focus moves through events, hence the QTRY
        // checks.
        QTest::keyClick(form.Memo1, Qt::Key_Tab);
        QTRY_VERIFY(form.Memo2->hasFocus());
        QTest::keyClick(form.Memo2, Qt::Key_Tab);
        QTRY_VERIFY(form.Button4->hasFocus());
    }

    void startsWithTheLinkConnected()
    {
        FakeLockServer server;
        RecordingErrorBox box;
        // createMainWindow runs both the constructor and FormCreate, but it does not show the
        // window.
        std::unique_ptr<TForm7> form = window::createMainWindow(optionsFor(server.port()), box);
        QVERIFY(form);
        QCOMPARE(mainWindows(), QList<TForm7*>{form.get()});
        QVERIFY(box.shown.empty());
        QVERIFY(form->IdTCPServer1.isActive());
        QVERIFY(form->IdTCPClient1.isConnected());
        QVERIFY(form->TrayIcon1->isVisible());
        QCOMPARE(form->TrayIcon1->toolTip(), linkToolTip(server.port(), true));
        // The window stays hidden until showMainWindow; only the icon is visible.
        QVERIFY(!form->isVisible());

        // Destroying the window removes it from mainWindows.
        form.reset();
        QVERIFY(mainWindows().isEmpty());
    }

    // Set to reconnect, the window connects as velmor_sndd does: no box when the lock system is
    // not there, the link in the background once it is, and again after a loss; the
    // notification icon tells the state as it changes.
    void setToReconnectTheLinkComesInTheBackground()
    {
        std::uint16_t port = 0;
        {
            // Closing this server at the end of the scope leaves a port that was free but that
            // nothing listens on.
            FakeLockServer reserved; // a free port, then nothing listening on it
            port = reserved.port();
        }
        window::OperatorOptions options(optionsFor(port));
        // A nonzero reconnect makes the connect run in the background, so the refused port
        // produces no box.
        options.reconnect = std::chrono::seconds(1);
        RecordingErrorBox box;
        std::unique_ptr<TForm7> form = window::createMainWindow(options, box);
        QVERIFY(form);
        QVERIFY(box.shown.empty());
        QCOMPARE(form->TrayIcon1->toolTip(), linkToolTip(port, false));

        {
            // Listens on the same port, where the retry, once a second, finds it.
            FakeLockServer server(
                [](const std::string&) {
                    return std::optional<std::string>(FakeLockServer::replyWithCode("001"));
                },
                port);
            QVERIFY(server.waitForPeer());
            QTRY_COMPARE(form->TrayIcon1->toolTip(), linkToolTip(port, true));
            // The link's own lines go to the log.
            const QString connected =
                QStringLiteral("connected to the lock system at 127.0.0.1:%1").arg(port);
            QTRY_VERIFY(paneLines(*form->Memo1).join('\n').contains(connected));
            TestClient client(form->IdTCPServer1.port());
            client.send(stayRequest);
            QCOMPARE(client.readLine(), successAnswer);
        }
        // The server is gone once its scope ends, so the link is lost and the tooltip goes back to
        // down.
        QTRY_COMPARE(form->TrayIcon1->toolTip(), linkToolTip(port, false));
    }

    // The box comes while the window is not shown yet, with the icon there and the listener
    // already serving; afterwards the program goes on without a link.
    void failedConnectIsShownAndServingGoesOn()
    {
        RefusingPort refusing;
        RecordingErrorBox box;
        bool iconWhileBoxOpen = false;
        // Starts true, so the check after start-up passes only if onShow really ran and saw the
        // window hidden; the other flags start false for the same reason.
        bool shownWhileBoxOpen = true;
        bool servedWhileBoxOpen = false;
        box.onShow = [&] {
            TForm7* form = mainWindow();
            QVERIFY(form);
            iconWhileBoxOpen = form->TrayIcon1 && form->TrayIcon1->isVisible();
            shownWhileBoxOpen = form->isVisible();
            // Sent from inside onShow, so an answer proves the listener already serves while the
            // box is open.
            TestClient client(form->IdTCPServer1.port());
            client.send(stayRequest);
            // The run fails at the link, so the connection closes without an answer.
            servedWhileBoxOpen = client.closedWithoutAnswer();
        };

        std::unique_ptr<TForm7> form = window::createMainWindow(optionsFor(refusing.port()), box);
        QVERIFY(form);
        // Exactly one box, even though requests fail afterwards.
        QCOMPARE(box.shown.size(), 1u);
        QCOMPARE(box.shown[0].caption, title());
        QCOMPARE(box.shown[0].text, QStringLiteral("Socket Error # 10061\r\nConnection refused."));
        QVERIFY(iconWhileBoxOpen);
        QVERIFY(!shownWhileBoxOpen);
        QVERIFY(servedWhileBoxOpen);
        QVERIFY(!form->IdTCPClient1.isConnected());

        window::showMainWindow(*form, window::StartupShow::Normal);
        QTRY_VERIFY(form->isVisible());
        // Each request is logged, then said not answered: the link is down for good.
        const QRegularExpression notAnswered(QRegularExpression::anchoredPattern(
            "request from 127\\.0\\.0\\.1:[0-9]+ not answered: " +
            QRegularExpression::escape(
                QStringLiteral("the link to the lock system at 127.0.0.1:%1 is down; requests "
                               "fail until velmor_snd is restarted (or set reconnect in the "
                               "settings file to have it connect again)")
                    .arg(refusing.port()))));
        // First the failed connect, with what it means and what to check.
        const QString connectFailed =
            QStringLiteral("cannot connect to the lock system at 127.0.0.1:%1: EIdSocketError: "
                           "Socket Error # 10061 Connection refused.; requests fail until "
                           "velmor_snd is restarted (or set reconnect in the settings file to "
                           "have it connect again)")
                .arg(refusing.port());
        // Expects 1 + 2 × requests lines: the connect failure first, then each request's line
        // followed by its not-answered line. For two requests that is 5 lines, and lines[3] and
        // lines[4] belong to the second one.
        const auto loggedAndNotAnswered = [&](int requests) {
            const QStringList lines = paneLines(*form->Memo1);
            // Only the start of the failure line is compared, so text after it does not fail the
            // check.
            if (lines.size() != 1 + 2 * requests || !lines[0].startsWith(connectFailed)) {
                return false;
            }
            for (int i = 0; i < requests; ++i) {
                if (lines[1 + 2 * i] != QString::fromStdString(stayRequest) ||
                    !notAnswered.match(lines[2 + 2 * i]).hasMatch()) {
                    return false;
                }
            }
            return true;
        };
        // On failure, the pane's lines are printed as the message.
        QTRY_VERIFY2(loggedAndNotAnswered(1), qPrintable(paneLines(*form->Memo1).join('\n')));

        TestClient later(form->IdTCPServer1.port());
        later.send(stayRequest);
        // A later request fails the same way and brings no new box.
        QVERIFY(later.closedWithoutAnswer());
        QTRY_VERIFY2(loggedAndNotAnswered(2), qPrintable(paneLines(*form->Memo1).join('\n')));
        QCOMPARE(box.shown.size(), 1u);
    }

    void portTakenEndsStartupWithoutConnecting()
    {
        // Bound to port 0, so it gets a free port, which the window is then told to use.
        gateway::Listener holder(0, [](gateway::Connection&) {});
        holder.start();
        // A lock system that only listens: a link connect would leave a pending connection.
        gateway::Socket lockSystem = loopbackSocket();
        // Listens but never accepts, with a backlog of 1: any connect from the link would stay
        // pending there.
        gateway::listenOn(lockSystem, 1);

        gateway::GatewayOptions options = optionsFor(gateway::localPort(lockSystem));
        options.listenerPort = holder.port();
        RecordingErrorBox box;
        bool formGoneWhileBoxOpen = false;
        // Records whether the window was already unregistered when the box came up.
        box.onShow = [&] { formGoneWhileBoxOpen = mainWindows().isEmpty(); };

        std::unique_ptr<TForm7> form = window::createMainWindow(options, box);
        // The listener could not bind, so the constructor threw and createMainWindow gave null.
        QVERIFY(!form);
        QVERIFY(mainWindows().isEmpty());
        QVERIFY(formGoneWhileBoxOpen);
        QCOMPARE(box.shown.size(), 1u);
        QCOMPARE(box.shown[0].caption, QStringLiteral("Application Error"));
        const QString module = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        // The module name is escaped, since a file name can hold regex characters; the address is
        // matched as any 16 hex digits.
        const QString pattern =
            QStringLiteral("Exception EIdCouldNotBindSocket in module %1 at [0-9A-F]{16}\\.\r\n"
                           "Could not bind socket\\. Address and port are already in use\\.\r\n")
                .arg(QRegularExpression::escape(module));
        QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(pattern))
                     .match(box.shown[0].text)
                     .hasMatch(),
                 qPrintable(box.shown[0].text));
        // With a timeout of 0, no pending connection is readable on the lock system, which shows
        // the link was never connected.
        QCOMPARE(gateway::waitReadable(lockSystem, 0, nullptr), gateway::Readiness::TimedOut);
    }

    // The system's stop (SIGTERM) and the session's end are honoured while a start-up box waits for
    // the operator: the box goes and the program ends in order with 0. The session's end is last:
    // it leaves the application quitting, which ends any later event loop at once.
    void stopDuringAStartupBoxEndsInOrder()
    {
        enum class Stop
        {
            None,
            System,
            SessionEnd
        };
        struct Case
        {
            const char* what;
            bool portTaken;
            Stop stop;
            int exitCode;
        } cases[] = {
            {"port taken, no stop", true, Stop::None, 1},
            {"port taken, the system's stop", true, Stop::System, 0},
            {"connect refused, the system's stop", false, Stop::System, 0},
            {"connect refused, the session ends", false, Stop::SessionEnd, 0},
        };
        // Each case gets a fresh port, holder, stop watcher and box, so no state carries over
        // between cases.
        for (const Case& c : cases) {
            RefusingPort refusing;
            gateway::Listener holder(0, [](gateway::Connection&) {});
            holder.start();
            gateway::GatewayOptions options = optionsFor(refusing.port());
            // True makes the listener's bind fail; false leaves it free, so start-up gets as far
            // as the refused link connect.
            if (c.portTaken) {
                options.listenerPort = holder.port();
            }
            window::StopSignals stopSignals;
            RecordingErrorBox box;
            // Modal, so the box blocks in its own event loop, and the single-shot timer below is
            // delivered inside it.
            box.modal = true;
            // Does what runOperatorProgram asks of its caller's watcher: dismiss the box and quit
            // the event loop.
            stopSignals.watch([&box] {
                box.dismiss();
                QCoreApplication::quit();
            });
            bool listenerActiveWhileBoxOpen = false;
            box.onShow = [&] {
                const TForm7* form = mainWindow();
                // Stays false when the port is taken, because no window exists then.
                listenerActiveWhileBoxOpen = form != nullptr && form->IdTCPServer1.isActive();
                // Delivered while the box's own event loop runs.
                QTimer::singleShot(0, [&] {
                    switch (c.stop) {
                    case Stop::None:
                        box.dismiss(); // the operator's OK
                        break;
                    case Stop::System:
                        gateway::StopRequest::deliverSystemStop();
                        break;
                    case Stop::SessionEnd: {
                        // As the session manager's end-of-session notice reaches the program.
                        QEvent quit(QEvent::Quit);
                        QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
                        break;
                    }
                    }
                });
            };
            // Traced: port taken with no stop gives null with no stop raised, so 1; port taken
            // with the system's stop is caught by the stop check before the null check, so 0.
            const int exitCode = window::runOperatorProgram(options, box, stopSignals.signal());
            QVERIFY2(exitCode == c.exitCode, c.what);
            QVERIFY2(box.shown.size() == 1, c.what);
            // Checked only when a stop was delivered: then the watcher must report it as
            // requested, the session's end included.
            QVERIFY2(c.stop == Stop::None || stopSignals.requested(), c.what);
            QVERIFY2(listenerActiveWhileBoxOpen == !c.portTaken, c.what);
            // Every window is gone once the run returns, whichever way it ended.
            QVERIFY2(mainWindows().isEmpty(), c.what);
        }
    }

    // Closing ends the event loop with exit code 0; the icon goes while the listener and the
    // link still run.
    void closeEndsTheProgramInOrder()
    {
        FakeLockServer server;
        RecordingErrorBox box;
        std::unique_ptr<TForm7> form = window::createMainWindow(optionsFor(server.port()), box);
        QVERIFY(form);
        window::showMainWindow(*form, window::StartupShow::Normal);
        bool listenerActiveAtIconRemoval = false;
        bool linkOpenAtIconRemoval = false;
        // Captured apart: the pointer is already null while form.reset() destroys the window.
        TForm7* const window = form.get();
        // Takes a snapshot of the listener and link state at the moment the icon is destroyed, to
        // check the order of the shutdown.
        connect(form->TrayIcon1.get(), &QObject::destroyed, this, [&] {
            listenerActiveAtIconRemoval = window->IdTCPServer1.isActive();
            linkOpenAtIconRemoval = window->IdTCPClient1.isConnected();
        });

        // Queued, so close runs inside exec and ends the loop; the window is destroyed afterwards
        // by reset.
        QTimer::singleShot(0, form.get(), [&] { form->close(); });
        QCOMPARE(QCoreApplication::exec(), 0);
        form.reset();
        QVERIFY(listenerActiveAtIconRemoval);
        QVERIFY(linkOpenAtIconRemoval);
        QVERIFY(box.shown.empty());
    }
};

QTEST_MAIN(StartupTest)
#include "test_Startup.moc"
