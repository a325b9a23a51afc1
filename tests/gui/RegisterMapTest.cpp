// Tools > "Register Map..." on the simulated board: each configuration answer
// shows in the table with the changed rows highlighted for a moment, and a
// value typed in hex is written as the console writes, or refused where the
// settings page would refuse it.
#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

#include <memory>

#include "link/CommandSet.h"
#include "model/SettingCaptions.h"
#include "support/GuiTestSupport.h"
#include "ui/RegisterMapWindow.h"

using namespace krvtest;
using krv610h38configurator::RegisterMapWindow;

namespace {

int rowOf(uint8_t address) { return address - 0x1D; }

QTableWidgetItem* cell(RegisterMapWindow& map, uint8_t chip, uint8_t address, int column) {
    return map.tableFor(chip)->item(rowOf(address), column);
}

bool highlighted(RegisterMapWindow& map, uint8_t chip, uint8_t address) {
    return cell(map, chip, address, RegisterMapWindow::HEX_COLUMN)->data(RegisterMapWindow::HIGHLIGHT_ROLE).toBool();
}

std::vector<ReceivedCommand> withOpCode(const std::vector<ReceivedCommand>& commands, uint8_t opCode) {
    std::vector<ReceivedCommand> found;
    for (const ReceivedCommand& command : commands)
        if (command.opCode == opCode) found.push_back(command);
    return found;
}

}  // namespace

class RegisterMapTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<SimulatedBoard> board;

    // Opens the map and waits until it has read both chips.
    RegisterMapWindow& openMap() {
        ConfigurationGui& w = *board->window;
        const size_t reads = withOpCode(board->commands(), HSS_CMD_READ_CONFIG).size();
        w.registerMapMenuItem->trigger();
        RegisterMapWindow* map = w.registerMapWindow;
        [&] { QVERIFY(map != nullptr && map->isVisible()); }();
        // One chip after the other: the second read goes out once the first is answered.
        const bool bothRead = waitUntil([&] {
            const std::vector<ReceivedCommand> sent = withOpCode(board->commands(), HSS_CMD_READ_CONFIG);
            return sent.size() >= reads + 2 && sent[reads].address == 0x02 && sent[reads + 1].address == 0x05;
        });
        [&] { QVERIFY(bothRead); }();
        board->settle();
        return *map;
    }

    // Types a value into the Hex column as an edit would commit it.
    void type(RegisterMapWindow& map, uint8_t chip, uint8_t address, const QString& text) {
        cell(map, chip, address, RegisterMapWindow::HEX_COLUMN)->setText(text);
    }

private slots:
    void init() { board = std::make_unique<SimulatedBoard>(); }
    void cleanup() { board.reset(); }

    void showsTheRegistersOfBothChipsInWords() {
        board->simulator->setChipRegister(0x05, 0x24, 0xCA);
        RegisterMapWindow& map = openMap();
        QCOMPARE(map.tableFor(0x02)->rowCount(), 18);
        QCOMPARE(cell(map, 0x05, 0x24, RegisterMapWindow::ADDRESS_COLUMN)->text(), QStringLiteral("0x24"));
        QCOMPARE(cell(map, 0x05, 0x24, RegisterMapWindow::NAME_COLUMN)->text(), QStringLiteral("KRV610H38_DEV_CONFIG4"));
        QCOMPARE(cell(map, 0x05, 0x24, RegisterMapWindow::HEX_COLUMN)->text(), QStringLiteral("0xCA"));
        QCOMPARE(cell(map, 0x05, 0x24, RegisterMapWindow::BINARY_COLUMN)->text(), QStringLiteral("1100 1010"));
        QCOMPARE(cell(map, 0x05, 0x24, RegisterMapWindow::FIELDS_COLUMN)->text(),
                 QStringLiteral("Wire Break (on) Threshold: 0.96mA\nWire Break (off) Pull-up Current: 100uA\n"
                                "Watchdog: Duration: 800ms timeout, [x] Enable"));
        QCOMPARE(cell(map, 0x02, 0x24, RegisterMapWindow::HEX_COLUMN)->text(), QStringLiteral("0x00"));
    }

    void showsAConsoleWriteWithinOneAnswerHighlightedForAMoment() {
        ConfigurationGui& w = *board->window;
        RegisterMapWindow& map = openMap();
        QTRY_VERIFY_WITH_TIMEOUT(!highlighted(map, 0x02, 0x28), 10000);

        w.mainTabControl->setCurrentIndex(3);
        w.commandBox->setText(QStringLiteral("WRITE 28 0F"));
        w.sendCommandButton->click();
        QVERIFY(board->waitForCommands(1));
        board->settle();
        QCOMPARE(cell(map, 0x02, 0x28, RegisterMapWindow::HEX_COLUMN)->text(), QStringLiteral("0x00"));

        // One configuration answer: the settings page's own read.
        board->clearCommands();
        w.mainTabControl->setCurrentIndex(2);
        board->settle();
        QCOMPARE(withOpCode(board->commands(), HSS_CMD_READ_CONFIG).size(), size_t(1));
        QCOMPARE(cell(map, 0x02, 0x28, RegisterMapWindow::HEX_COLUMN)->text(), QStringLiteral("0x0F"));
        QCOMPARE(cell(map, 0x02, 0x28, RegisterMapWindow::BINARY_COLUMN)->text(), QStringLiteral("0000 1111"));
        QCOMPARE(cell(map, 0x02, 0x28, RegisterMapWindow::FIELDS_COLUMN)->text(),
                 QStringLiteral("Wirebreak (Off) Enable: [x] 1, [x] 2, [x] 3, [x] 4"));
        QVERIFY(highlighted(map, 0x02, 0x28));
        QVERIFY(!highlighted(map, 0x02, 0x27));
        QVERIFY(!highlighted(map, 0x05, 0x28));
        QTRY_VERIFY_WITH_TIMEOUT(!highlighted(map, 0x02, 0x28), 10000);
    }

    void writesATypedValueAndRefusesALockedFieldWithTheReason() {
        QVERIFY(board->loadChip(0x02, {{0x1D, 0x01}}));   // channel 1 on
        RegisterMapWindow& map = openMap();
        board->clearCommands();

        type(map, 0x02, 0x23, QStringLiteral("08"));
        const QString reason = map.statusLabel()->text();
        QVERIFY2(reason.contains(QStringLiteral("Parallel Channels 1 and 2")) &&
                     reason.contains(QStringLiteral("channel 1")),
                 qPrintable(reason));
        QCOMPARE(cell(map, 0x02, 0x23, RegisterMapWindow::HEX_COLUMN)->text(), QStringLiteral("0x00"));

        type(map, 0x02, 0x24, QStringLiteral("zz"));
        QVERIFY2(map.statusLabel()->text().contains(QStringLiteral("not a register value")),
                 qPrintable(map.statusLabel()->text()));
        board->settle();
        QVERIFY(withOpCode(board->commands(), HSS_CMD_WRITE_REGISTER).empty());

        // A field the lock does not govern is written once, then read back.
        type(map, 0x02, 0x24, QStringLiteral("0xca"));
        QTRY_COMPARE_WITH_TIMEOUT(cell(map, 0x02, 0x24, RegisterMapWindow::HEX_COLUMN)->text(), QStringLiteral("0xCA"), 10000);
        const std::vector<ReceivedCommand> writes = withOpCode(board->commands(), HSS_CMD_WRITE_REGISTER);
        QCOMPARE(writes.size(), size_t(1));
        QCOMPARE(writes[0].address, uint8_t(0x02));
        QCOMPARE(writes[0].payload, (std::vector<uint8_t>{0x24, 0xCA}));
        QVERIFY(highlighted(map, 0x02, 0x24));
        QCOMPARE(board->simulator->chipRegisters(0x02).config3, uint8_t(0x00));

        // With the channels off the page allows it, and so does the map.
        QVERIFY(board->loadChip(0x02, {}));
        type(map, 0x02, 0x23, QStringLiteral("8"));
        QTRY_COMPARE_WITH_TIMEOUT(board->simulator->chipRegisters(0x02).config3, uint8_t(0x08), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(cell(map, 0x02, 0x23, RegisterMapWindow::HEX_COLUMN)->text(), QStringLiteral("0x08"), 10000);
    }

    void theCaptionsItSpeaksInAreThePages() {
        for (const SettingCaption& caption : SETTING_CAPTIONS) {
            auto* button = board->window->findChild<QAbstractButton*>(
                QString::fromLatin1(caption.controlName.data(), static_cast<qsizetype>(caption.controlName.size())));
            if (!button) continue;   // combo boxes: their items come from the same table as the page's
            QCOMPARE(button->text(), QString::fromLatin1(caption.caption.data(), static_cast<qsizetype>(caption.caption.size())));
        }
        QCOMPARE(board->window->retryRadioButton->text(), QString::fromLatin1(findSettingCaption("latchRadioButton")->partner.data()));
        QCOMPARE(board->window->greater800mABox->text(), QString::fromLatin1(findSettingCaption("less800mABox")->partner.data()));
    }
};

QTEST_MAIN(RegisterMapTest)
#include "RegisterMapTest.moc"
