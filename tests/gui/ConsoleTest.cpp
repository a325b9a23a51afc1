// The register console on the simulated board: what a typed line sends to the
// chip, what the console prints and in which order, the printed answer of a
// register read, and that the console leaves the register images alone.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

#include <array>
#include <memory>
#include <vector>

#include "link/CommandSet.h"
#include "model/RegisterMap.h"
#include "support/GuiTestSupport.h"

using namespace krvtest;

namespace {

bool isRegisterCommand(const ReceivedCommand& command) {
    return command.opCode == HSS_CMD_READ_REGISTER || command.opCode == HSS_CMD_WRITE_REGISTER;
}

// The register reads and writes the board received, framed as on the wire
// before padding; the pollers' traffic is left out.
QList<QByteArray> registerCommands(const SimulatedBoard& board) {
    QList<QByteArray> sent;
    for (const ReceivedCommand& command : board.commands()) {
        if (!isRegisterCommand(command)) continue;
        const std::vector<uint8_t> bytes = commandBytes(command);
        sent << QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    }
    return sent;
}

QByteArray frame(uint8_t opCode, uint8_t chip, std::initializer_list<uint8_t> payload) {
    QByteArray bytes = QByteArray::fromHex("3FEFBEFECA");
    bytes.append(static_cast<char>(opCode));
    bytes.append(static_cast<char>(chip));
    for (uint8_t byte : payload) bytes.append(static_cast<char>(byte));
    return bytes;
}

QStringList consoleLines(const ConfigurationGui& window) {
    return window.commandLogBox->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

std::array<uint8_t, 18> registersOf(const VardenRegisters& image) {
    std::array<uint8_t, 18> values{};
    for (size_t i = 0; i < REGISTER_MAP.size(); ++i) values[i] = image.*REGISTER_MAP[i].field;
    return values;
}

}  // namespace

class ConsoleTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<SimulatedBoard> board;
    // For each line the console printed: how many register commands the board
    // had received by then, so the test sees sends and echoes interleave.
    std::vector<size_t> sentBeforeLine;

    // Types the line as an operator does and runs it with Enter or the button.
    void runLine(const QString& line, bool withButton) {
        ConfigurationGui& w = *board->window;
        w.commandBox->clear();
        w.commandBox->setFocus();
        QTest::keyClicks(w.commandBox, line);
        if (withButton)
            QTest::mouseClick(w.sendCommandButton, Qt::LeftButton);
        else
            QTest::keyClick(w.commandBox, Qt::Key_Return);
    }

    // Waits until the reads in flight have printed, then starts from a clean page.
    void resetConsole() {
        board->settle();
        board->window->commandLogBox->clear();
        sentBeforeLine.clear();
        board->clearCommands();
    }

private slots:
    void initTestCase() {
        board = std::make_unique<SimulatedBoard>();
        ConfigurationGui& w = *board->window;
        QVERIFY(w.connectionLabel->text() == QStringLiteral("Connected"));
        for (int page = 0; page < w.mainTabControl->count(); ++page)
            if (w.mainTabControl->widget(page)->isAncestorOf(w.commandBox)) w.mainTabControl->setCurrentIndex(page);
        board->settle();
        connect(w.commandLogBox, &QPlainTextEdit::textChanged, this, [this] {
            size_t count = 0;
            for (const ReceivedCommand& command : board->commands()) count += isRegisterCommand(command) ? 1 : 0;
            sentBeforeLine.push_back(count);
        });
    }

    void cleanupTestCase() {
        disconnect(board->window->commandLogBox, nullptr, this, nullptr);
        board.reset();
    }

    void init() {
        if (board->window->deviceSelectorCombo->currentIndex() != 0) board->selectDevice(0);
        resetConsole();
    }

    void commandLines_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("deviceItem");
        QTest::addColumn<bool>("withButton");
        QTest::addColumn<QList<QByteArray>>("sent");
        QTest::addColumn<QStringList>("printed");
        // How many register commands had gone out when the first line was printed.
        QTest::addColumn<int>("sentBeforeEcho");

        const QString readFormat = QStringLiteral("INVALID FORMAT! Read Command:  READ <REG_NUM_HEX>");
        const QString writeFormat =
            QStringLiteral("INVALID FORMAT! Read Command:  WRITE <REG_NUM_HEX> <REG_WRITE_DATA_HEX>");
        const QByteArray write2105 = frame(HSS_CMD_WRITE_REGISTER, 0x02, {0x21, 0x05});
        using L = QList<QByteArray>;

        QTest::newRow("read in lower case") << "read 2e" << 0 << false << L{frame(6, 0x02, {0x2E})}
                                            << QStringList{"READ REGISTER: 0x2e"} << 1;
        QTest::newRow("write in lower case") << "write 21 05" << 0 << false << L{}
                                             << QStringList{"INVALID COMMAND: write"} << 0;
        QTest::newRow("write, twice around its echo")
            << "WRITE 21 05" << 0 << true << L{write2105, write2105} << QStringList{"WRITE REGISTER: 0x21 0x05"}
            << 1;
        QTest::newRow("0x stays in the echo") << "READ 0x1F" << 0 << false << L{frame(6, 0x02, {0x1F})}
                                              << QStringList{"READ REGISTER: 0x0x1F"} << 1;
        QTest::newRow("two spaces") << "READ  1F" << 0 << false << L{} << QStringList{readFormat} << 0;
        QTest::newRow("trailing space") << "READ 1F " << 0 << true << L{} << QStringList{readFormat} << 0;
        QTest::newRow("non-hex digit counts as 0, chip 0x05")
            << "READ G1" << 1 << false << L{frame(6, 0x05, {0x01})} << QStringList{"READ REGISTER: 0xG1"} << 1;
        QTest::newRow("empty line") << "" << 0 << false << L{} << QStringList{"INVALID COMMAND: "} << 0;
        QTest::newRow("single digit is its own value")
            << "WRITE 21 5" << 0 << false << L{write2105, write2105} << QStringList{"WRITE REGISTER: 0x21 0x5"}
            << 1;
        QTest::newRow("single digit register") << "READ 5" << 0 << false << L{frame(6, 0x02, {0x05})}
                                               << QStringList{"READ REGISTER: 0x5"} << 1;
        QTest::newRow("upper-case X is no prefix") << "READ 0X1F" << 0 << false << L{} << QStringList{readFormat}
                                                   << 0;
        QTest::newRow("three digits refused") << "WRITE 123 05" << 0 << false << L{} << QStringList{writeFormat}
                                              << 0;
        QTest::newRow("write without value") << "WRITE 21" << 0 << true << L{} << QStringList{writeFormat} << 0;
    }

    void commandLines() {
        QFETCH(QString, line);
        QFETCH(int, deviceItem);
        QFETCH(bool, withButton);
        QFETCH(QList<QByteArray>, sent);
        QFETCH(QStringList, printed);
        QFETCH(int, sentBeforeEcho);

        if (deviceItem != 0) {
            board->selectDevice(deviceItem);
            resetConsole();
        }
        ConfigurationGui& w = *board->window;
        const int logLinesBefore = w.logTextBox->blockCount();

        runLine(line, withButton);

        // Everything but a read's answer happens within the command itself;
        // the answer's own line is checked by readResultLines.
        QStringList shown = consoleLines(w);
        shown.removeIf([](const QString& text) { return text.startsWith(QStringLiteral("Register read")); });
        QCOMPARE(shown, printed);
        QCOMPARE(registerCommands(*board), sent);
        QVERIFY(!sentBeforeLine.empty());
        QCOMPARE(sentBeforeLine.front(), static_cast<size_t>(sentBeforeEcho));
        QCOMPARE(w.commandBox->text(), line);   // the operator may run it again
        QCOMPARE(w.logTextBox->blockCount(), logLinesBefore);
    }

    void readResultLines_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("result");
        QTest::newRow("0x0A") << 0x0A << "Register read result (hex): 0xa";
        QTest::newRow("zero") << 0 << "Register read result (hex): 0x0";
        QTest::newRow("0xFF") << 0xFF << "Register read result (hex): 0xff";
    }

    void readResultLines() {
        QFETCH(int, value);
        QFETCH(QString, result);

        board->simulator->setChipRegister(0x02, 0x2B, static_cast<uint8_t>(value));
        runLine(QStringLiteral("READ 2B"), false);

        const QStringList expected{QStringLiteral("READ REGISTER: 0x2B"), result};
        QVERIFY2(waitUntil([&] { return consoleLines(*board->window).size() >= 2; }),
                 qPrintable(consoleLines(*board->window).join(QLatin1Char('|'))));
        board->settle();
        QCOMPARE(consoleLines(*board->window), expected);
    }

    // A read the bridge never answers must not print the buffer's stale bytes as a value.
    void unansweredReadSaysSo() {
        board->simulator->setChipRegister(0x02, 0x2B, 0x5A);
        board->simulator->setNotReadyPolls(1'000'000);
        runLine(QStringLiteral("READ 2B"), false);
        const bool printed = waitUntil([&] { return consoleLines(*board->window).size() >= 2; });
        board->simulator->setNotReadyPolls(0);
        QVERIFY(printed);
        board->settle();
        QCOMPARE(consoleLines(*board->window),
                 (QStringList{"READ REGISTER: 0x2B", "Register read failed: no answer from the bridge"}));
    }

    void writeBypassesTheImages() {
        ConfigurationGui& w = *board->window;
        const auto firstBefore = registersOf(w.vardenConfig1->snapshot());
        const auto secondBefore = registersOf(w.vardenConfig2->snapshot());
        const int limitShown = w.chan12CurrentLimitBox->currentIndex();
        QVERIFY(board->simulator->chipRegisters(0x02).config1 != 0x07);

        runLine(QStringLiteral("WRITE 21 07"), false);
        board->settle();

        QCOMPARE(board->simulator->chipRegisters(0x02).config1, uint8_t{0x07});
        QCOMPARE(registersOf(w.vardenConfig1->snapshot()), firstBefore);
        QCOMPARE(registersOf(w.vardenConfig2->snapshot()), secondBefore);
        QCOMPARE(w.chan12CurrentLimitBox->currentIndex(), limitShown);
        board->simulator->setChipRegister(0x02, 0x21, 0);
    }
};

QTEST_MAIN(ConsoleTest)
#include "ConsoleTest.moc"
