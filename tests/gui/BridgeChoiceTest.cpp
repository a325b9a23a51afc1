// Two simulated bridges on the bus: the status strip names the one in use,
// Tools > "Select Bridge..." lists both, and the choice is opened at once,
// remembered, taken again after a replug and at the next start.
#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "link/CommandSet.h"
#include "support/GuiTestSupport.h"
#include "ui/BridgeSelectDialog.h"

using namespace krvtest;
using krv610h38configurator::BridgeSelectDialog;

namespace {

QString serialInUse(const ConfigurationGui& w) {
    const std::optional<BridgeInfo> bridge = w.commManager->connectedBridge();
    return bridge ? QString::fromStdString(bridge->serialNumber) : QString();
}

bool connectedTo(const ConfigurationGui& w, const QString& serial) {
    return w.connectionLabel->text() == QStringLiteral("Connected") && serialInUse(w) == serial &&
           w.bridgeSerialLabel->isVisible() && w.bridgeSerialLabel->text() == QStringLiteral("Bridge: ") + serial;
}

bool readConfigFrom(const BridgeSimulator& board) {
    for (const ReceivedCommand& command : board.receivedCommands())
        if (command.opCode == HSS_CMD_READ_CONFIG) return true;
    return false;
}

}  // namespace

class BridgeChoiceTest : public QObject {
    Q_OBJECT

private:
    // Chooses a row of Tools > "Select Bridge..." as the operator does.
    static void choose(ConfigurationGui& w, int row) {
        w.selectBridgeMenuItem->trigger();
        BridgeSelectDialog* dialog = w.bridgeSelectDialog;
        QVERIFY(dialog != nullptr && dialog->isVisible());
        dialog->table()->selectRow(row);
        QTest::mouseClick(dialog->useButton(), Qt::LeftButton);
        QVERIFY(!dialog->isVisible());
    }

private slots:
    void oneBridgeShowsNoSerialAndTwoShowTheFirstsInUse() {
        {
            SimulatedBoard single;
            QCOMPARE(serialInUse(*single.window), QStringLiteral("SIM00001"));
            QVERIFY(!single.window->bridgeSerialLabel->isVisible());
        }
        BoardOptions options;
        options.bridges = 2;
        SimulatedBoard board(options);
        QTRY_VERIFY_WITH_TIMEOUT(connectedTo(*board.window, QStringLiteral("SIM00001")), 10000);
        QVERIFY(!readConfigFrom(*board.otherBridges[0]));
    }

    void theListNamesEveryBridgeAndMarksTheOneInUse() {
        BoardOptions options;
        options.bridges = 2;
        SimulatedBoard board(options);
        board.window->selectBridgeMenuItem->trigger();
        BridgeSelectDialog* dialog = board.window->bridgeSelectDialog;
        QVERIFY(dialog != nullptr);
        QTableWidget* table = dialog->table();
        QCOMPARE(table->rowCount(), 2);
        const QString product = QString::fromStdString(BridgeSimulator::product());
        const QStringList first{QStringLiteral("sim:bridge"), QStringLiteral("SIM00001"), product, QStringLiteral("Yes")};
        const QStringList second{QStringLiteral("sim:bridge2"), QStringLiteral("SIM00002"), product, QString()};
        for (int column = 0; column < BridgeSelectDialog::COLUMN_COUNT; ++column) {
            QCOMPARE(table->item(0, column)->text(), first[column]);
            QCOMPARE(table->item(1, column)->text(), second[column]);
        }
        dialog->reject();
    }

    void theChosenBridgeIsOpenedRememberedAndTakenAgainAfterAReplugAndAtTheNextStart() {
        QTemporaryDir directory;
        BoardOptions options;
        options.bridges = 2;
        options.settingsFile = directory.filePath(QStringLiteral("settings.ini"));
        {
            SimulatedBoard board(options);
            ConfigurationGui& w = *board.window;
            QTRY_VERIFY_WITH_TIMEOUT(connectedTo(w, QStringLiteral("SIM00001")), 10000);

            choose(w, 1);
            QTRY_VERIFY_WITH_TIMEOUT(connectedTo(w, QStringLiteral("SIM00002")), 10000);
            // The newly opened board is the one asked for its configuration.
            QTRY_VERIFY_WITH_TIMEOUT(readConfigFrom(*board.otherBridges[0]), 10000);
            QCOMPARE(QSettings(options.settingsFile, QSettings::IniFormat).value(QStringLiteral("bridge/serialNumber")).toString(),
                     QStringLiteral("SIM00002"));

            // Away, the other bridge serves; back, the chosen one is taken again.
            board.otherBridges[0]->unplug();
            QTRY_VERIFY_WITH_TIMEOUT(serialInUse(w) == QStringLiteral("SIM00001") &&
                                         w.connectionLabel->text() == QStringLiteral("Connected"),
                                     10000);
            QVERIFY(!w.bridgeSerialLabel->isVisible());   // one bridge left: nothing to tell apart
            board.otherBridges[0]->plug();
            QTRY_VERIFY_WITH_TIMEOUT(connectedTo(w, QStringLiteral("SIM00002")), 10000);

            // The first bridge coming and going changes nothing of the choice:
            // its removal leaves the link alone, its arrival reopens the chosen one.
            const qsizetype linesBefore = board.logLines().size();
            board.simulator->unplug();
            board.simulator->plug();
            QTRY_VERIFY_WITH_TIMEOUT(board.logLines().size() >= linesBefore + 1 &&
                                         board.logLines().constLast().endsWith(QStringLiteral("found and connected.")),
                                     10000);
            QVERIFY(connectedTo(w, QStringLiteral("SIM00002")));
        }

        SimulatedBoard nextStart(options);
        QTRY_VERIFY_WITH_TIMEOUT(connectedTo(*nextStart.window, QStringLiteral("SIM00002")), 10000);
        QVERIFY(readConfigFrom(*nextStart.otherBridges[0]));
        QVERIFY(!readConfigFrom(*nextStart.simulator));
    }

    void unpluggingTheBridgeNotInUseLeavesTheLinkAloneAndTheOneInUseStillFallsBack() {
        BoardOptions options;
        options.bridges = 2;
        SimulatedBoard board(options);
        ConfigurationGui& w = *board.window;
        QTRY_VERIFY_WITH_TIMEOUT(connectedTo(w, QStringLiteral("SIM00001")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(w.connQueue.pending().empty(), 10000);
        const int opens = board.backend->openCount();
        const QStringList lines = board.logLines();

        board.otherBridges[0]->unplug();
        // One entry per cycle: once the marker behind it is taken, the removal
        // has been handled in full, display included.
        QTRY_VERIFY_WITH_TIMEOUT(w.connQueue.pending().empty(), 10000);
        w.connQueue.push(0, "sim:gone");
        QTRY_VERIFY_WITH_TIMEOUT(w.connQueue.pending().empty(), 10000);
        QCOMPARE(w.connectionLabel->text(), QStringLiteral("Connected"));
        QCOMPARE(serialInUse(w), QStringLiteral("SIM00001"));
        QCOMPARE(board.backend->openCount(), opens);
        QCOMPARE(board.logLines(), lines);

        // Back again, then the bridge in use goes: disconnected, and the
        // other one taken and shown as connected.
        board.otherBridges[0]->plug();
        QTRY_VERIFY_WITH_TIMEOUT(w.connQueue.pending().empty(), 10000);
        const qsizetype before = board.logLines().size();
        board.simulator->unplug();
        QTRY_VERIFY_WITH_TIMEOUT(serialInUse(w) == QStringLiteral("SIM00002") &&
                                     w.connectionLabel->text() == QStringLiteral("Connected"),
                                 10000);
        QTRY_VERIFY_WITH_TIMEOUT(board.logLines().size() >= before + 2, 10000);
        const QStringList after = board.logLines().mid(before);
        QVERIFY2(after.first().endsWith(QStringLiteral("disconnected.")), qPrintable(after.join('\n')));
        QVERIFY2(after.last().endsWith(QStringLiteral("found and connected.")), qPrintable(after.join('\n')));

        // An unnamed removal is taken as today's: the link closes and falls back.
        const qsizetype beforeUnnamed = board.logLines().size();
        w.connQueue.push(0);
        QTRY_VERIFY_WITH_TIMEOUT(board.logLines().size() >= beforeUnnamed + 1 &&
                                     board.logLines().at(beforeUnnamed).endsWith(QStringLiteral("disconnected.")),
                                 10000);
    }
};

QTEST_MAIN(BridgeChoiceTest)
#include "BridgeChoiceTest.moc"
