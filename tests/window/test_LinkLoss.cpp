// What the window tells its operator when the link to the lock system goes and a request cannot
// be answered: a line in the log pane for each, as velmor_sndd says them, and the notification
// icon's tooltip as the link changes.

#include "PaneLines.h"
#include "RecordingErrorBox.h"
#include "gateway/ServiceStatus.h"
#include "support/FakeLockServer.h"
#include "support/GatewayFixture.h"
#include "support/KeyRequests.h"
#include "support/TestClient.h"
#include "window/ApplicationTitle.h"
#include "window/Velmor_send.h"

#include <QRegularExpression>
#include <QtTest>

#include <optional>

namespace {

QString linkToolTip(const QString& link, bool up)
{
    return window::trayToolTip(
        window::applicationTitle(QCoreApplication::applicationFilePath()),
        QString::fromStdString(gateway::linkStateText(link.toStdString(), up)));
}

// Whether a line of the pane matches the pattern, whole.
bool paneHasLine(const TForm7& form, const QString& pattern)
{
    const QRegularExpression line(QRegularExpression::anchoredPattern(pattern));
    for (const QString& text : paneLines(*form.Memo1)) {
        if (line.match(text).hasMatch()) {
            return true;
        }
    }
    return false;
}

} // namespace

class LinkLossTest : public QObject
{
    Q_OBJECT

private slots:
    // The lock system goes away: the pane says so and why, and what comes of it, the tooltip
    // turns to not connected, and a request that follows is said not answered, with why.
    void lostLinkAndUnansweredRequestAreTold_data()
    {
        QTest::addColumn<int>("reconnectSeconds");
        // LINK stands for the lock system's host:port.
        QTest::addColumn<QString>("lost");
        // After "request from 127.0.0.1:PORT not answered: ".
        QTest::addColumn<QString>("whyNotAnswered");

        QTest::newRow("connected once")
            << 0
            << QStringLiteral("lost the link to the lock system at LINK: EIdConnClosedGracefully: "
                              "Connection Closed Gracefully.; requests fail until velmor_snd is "
                              "restarted (or set reconnect in the settings file to have it "
                              "connect again)")
            // The connection the lock system closed is tried, as before the window told it.
            << QStringLiteral("EIdConnClosedGracefully: Connection Closed Gracefully.");
        QTest::newRow("set to reconnect")
            << 1
            << QStringLiteral("lost the link to the lock system at LINK: EIdConnClosedGracefully: "
                              "Connection Closed Gracefully.; connecting again every 1 s")
            << QStringLiteral(
                   "the link to the lock system at LINK is down, connecting again every 1 s");
    }

    void lostLinkAndUnansweredRequestAreTold()
    {
        QFETCH(int, reconnectSeconds);
        QFETCH(QString, lost);
        QFETCH(QString, whyNotAnswered);
        std::optional<FakeLockServer> server(std::in_place);
        const QString link = QStringLiteral("127.0.0.1:%1").arg(server->port());
        const auto pattern = [&link](const QString& text) {
            return QRegularExpression::escape(text).replace("LINK",
                                                            QRegularExpression::escape(link));
        };
        window::OperatorOptions options(testGatewayOptions(server->port()));
        options.reconnect = std::chrono::seconds(reconnectSeconds);
        RecordingErrorBox box;
        TForm7 form(options, box);
        form.FormCreate();
        QVERIFY(server->waitForPeer());
        QTRY_COMPARE(form.TrayIcon1->toolTip(), linkToolTip(link, true));

        server.reset();
        QTRY_VERIFY2(paneHasLine(form, pattern(lost)),
                     qPrintable(paneLines(*form.Memo1).join('\n')));
        QTRY_COMPARE(form.TrayIcon1->toolTip(), linkToolTip(link, false));

        TestClient client(form.IdTCPServer1.port());
        client.send(stayRequest);
        QVERIFY(client.closedWithoutAnswer());
        const QString notAnswered =
            "request from 127\\.0\\.0\\.1:[0-9]+ not answered: " + pattern(whyNotAnswered);
        QTRY_VERIFY2(paneHasLine(form, notAnswered), qPrintable(paneLines(*form.Memo1).join('\n')));
        // Each said once.
        QCOMPARE(paneLines(*form.Memo1).filter(QRegularExpression("^(lost|request from)")).size(),
                 2);
        QVERIFY(box.shown.empty());
    }
};

QTEST_MAIN(LinkLossTest)
#include "test_LinkLoss.moc"
