#include "PaneLines.h"
#include "RecordingErrorBox.h"
#include "support/FakeLockServer.h"
#include "support/GatewayFixture.h"
#include "support/KeyRequests.h"
#include "support/TestClient.h"
#include "window/Startup.h"
#include "window/Velmor_send.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QtTest>

#include <condition_variable>
#include <mutex>

namespace {

const std::string reply = FakeLockServer::replyWithCode("001");
const QStringList requestLines{QString::fromStdString(stayRequest), QString::fromStdString(reply),
                               "001", QString::fromStdString(staySummary)};

gateway::GatewayOptions optionsFor(const FakeLockServer& server)
{
    gateway::GatewayOptions options = testGatewayOptions(server.port());
    options.terminateWaitMs = 5000;
    return options;
}

} // namespace

class ServingTest : public QObject
{
    Q_OBJECT

private slots:
    // The window's thread is blocked in this test's own read while the request is served:
    // the connection thread hands its lines over and answers without waiting for it.
    void requestIsServedWhileTheWindowIsBusy()
    {
        FakeLockServer server;
        RecordingErrorBox box;
        TForm7 form(optionsFor(server), box);
        form.FormCreate();
        QCOMPARE(form.data(), gateway::Text());

        TestClient client(form.IdTCPServer1.port());
        client.send(stayRequest);
        QCOMPARE(client.readLine(), std::optional(successAnswer));
        QVERIFY(paneLines(*form.Memo1).isEmpty());

        QTRY_COMPARE(paneLines(*form.Memo1), requestLines);
        QCOMPARE(form.data(), gateway::fromUtf8(stayRequest));
    }

    void requestsWhileHiddenAreLogged()
    {
        FakeLockServer server;
        RecordingErrorBox box;
        TForm7 form(optionsFor(server), box);
        form.FormCreate();
        window::showMainWindow(form, window::StartupShow::Normal);
        form.setWindowState(Qt::WindowMinimized);
        QTRY_VERIFY(form.isHidden());

        TestClient client(form.IdTCPServer1.port());
        client.send(stayRequest);
        QCOMPARE(client.readLine(), std::optional(successAnswer));
        QTRY_COMPARE(paneLines(*form.Memo1), requestLines);

        emit form.TrayIcon1->activated(QSystemTrayIcon::DoubleClick);
        QTRY_VERIFY(form.isVisible());
        QCOMPARE(paneLines(*form.Memo1), requestLines);
    }

    // A request in the middle of its exchange when the window goes: the lock system answers
    // only once the shutdown has begun. The shutdown finishes it (its answer reaches the front
    // desk) while the window, still shown, keeps handling events and says why it stays; the
    // run's log lines handed over meanwhile neither block it nor reach the destroyed pane.
    void shutdownFinishesARunningRequest()
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool windowClosing = false;
        FakeLockServer server([&](const std::string&) {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return windowClosing; });
            return std::optional(reply);
        });
        RecordingErrorBox box;
        gateway::GatewayOptions options = optionsFor(server);
        auto form = std::make_unique<TForm7>(options, box);
        form->FormCreate();
        window::showMainWindow(*form, window::StartupShow::Normal);

        TestClient client(form->IdTCPServer1.port());
        client.send(stayRequest);
        QVERIFY(server.waitForLines(1));
        bool shownWhileFinishing = false;
        // Runs in the shutdown's own event loop, once it has begun.
        QTimer::singleShot(0, form.get(), [&] {
            shownWhileFinishing = form->isVisible();
            {
                std::lock_guard lock(mutex);
                windowClosing = true;
            }
            changed.notify_all();
        });
        form->shutDown();
        QVERIFY2(windowClosing, "the shutdown did not let the window's events run");
        QVERIFY(shownWhileFinishing);
        QCOMPARE(client.readLine(), std::optional(successAnswer));
        const QString stopping =
            "stopping: finishing 1 request, then the link to " +
            QString::fromStdString("127.0.0.1:" + std::to_string(server.port())) +
            "; the window closes once they are answered, or at once when it is "
            "closed again";
        // The lines handed over while the shutdown ran, in their order.
        QTRY_COMPARE(paneLines(*form->Memo1),
                     QStringList{requestLines.first()} << stopping << requestLines.mid(1));
        form.reset();
        QCoreApplication::processEvents();
        QVERIFY(box.shown.empty());
    }

    // Closed again while the shutdown finishes a request: the request is cut short at once, and
    // the pane says a key may have been made for it.
    void closingAgainCutsTheRequestShort()
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool testOver = false;
        FakeLockServer server([&](const std::string&) {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return testOver; });
            return std::optional(reply);
        });
        RecordingErrorBox box;
        gateway::GatewayOptions options = optionsFor(server);
        // Far beyond the test: only the operator's second close ends the wait.
        options.terminateWaitMs = 600000;
        auto form = std::make_unique<TForm7>(options, box);
        form->FormCreate();
        window::showMainWindow(*form, window::StartupShow::Normal);

        TestClient client(form->IdTCPServer1.port());
        client.send(stayRequest);
        QVERIFY(server.waitForLines(1));
        QTimer::singleShot(0, form.get(), [&] { form->close(); });
        form->shutDown();
        QVERIFY(client.closedWithoutAnswer());
        QTRY_VERIFY(
            paneLines(*form->Memo1)
                .contains("cut short by a second stop: 1 request not finished, one with its "
                          "line out at the lock system: a key may have been made for it (its "
                          "record has line_sent true)"));
        {
            std::lock_guard lock(mutex);
            testOver = true;
        }
        changed.notify_all();
        form.reset();
    }
};

QTEST_MAIN(ServingTest)
#include "test_Serving.moc"
