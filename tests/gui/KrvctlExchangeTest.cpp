// The window and krvctl share one file format and one core: a file either
// saves loads in the other. And the mends both programs carry, as the window
// shows them: the load's channel check on the images it parses, a FIFO
// refused at once, a pasted NUL refused by the console, a save through a link.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "config/ConfigurationFile.h"
#include "link/CommandSet.h"
#include "link/RegisterConsole.h"
#include "model/RegisterMap.h"
#include "support/GuiTestSupport.h"
#include "ui/RegisterMapWindow.h"

using namespace krvtest;
using Icon = DialogProvider::Icon;

namespace {

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int registerWrites(const SimulatedBoard& board) {
    int writes = 0;
    for (const ReceivedCommand& command : board.commands())
        writes += command.opCode == HSS_CMD_WRITE_REGISTER || command.opCode == HSS_CMD_SET_ENABLE;
    return writes;
}

}  // namespace

class KrvctlExchangeTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir directory;

    QString pathOf(const QString& name) const { return directory.filePath(name); }

    // krvctl on its own simulated board, whose state lives in the test's directory.
    QByteArray krvctl(const QStringList& args, int expectedExit = 0) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), directory.path());
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(KRVCTL_PATH), QStringList{QStringLiteral("--simulate")} + args);
        if (!process.waitForFinished(60000)) return "krvctl did not finish";
        const QByteArray err = process.readAllStandardError();
        if (process.exitCode() != expectedExit) qWarning() << args << err;
        [&] { QCOMPARE(process.exitCode(), expectedExit); }();
        return process.readAllStandardOutput();
    }

private slots:
    void initTestCase() { QVERIFY(directory.isValid()); }

    void fileSavedByKrvctlLoadsInTheWindow() {
        krvctl({"reset"});
        krvctl({"set", "2", "current-limit-ch12", "1.8A"});
        krvctl({"set", "5", "wire-break-blanking-time", "4.0ms"});
        krvctl({"led", "5", "3", "on"});
        const QString file = pathOf(QStringLiteral("from-krvctl.txt"));
        krvctl({"save", file});

        SimulatedBoard board;
        ConfigurationGui& w = *board.window;
        board.clearCommands();
        board.dialogs->nextOpenName = file;
        w.loadConfigMenuItem_Click();

        QCOMPARE(board.dialogs->messages.size(), size_t{1});
        QCOMPARE(board.dialogs->messages.back().caption, QStringLiteral("Configuration Loaded"));
        QCOMPARE(registerWrites(board), 36);
        QCOMPARE(int(w.vardenConfig1->getConfig1() & 0x0F), 11);          // 1.8A
        QCOMPARE(int((w.vardenConfig2->getConfig5() >> 2) & 0x03), 3);    // 4.0ms
        QCOMPARE(int(w.vardenConfig2->getLED1()), 0x04);
        QVERIFY(waitUntil([&] { return board.simulator->chipRegisters(0x05).led1 == 0x04; }));
        QCOMPARE(int(board.simulator->chipRegisters(0x02).config1 & 0x0F), 11);
    }

    // krvctl map prints what the window's register map copies, for the same
    // registers and fault bytes, read by each program from its own board.
    void krvctlMapPrintsTheWindowsMapText() {
        krvctl({"reset"});
        krvctl({"faults", "both"});   // the power-on resets reported once, so that both reads of the map agree
        krvctl({"write", "2", "24", "CA"});
        krvctl({"write", "2", "2B", "04"});
        krvctl({"set", "5", "current-limit-ch12", "1.8A"});
        krvctl({"led", "5", "3", "on"});
        const QByteArray printed = krvctl({"map"});
        const QJsonArray chips = QJsonDocument::fromJson(krvctl({"--json", "map"})).array();
        QCOMPARE(chips.size(), 2);

        SimulatedBoard board;
        for (const QJsonValue chip : chips) {
            const auto address = static_cast<uint8_t>(chip[QStringLiteral("chip")].toInt());
            for (const QJsonValue row : chip[QStringLiteral("registers")].toArray()) {
                const auto value = static_cast<uint8_t>(row[QStringLiteral("value")].toInt());
                const QString where = row[QStringLiteral("address")].toString();
                if (row[QStringLiteral("register")].isNull()) {
                    QVERIFY(where.startsWith(QStringLiteral("FB+")));
                    board.simulator->setFaultByte(address, static_cast<FaultByte>(where.mid(3).toInt()), value);
                } else {
                    board.simulator->setChipRegister(address, static_cast<uint8_t>(row[QStringLiteral("register")].toInt()),
                                                     value);
                }
            }
        }
        ConfigurationGui& w = *board.window;
        w.registerMapMenuItem->trigger();
        QVERIFY(w.registerMapWindow);
        // The fault poller reads only the chip selected: the first once more, then the second.
        w.board->performFaultRead(0x02);
        board.settle();
        board.selectDevice(1);
        QTRY_COMPARE_WITH_TIMEOUT(w.registerMapWindow->mapText(), QString::fromUtf8(printed), 15000);
        QVERIFY(printed.contains("0x24\tKRV610H38_DEV_CONFIG4\t0xCA"));
    }

    void fileSavedByTheWindowLoadsInKrvctl() {
        SimulatedBoard board;
        ConfigurationGui& w = *board.window;
        w.vardenConfig1->setConfig2(0x0C);   // channels 3 and 4: 2.0A, 0ms
        w.vardenConfig2->setFaultMask(0x81);
        w.vardenConfig2->setWireBreakOn(0x05);
        const QString file = pathOf(QStringLiteral("from-window.txt"));
        board.dialogs->nextSaveName = file;
        w.saveMenuItem_Click();
        QCOMPARE(board.dialogs->messages.back().caption, QStringLiteral("Configuration Saved"));

        krvctl({"reset"});
        krvctl({"load", file});
        const QByteArray two = krvctl({"get", "2", "current-limit-ch34"});
        QCOMPARE(two, QByteArray("2.0A\n"));
        QCOMPARE(krvctl({"get", "5", "mask-spi-error"}), QByteArray("checked\n"));
        QCOMPARE(krvctl({"get", "5", "mask-under-voltage"}), QByteArray("checked\n"));
        QCOMPARE(krvctl({"get", "5", "wire-break-on-ch3"}), QByteArray("checked\n"));
        QCOMPARE(krvctl({"get", "5", "wire-break-on-ch2"}), QByteArray("unchecked\n"));
        // Byte for byte the same format: krvctl saves the same board to the same text.
        const QString again = pathOf(QStringLiteral("again.txt"));
        krvctl({"save", again});
        QCOMPARE(readFile(again), readFile(file));
    }

    // An answer that switched a channel on while the open dialog was up must
    // stop the load: the check looks at the images the file is parsed against.
    void channelSwitchedOnDuringTheDialogRefusesTheLoad() {
        SimulatedBoard board;
        ConfigurationGui& w = *board.window;
        const QString file = pathOf(QStringLiteral("plain.txt"));
        QVERIFY(saveConfigurationFile(file.toStdString(), writeConfigurationText(VardenRegisters{}, VardenRegisters{}))
                    == std::nullopt);
        w.vardenConfig2->setConfig1(0x42);
        board.clearCommands();
        board.dialogs->nextOpenName = file;
        board.dialogs->whileOpenDialogShown = [&] { w.vardenConfig2->setEnable(0x08); };
        w.loadConfigMenuItem_Click();

        QCOMPARE(board.dialogs->messages.size(), size_t{1});
        QCOMPARE(board.dialogs->messages.back().caption, QStringLiteral("Channels Enabled!"));
        QCOMPARE(board.dialogs->messages.back().icon, Icon::Warning);
        QCOMPARE(registerWrites(board), 0);
        QCOMPARE(int(w.vardenConfig2->getConfig1()), 0x42);
        QCOMPARE(int(w.vardenConfig2->getEnable()), 0x08);
    }

    // A FIFO with no writer would block an ordinary open for ever; the load
    // refuses it at once and the window goes on. A watchdog unblocks a stuck
    // open, so a regression fails instead of hanging the suite.
    void fifoIsRefusedWithoutBlockingTheWindow() {
        SimulatedBoard board;
        ConfigurationGui& w = *board.window;
        const QString fifo = pathOf(QStringLiteral("pipe.txt"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::atomic<bool> hadToUnblock{false};
        std::thread watchdog([&] {
            std::unique_lock lock(mutex);
            if (done.wait_for(lock, std::chrono::seconds(20), [&] { return finished; })) return;
            hadToUnblock = true;
            const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
        });

        board.clearCommands();
        board.dialogs->nextOpenName = fifo;
        w.loadConfigMenuItem_Click();
        {
            std::lock_guard lock(mutex);
            finished = true;
        }
        done.notify_all();
        watchdog.join();

        QVERIFY(!hadToUnblock);
        QCOMPARE(board.dialogs->messages.size(), size_t{1});
        QVERIFY(board.dialogs->messages.back().text.endsWith(QStringLiteral(": Not a regular file")));
        QCOMPARE(board.dialogs->messages.back().icon, Icon::Error);
        QCOMPARE(registerWrites(board), 0);
    }

    void consoleRefusesAPastedNul() {
        SimulatedBoard board;
        ConfigurationGui& w = *board.window;
        board.clearCommands();
        w.commandLogBox->clear();
        w.commandBox->setText(QStringLiteral("WRITE 21 5") + QChar(0));
        w.sendCommandButton_Click();
        board.settle();
        QCOMPARE(registerWrites(board), 0);
        QCOMPARE(w.commandLogBox->toPlainText(), QString::fromUtf8(NON_PRINTABLE_OPERAND_MESSAGE.data(),
                                                                   qsizetype(NON_PRINTABLE_OPERAND_MESSAGE.size())));
    }

    void saveThroughASymbolicLinkWritesTheRealFile() {
        SimulatedBoard board;
        ConfigurationGui& w = *board.window;
        const QString real = pathOf(QStringLiteral("real.txt"));
        const QString link = pathOf(QStringLiteral("link.txt"));
        QFile(real).open(QIODevice::WriteOnly);
        QVERIFY(QFile::link(real, link));
        board.dialogs->nextSaveName = link;
        w.saveMenuItem_Click();
        QCOMPARE(board.dialogs->messages.back().caption, QStringLiteral("Configuration Saved"));
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(readFile(real).count('\n'), 77);
    }
};

QTEST_MAIN(KrvctlExchangeTest)
#include "KrvctlExchangeTest.moc"
