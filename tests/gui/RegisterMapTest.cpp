// Tools > "Register Map..." on the simulated board: every change the board
// announces shows in the table with the changed rows highlighted until the
// next change, the fault block shows as read-only status rows, a value typed
// in hex is written as the console writes, or refused where the settings page
// would refuse it, one field is edited without the others, the last sense
// readings follow the registers, and the map copies and exports as text.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

#include <memory>

#include "link/CommandSet.h"
#include "model/RegisterLayout.h"
#include "model/SenseReadingRows.h"
#include "model/SettingCaptions.h"
#include "support/GuiTestSupport.h"
#include "ui/FieldEditDialog.h"
#include "ui/RegisterMapWindow.h"

using namespace krvtest;
using krv610h38configurator::FieldEditDialog;
using krv610h38configurator::RegisterMapWindow;

namespace {

// The control registers stand in address order from 0x1D, one row each: 0x24 is row 7. An address
// below 0x1D would give a negative row.
int rowOf(uint8_t address) { return address - 0x1D; }
// The status rows follow the control registers, in fault block order.
int statusRowOf(FaultByte byte) { return static_cast<int>(REGISTER_MAP.size()) + static_cast<int>(byte); }

// The table owns the item and may replace its text at the next answer, so tests fetch the cell
// anew for each check. The row must exist, as callers use the pointer without a test.
QTableWidgetItem* cell(RegisterMapWindow& map, uint8_t chip, uint8_t address, int column) {
    return map.tableFor(chip)->item(rowOf(address), column);
}

// Asks for the mark by its data role, not by a colour, so a change of palette does not matter. A
// cell on which the role was not set counts as not highlighted.
bool highlighted(RegisterMapWindow& map, uint8_t chip, uint8_t address) {
    return cell(map, chip, address, RegisterMapWindow::HEX_COLUMN)->data(RegisterMapWindow::HIGHLIGHT_ROLE).toBool();
}

// Keeps the order in which the board received the commands, which openMap relies on to tell the
// first chip's read from the second's. The result is a copy and does not grow with later traffic.
std::vector<ReceivedCommand> withOpCode(const std::vector<ReceivedCommand>& commands, uint8_t opCode) {
    std::vector<ReceivedCommand> found;
    for (const ReceivedCommand& command : commands)
        if (command.opCode == opCode) found.push_back(command);
    return found;
}

}  // namespace

// The tests share a pattern: registers are set in the simulator before openMap, so that the map's
// first read brings them, and the command list is cleared after it, so that what is counted later
// belongs to the step under test.
class RegisterMapTest : public QObject {
    Q_OBJECT

private:
    // Made afresh for each test. References to the window and the map must not be kept past
    // cleanup(), which destroys it.
    std::unique_ptr<SimulatedBoard> board;

    // Opens the map and waits until it has read both chips.
    RegisterMapWindow& openMap() {
        ConfigurationGui& w = *board->window;
        // Reads sent before the map opened are counted, not cleared. With one already there, the
        // map's own two are entries 1 and 2.
        const size_t reads = withOpCode(board->commands(), HSS_CMD_READ_CONFIG).size();
        w.registerMapMenuItem->trigger();
        RegisterMapWindow* map = w.registerMapWindow;
        // QVERIFY leaves its function with a plain return, which does not compile in one that
        // returns a reference. The lambda gives it a void function; a failure is recorded, but it
        // ends the lambda and not openMap.
        [&] { QVERIFY(map != nullptr && map->isVisible()); }();
        // One chip after the other: the second read goes out once the first is answered.
        const bool bothRead = waitUntil([&] {
            const std::vector<ReceivedCommand> sent = withOpCode(board->commands(), HSS_CMD_READ_CONFIG);
            // The size is tested first, as the two look-ups after it need entries reads and reads
            // + 1 to exist. The addresses also fix the order: chip 0x02, then chip 0x05.
            return sent.size() >= reads + 2 && sent[reads].address == 0x02 && sent[reads + 1].address == 0x05;
        });
        [&] { QVERIFY(bothRead); }();
        // The wait saw commands, not answers; settling lets the second chip's registers get into
        // the table before a test looks at it.
        board->settle();
        return *map;
    }

    // F2 on the row's Bit Fields cell, as the engineer presses it: the field
    // editor when the row has one.
    FieldEditDialog* pressF2OnBitFields(RegisterMapWindow& map, uint8_t chip, int row) {
        // The chip's page is brought to the front before the key is sent to its table. Chip 0x02
        // is the first tab; any other value selects the second.
        map.findChild<QTabWidget*>(QStringLiteral("chipTabs"))->setCurrentIndex(chip == 0x02 ? 0 : 1);
        QTableWidget* table = map.tableFor(chip);
        // The current cell decides what F2 does, so it is put on the Bit Fields column and not on
        // Hex, where a typed value belongs.
        table->setCurrentCell(row, RegisterMapWindow::BIT_FIELDS_COLUMN);
        QTest::keyClick(table, Qt::Key_F2);
        // Null when the row offers no editor. Otherwise the editor is still open when this
        // returns, so the test can work its boxes and accept it itself.
        return map.fieldEditor();
    }

    // The editor's field whose entry names it.
    static void chooseField(FieldEditDialog& editor, const QString& name) {
        // A part of the entry will do, with or without its bit range: "Load Current 3" as well as
        // "[3:0] Channels 1 and 2 Limit". The first entry that matches is taken. On a failure the
        // check returns from this helper, not from the calling test.
        const int index = editor.fieldBox()->findText(name, Qt::MatchContains);
        QVERIFY2(index >= 0, qPrintable(name));
        editor.fieldBox()->setCurrentIndex(index);
    }

    // Types a value into the Hex column as an edit would commit it.
    void type(RegisterMapWindow& map, uint8_t chip, uint8_t address, const QString& text) {
        // Setting an item's text raises the same change signal as a committed edit, so the map
        // parses, checks and writes it as if typed. A refusal can be read from the status label as
        // soon as this returns.
        cell(map, chip, address, RegisterMapWindow::HEX_COLUMN)->setText(text);
    }

private slots:
    void init() { board = std::make_unique<SimulatedBoard>(); }
    void cleanup() { board.reset(); }

    void showsTheRegistersOfBothChipsInWords() {
        // Set in one chip alone: the 0x00 expected from chip 0x02 at the end shows that the two
        // tables do not share an image.
        board->simulator->setChipRegister(0x05, 0x24, 0xCA);
        RegisterMapWindow& map = openMap();
        // 28 rows for control registers and status bytes together, then the sense readings.
        QCOMPARE(map.tableFor(0x02)->rowCount(), 28 + SENSE_READING_ROW_COUNT);
        QCOMPARE(cell(map, 0x05, 0x24, RegisterMapWindow::ADDRESS_COLUMN)->text(), QStringLiteral("0x24"));
        QCOMPARE(cell(map, 0x05, 0x24, RegisterMapWindow::NAME_COLUMN)->text(), QStringLiteral("KRV610H38_DEV_CONFIG4"));
        QCOMPARE(cell(map, 0x05, 0x24, RegisterMapWindow::HEX_COLUMN)->text(), QStringLiteral("0xCA"));
        QCOMPARE(cell(map, 0x05, 0x24, RegisterMapWindow::BINARY_COLUMN)->text(), QStringLiteral("1100 1010"));
        QCOMPARE(cell(map, 0x05, 0x24, RegisterMapWindow::FIELDS_COLUMN)->text(),
                 QStringLiteral("Wire Break (on) Threshold: 0.96mA\nWire Break (off) Pull-up Current: 100uA\n"
                                "Watchdog: Duration: 800ms timeout, [x] Enable"));
        QCOMPARE(cell(map, 0x02, 0x24, RegisterMapWindow::HEX_COLUMN)->text(), QStringLiteral("0x00"));
    }

    void showsAConsoleWriteWithinOneAnswerHighlightedUntilTheNextChange() {
        ConfigurationGui& w = *board->window;
        RegisterMapWindow& map = openMap();
        // The row must start unmarked, or the highlight expected below could be an old one.
        QTRY_VERIFY_WITH_TIMEOUT(!highlighted(map, 0x02, 0x28), 10000);

        w.mainTabControl->setCurrentIndex(3);
        w.commandBox->setText(QStringLiteral("WRITE 28 0F"));
        w.sendCommandButton->click();
        QVERIFY(board->waitForCommands(1));
        board->settle();
        // The console's write is on the board, but no configuration answer has come since, so the
        // map still shows the old value.
        QCOMPARE(cell(map, 0x02, 0x28, RegisterMapWindow::HEX_COLUMN)->text(), QStringLiteral("0x00"));

        // One configuration answer: the settings page's own read.
        board->clearCommands();
        // Turning to the settings page makes that page read its chip. The single read counted next
        // shows that the map took its new value from this answer and sent no read of its own.
        w.mainTabControl->setCurrentIndex(2);
        board->settle();
        QCOMPARE(withOpCode(board->commands(), HSS_CMD_READ_CONFIG).size(), size_t(1));
        QCOMPARE(cell(map, 0x02, 0x28, RegisterMapWindow::HEX_COLUMN)->text(), QStringLiteral("0x0F"));
        QCOMPARE(cell(map, 0x02, 0x28, RegisterMapWindow::BINARY_COLUMN)->text(), QStringLiteral("0000 1111"));
        QCOMPARE(cell(map, 0x02, 0x28, RegisterMapWindow::FIELDS_COLUMN)->text(),
                 QStringLiteral("Wirebreak (Off) Enable: [x] 1, [x] 2, [x] 3, [x] 4"));
        QVERIFY(highlighted(map, 0x02, 0x28));
        // Neither the neighbouring register nor the same register of the other chip is marked: the
        // highlight belongs to one row of one table.
        QVERIFY(!highlighted(map, 0x02, 0x27));
        QVERIFY(!highlighted(map, 0x05, 0x28));

        // Answers that change nothing leave the mark where it is...
        for (int i = 0; i < 3; ++i) {
            // Cleared in each round, so that the two reads waited for are this round's and not
            // those of the round before.
            board->clearCommands();
            map.readBothChips();
            QVERIFY(waitUntil([&] { return withOpCode(board->commands(), HSS_CMD_READ_CONFIG).size() >= 2; }));
            board->settle();
        }
        QVERIFY(highlighted(map, 0x02, 0x28));
        // ...until the next change moves it.
        w.commandBox->setText(QStringLiteral("WRITE 29 03"));
        w.mainTabControl->setCurrentIndex(3);
        w.sendCommandButton->click();
        board->settle();
        // A console write does not reach the table by itself, so the map is told to read.
        map.readBothChips();
        QTRY_VERIFY_WITH_TIMEOUT(highlighted(map, 0x02, 0x29), 10000);
        // Register 0x28 still holds 0x0F, but it did not change in this answer, so its mark goes
        // as 0x29 gets one.
        QVERIFY(!highlighted(map, 0x02, 0x28));
    }

    void writesATypedValueAndRefusesALockedFieldWithTheReason() {
        QVERIFY(board->loadChip(0x02, {{0x1D, 0x01}}));   // channel 1 on
        RegisterMapWindow& map = openMap();
        board->clearCommands();

        // 0x08 is the bit of "Parallel Channels 1 and 2" in this register. It is locked while one
        // of those channels is on, and the reason has to name both the field and the channel.
        type(map, 0x02, 0x23, QStringLiteral("08"));
        const QString reason = map.statusLabel()->text();
        QVERIFY2(reason.contains(QStringLiteral("Parallel Channels 1 and 2")) &&
                     reason.contains(QStringLiteral("channel 1")),
                 qPrintable(reason));
        // The refused text does not stay in the cell: it goes back to the value the chip holds.
        QCOMPARE(cell(map, 0x02, 0x23, RegisterMapWindow::HEX_COLUMN)->text(), QStringLiteral("0x00"));

        // Text that is no hex number is refused with a reason of its own, before any lock is
        // considered.
        type(map, 0x02, 0x24, QStringLiteral("zz"));
        QVERIFY2(map.statusLabel()->text().contains(QStringLiteral("not a register value")),
                 qPrintable(map.statusLabel()->text()));
        // Settled before the commands are looked at, so that a write sent late would be found too.
        board->settle();
        QVERIFY(withOpCode(board->commands(), HSS_CMD_WRITE_REGISTER).empty());

        // A field the lock does not govern is written once, then read back.
        type(map, 0x02, 0x24, QStringLiteral("0xca"));
        // The map spells values its own way, so this wait cannot be met by the typed "0xca": the
        // text becomes "0xCA" when the value is read back.
        QTRY_COMPARE_WITH_TIMEOUT(cell(map, 0x02, 0x24, RegisterMapWindow::HEX_COLUMN)->text(), QStringLiteral("0xCA"), 10000);
        const std::vector<ReceivedCommand> writes = withOpCode(board->commands(), HSS_CMD_WRITE_REGISTER);
        QCOMPARE(writes.size(), size_t(1));
        QCOMPARE(writes[0].address, uint8_t(0x02));
        // The payload is the register's address followed by its new value.
        QCOMPARE(writes[0].payload, (std::vector<uint8_t>{0x24, 0xCA}));
        QVERIFY(highlighted(map, 0x02, 0x24));
        // The earlier refused edit of 0x23 left nothing behind that this write could have carried
        // along.
        QCOMPARE(board->simulator->chipRegisters(0x02).config3, uint8_t(0x00));

        // With the channels off the page allows it, and so does the map.
        QVERIFY(board->loadChip(0x02, {}));
        // A single digit is enough: "8" is taken as 0x08. It is the same value that was refused
        // above, so the channels' state is what makes the difference.
        type(map, 0x02, 0x23, QStringLiteral("8"));
        QTRY_COMPARE_WITH_TIMEOUT(board->simulator->chipRegisters(0x02).config3, uint8_t(0x08), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(cell(map, 0x02, 0x23, RegisterMapWindow::HEX_COLUMN)->text(), QStringLiteral("0x08"), 10000);
    }

    void editsOneFieldAndLeavesTheOtherBitsAsTheyWere() {
        // Both halves are non-zero, so an edit of one that disturbed the other would show.
        board->simulator->setChipRegister(0x02, 0x21, 0x5A);   // duration 0x5, limit 0xA
        RegisterMapWindow& map = openMap();
        board->clearCommands();

        FieldEditDialog* editor = pressF2OnBitFields(map, 0x02, rowOf(0x21));
        QVERIFY(editor != nullptr && editor->isVisible());
        chooseField(*editor, QStringLiteral("[3:0] Channels 1 and 2 Limit"));
        QVERIFY(editor->valueBox()->isVisibleTo(editor));   // the limits the tables name
        // The entry's data is the field's raw value, here the low half of 0x5A. Choosing by data
        // below keeps the test free of the wording of the limits.
        QCOMPARE(editor->valueBox()->currentData().toInt(), 0xA);
        editor->valueBox()->setCurrentIndex(editor->valueBox()->findData(0x3));
        editor->accept();
        // The high half is kept and the low one replaced: 0x50 from the old value and 0x3 from the
        // editor make 0x53.
        QTRY_COMPARE_WITH_TIMEOUT(board->simulator->chipRegisters(0x02).config1, uint8_t(0x53), 10000);
        const std::vector<ReceivedCommand> writes = withOpCode(board->commands(), HSS_CMD_WRITE_REGISTER);
        // One field edited is still one write of the whole register, not a write for each bit.
        QCOMPARE(writes.size(), size_t(1));
        QCOMPARE(writes[0].payload, (std::vector<uint8_t>{0x21, 0x53}));
        QTRY_COMPARE_WITH_TIMEOUT(cell(map, 0x02, 0x21, RegisterMapWindow::HEX_COLUMN)->text(), QStringLiteral("0x53"), 10000);
        // The editor goes away some time after it is accepted, hence the wait. The old pointer
        // must not be used past this point.
        QTRY_VERIFY(map.fieldEditor() == nullptr);

        // A disable bit is checked while what it disables is on: unchecked, the bit is set.
        board->simulator->setChipRegister(0x02, 0x2B, 0x09);
        // The simulator was changed behind the program's back. Without this read the editor would
        // start from the old image and write back stale bits.
        map.readBothChips();
        QTRY_COMPARE_WITH_TIMEOUT(cell(map, 0x02, 0x2B, RegisterMapWindow::HEX_COLUMN)->text(), QStringLiteral("0x09"), 10000);
        map.tableFor(0x02)->setCurrentCell(rowOf(0x2B), RegisterMapWindow::NAME_COLUMN);
        // The second way to the editor, by the table's action, with the current cell in the Name
        // column instead of Bit Fields.
        map.tableFor(0x02)->findChild<QAction*>(QStringLiteral("editFieldAction"))->trigger();
        editor = map.fieldEditor();
        QVERIFY(editor != nullptr);
        chooseField(*editor, QStringLiteral("Load Current 3"));
        QCOMPARE(editor->checkBox()->text(), QStringLiteral("Load Current 3: enabled"));
        // 0x09 has bits 0 and 3 set, so load currents 1 and 4 are disabled. Bit 2, for load
        // current 3, is clear, and the box is therefore checked.
        QVERIFY(editor->checkBox()->isChecked());
        editor->checkBox()->setChecked(false);
        editor->accept();
        // Unchecking sets bit 2 and keeps the others: 0x09 with 0x04 added is 0x0D.
        QTRY_COMPARE_WITH_TIMEOUT(board->simulator->chipRegisters(0x02).isnsDis, uint8_t(0x0D), 10000);
    }

    void refusesAFieldEditWhereTheHexColumnWouldWithTheReason() {
        // 0x40 puts another field's bit into the same register, so the test can see that a refusal
        // leaves the neighbours alone. Had the edit gone through, the register would read 0x48.
        QVERIFY(board->loadChip(0x02, {{0x1D, 0x01}, {0x23, 0x40}}));   // channel 1 on
        RegisterMapWindow& map = openMap();
        board->clearCommands();

        FieldEditDialog* editor = pressF2OnBitFields(map, 0x02, rowOf(0x23));
        QVERIFY(editor != nullptr);
        chooseField(*editor, QStringLiteral("Parallel Channels 1 and 2"));
        QVERIFY(!editor->checkBox()->isChecked());
        editor->checkBox()->setChecked(true);
        // The editor accepts the choice; the refusal comes from the map afterwards and is told in
        // its status label.
        editor->accept();
        const QString reason = map.statusLabel()->text();
        QVERIFY2(reason.contains(QStringLiteral("Parallel Channels 1 and 2")) &&
                     reason.contains(QStringLiteral("channel 1")),
                 qPrintable(reason));
        board->settle();
        QVERIFY(withOpCode(board->commands(), HSS_CMD_WRITE_REGISTER).empty());
        // Three places must agree that nothing happened: the program's image of the chip, the chip
        // itself and the table.
        QCOMPARE(board->window->vardenConfig1->snapshot().config3, uint8_t(0x40));
        QCOMPARE(board->simulator->chipRegisters(0x02).config3, uint8_t(0x40));
        QCOMPARE(cell(map, 0x02, 0x23, RegisterMapWindow::HEX_COLUMN)->text(), QStringLiteral("0x40"));

        // A status byte and a sense reading offer no editor, and say why.
        const struct {
            int row;
            // The part of the refusal that tells the two kinds of row apart.
            QString why;
        } readOnly[] = {{statusRowOf(FaultByte::ShortFault), QStringLiteral("read only")},
                        {RegisterMapWindow::firstSenseRow(), QStringLiteral("not a register")}};
        for (const auto& row : readOnly) {
            // Null means that F2 opened no editor; the reason is left in the status label instead.
            QVERIFY(pressF2OnBitFields(map, 0x02, row.row) == nullptr);
            QVERIFY2(map.statusLabel()->text().contains(row.why), qPrintable(map.statusLabel()->text()));
        }
        board->settle();
        QVERIFY(withOpCode(board->commands(), HSS_CMD_WRITE_REGISTER).empty());
    }

    void showsTheLastSenseReadingsInTheUnitOfTheSourceInForce() {
        ConfigurationGui& w = *board->window;
        // Bit 1 stands for channel 2, so 0x02 turns off that one conversion and leaves chip 0x05's
        // others as they were.
        board->simulator->setChipRegister(0x05, 0x2C, 0x02);   // chip 5 does not convert channel 2's temperature
        board->simulator->setSupplyVoltage(12.0);
        RegisterMapWindow& map = openMap();
        QTableWidget* two = map.tableFor(0x02);
        QTableWidget* five = map.tableFor(0x05);
        const int channel1 = RegisterMapWindow::firstSenseRow();
        // The supply's row comes after the four channel rows.
        const int supply = channel1 + 4;
        QCOMPARE(two->item(channel1 + 1, RegisterMapWindow::ADDRESS_COLUMN)->text(), QStringLiteral("Report 0x3D"));
        QCOMPARE(two->item(channel1 + 1, RegisterMapWindow::NAME_COLUMN)->text(), QStringLiteral("Sense reading CH2"));
        QCOMPARE(two->item(channel1 + 1, RegisterMapWindow::ACCESS_COLUMN)->text(), QStringLiteral("R"));
        QVERIFY(two->item(channel1 + 1, RegisterMapWindow::HEX_COLUMN)->text().isEmpty());   // nothing reported yet

        w.senseSourceSelBox->setCurrentIndex(1);   // FET temperature
        // The first sense channel is the one ticked, yet the row waited for is channel 2's: a
        // report fills the rows of the other channels as well.
        clickItem(w.senseChannelBox, 0);
        QTRY_VERIFY_WITH_TIMEOUT(!two->item(channel1 + 1, RegisterMapWindow::HEX_COLUMN)->text().isEmpty(), 10000);
        // Takes the number out of a text such as "Input Voltage: 12V", which gives 12. A wrong
        // prefix, a wrong unit or no number gives -1, which lies outside both ranges checked
        // below.
        const auto number = [](const QString& words, const QString& prefix, const QString& unit) {
            if (!words.startsWith(prefix) || !words.endsWith(unit)) return -1.0;
            bool ok = false;
            const double value = words.mid(prefix.size()).chopped(unit.size()).toDouble(&ok);
            return ok ? value : -1.0;
        };
        // Chip 2's channel 2 stands at the room's temperature; chip 5's is not converted.
        const QString degrees = two->item(channel1 + 1, RegisterMapWindow::FIELDS_COLUMN)->text();
        const double temperature = number(degrees, QStringLiteral("FET Temperature: "), QStringLiteral("\u00B0C"));
        // A range and not a value, as the reading goes through a conversion; it is narrow enough
        // to tell a temperature from a raw code shown with the wrong unit.
        QVERIFY2(temperature > 15.0 && temperature < 40.0, qPrintable(degrees));
        // 0x00 and not an empty cell: the report did arrive for this chip, but it carries nothing
        // for the channel that is not converted.
        QCOMPARE(five->item(channel1 + 1, RegisterMapWindow::HEX_COLUMN)->text(), QStringLiteral("0x00"));
        const QString volts = five->item(supply, RegisterMapWindow::FIELDS_COLUMN)->text();
        const double supplyVolts = number(volts, QStringLiteral("Input Voltage: "), QStringLiteral("V"));
        QVERIFY2(supplyVolts > 11.8 && supplyVolts < 12.2, qPrintable(volts));

        // Another source, and the rows speak its unit.
        w.senseSourceSelBox->setCurrentIndex(2);
        QTRY_VERIFY_WITH_TIMEOUT(two->item(channel1, RegisterMapWindow::FIELDS_COLUMN)->text() ==
                                     QStringLiteral("Output Voltage: 0V"),
                                 10000);
    }

    void followsASwitchOnTheCommandCenterAndAConfigurationLoad() {
        ConfigurationGui& w = *board->window;
        RegisterMapWindow& map = openMap();
        // With polling off, the updates below cannot be explained by a timer that happened to read
        // the chips.
        QCOMPARE(map.pollBox()->currentIndex(), 0);   // no polling: only the board's announcements
        QVERIFY(!map.pollTimer()->isActive());

        w.mainTabControl->setCurrentIndex(0);
        // Items count from 0, so this is the third channel, bit 2, and the enable register becomes
        // 0x04. The same click further down switches it off again.
        clickItem(w.chanEnableBoxGroup, 2);
        QTRY_COMPARE_WITH_TIMEOUT(cell(map, 0x02, 0x1D, RegisterMapWindow::HEX_COLUMN)->text(), QStringLiteral("0x04"), 10000);
        QVERIFY(highlighted(map, 0x02, 0x1D));
        clickItem(w.chanEnableBoxGroup, 2);
        QTRY_COMPARE_WITH_TIMEOUT(cell(map, 0x02, 0x1D, RegisterMapWindow::HEX_COLUMN)->text(), QStringLiteral("0x00"), 10000);

        // A file whose second chip masks some faults; the map has not seen that value.
        QTemporaryDir directory;
        const QString path = directory.filePath(QStringLiteral("masks.txt"));
        // The mask is put into the program's image just long enough to be saved, then taken back,
        // so that loading the file is a real change from 0x00 to 0x5A.
        w.vardenConfig2->setFaultMask(0x5A);
        board->dialogs->nextSaveName = path;
        w.saveMenuItem_Click();
        w.vardenConfig2->setFaultMask(0x00);
        QVERIFY(QFile::exists(path));
        // The map must still show the old value here, or the wait for 0x5A would prove nothing
        // about the load.
        QCOMPARE(cell(map, 0x05, 0x27, RegisterMapWindow::HEX_COLUMN)->text(), QStringLiteral("0x00"));

        board->clearCommands();
        board->dialogs->nextOpenName = path;
        w.loadConfigMenuItem->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(cell(map, 0x05, 0x27, RegisterMapWindow::HEX_COLUMN)->text(), QStringLiteral("0x5A"), 10000);
        QVERIFY(highlighted(map, 0x05, 0x27));
        board->settle();
        // No read was sent during the load: the map learned the value from the load itself.
        QVERIFY(withOpCode(board->commands(), HSS_CMD_READ_CONFIG).empty());
    }

    void rereadsTheChipsOnThePeriodChosen() {
        RegisterMapWindow& map = openMap();
        // The entry after "no polling" is the one-second period. Choosing it starts the timer at
        // once, and going back to the first entry stops it at once.
        map.pollBox()->setCurrentIndex(1);
        QVERIFY(map.pollTimer()->isActive());
        QCOMPARE(map.pollTimer()->interval(), 1000);
        // A change no operation of the program made: only a read shows it.
        board->simulator->setChipRegister(0x05, 0x2A, 0x09);
        QTRY_COMPARE_WITH_TIMEOUT(cell(map, 0x05, 0x2A, RegisterMapWindow::HEX_COLUMN)->text(), QStringLiteral("0x09"), 15000);
        map.pollBox()->setCurrentIndex(0);
        QVERIFY(!map.pollTimer()->isActive());
    }

    void showsADisableBitByWhatItMeans() {
        // Bit 2 alone: load current 3 is disabled and the other three are enabled. A set bit means
        // off here, and the words have to say so.
        board->simulator->setChipRegister(0x02, 0x2B, 0x04);
        RegisterMapWindow& map = openMap();
        QCOMPARE(cell(map, 0x02, 0x2B, RegisterMapWindow::FIELDS_COLUMN)->text(),
                 QStringLiteral("Load Current: 1 enabled, 2 enabled, 3 disabled, 4 enabled"));
        // The Bit Fields column gives the raw bit next to its meaning, so a reader sees that 1
        // stands for "disabled".
        const QString bits = cell(map, 0x02, 0x2B, RegisterMapWindow::BIT_FIELDS_COLUMN)->text();
        QVERIFY2(bits.contains(QStringLiteral("[0] Load Current 1 = 0: enabled (R/W, reset 0x0)")) &&
                     bits.contains(QStringLiteral("[2] Load Current 3 = 1: disabled (R/W, reset 0x0)")),
                 qPrintable(bits));
        QCOMPARE(cell(map, 0x02, 0x2B, RegisterMapWindow::ACCESS_COLUMN)->text(), QStringLiteral("R/W"));
        QCOMPARE(cell(map, 0x02, 0x2B, RegisterMapWindow::RESET_COLUMN)->text(), QStringLiteral("0x00"));
    }

    void showsTheFaultBlockAsReadOnlyStatusRows() {
        RegisterMapWindow& map = openMap();
        QTableWidget* table = map.tableFor(0x02);
        const int shortRow = statusRowOf(FaultByte::ShortFault);
        // Status bytes have no register address of their own; they are named by their offset in
        // the fault block.
        QCOMPARE(table->item(shortRow, RegisterMapWindow::ADDRESS_COLUMN)->text(), QStringLiteral("FB+3"));
        QCOMPARE(table->item(shortRow, RegisterMapWindow::ACCESS_COLUMN)->text(), QStringLiteral("R"));
        // Runs over the sense rows as well: a row can be edited exactly when it belongs to a
        // control register.
        for (int row = 0; row < table->rowCount(); ++row) {
            const bool editable = table->item(row, RegisterMapWindow::HEX_COLUMN)->flags().testFlag(Qt::ItemIsEditable);
            QCOMPARE(editable, row < static_cast<int>(REGISTER_MAP.size()));
        }

        // The fault poller's answers reach the map by themselves.
        board->simulator->setFaultBit(0x02, FaultByte::ShortFault, 1, true);
        // The channel index counts from 0, so index 1 is channel 2 and sets bit 1, which is 0x02.
        QTRY_COMPARE_WITH_TIMEOUT(table->item(shortRow, RegisterMapWindow::HEX_COLUMN)->text(), QStringLiteral("0x02"), 10000);
        QCOMPARE(table->item(shortRow, RegisterMapWindow::FIELDS_COLUMN)->text(), QStringLiteral("Short-to-Supply Fault (CH2)"));
        QVERIFY(table->item(shortRow, RegisterMapWindow::BIT_FIELDS_COLUMN)
                    ->text()
                    .contains(QStringLiteral("[1] Short-to-Supply Fault (CH2) = 1: present (R, reset 0x0)")));

        // Typed in anyway, it is refused with the reason and nothing is sent.
        board->clearCommands();
        // The item's flags stop an editor from opening, not a change made by code, so the map
        // needs a check of its own behind them.
        table->item(shortRow, RegisterMapWindow::HEX_COLUMN)->setText(QStringLiteral("00"));
        QVERIFY2(map.statusLabel()->text().contains(QStringLiteral("read only")), qPrintable(map.statusLabel()->text()));
        // The typed 00 is replaced by the byte the board last reported.
        QCOMPARE(table->item(shortRow, RegisterMapWindow::HEX_COLUMN)->text(), QStringLiteral("0x02"));
        board->settle();
        QVERIFY(withOpCode(board->commands(), HSS_CMD_WRITE_REGISTER).empty());
    }

    void copiesAndExportsTheMapAsText() {
        board->simulator->setChipRegister(0x05, 0x24, 0xCA);
        RegisterMapWindow& map = openMap();
        // The expected text comes from the functions of the model, so the test holds the window to
        // their form without repeating it.
        const std::string config4 = mapRegisterText(registerMapRows()[size_t(rowOf(0x24))], 0xCA);
        const std::string config6 = mapRegisterText(registerMapRows()[size_t(rowOf(0x26))], 0x00);

        // Emptied first, so that text left over from elsewhere cannot pass for the copy.
        QApplication::clipboard()->clear();
        map.findChild<QTabWidget*>(QStringLiteral("chipTabs"))->setCurrentIndex(1);
        QTableWidget* table = map.tableFor(0x05);
        table->clearSelection();
        // One cell in each of two rows, in different columns: the copy takes whole rows for them,
        // in row order, and skips register 0x25 between them.
        table->item(rowOf(0x24), RegisterMapWindow::FIELDS_COLUMN)->setSelected(true);
        table->item(rowOf(0x26), RegisterMapWindow::NAME_COLUMN)->setSelected(true);
        table->setFocus();
        // The window has to be active for the key sequence to reach the table's copy shortcut.
        QVERIFY(QTest::qWaitForWindowActive(&map));
        QTest::keySequence(table, QKeySequence::Copy);
        QCOMPARE(QApplication::clipboard()->text(), QString::fromStdString(config4 + config6));

        // Both chips are copied whichever tab is in front, chip 0x02 first, with a line break
        // between the two texts.
        map.findChild<QPushButton*>(QStringLiteral("copyAllButton"))->click();
        const QString all = QApplication::clipboard()->text();
        const QString expected =
            QString::fromStdString(registerMapText(0x02, board->window->vardenConfig1->snapshot()) + "\n" +
                                   registerMapText(0x05, board->window->vardenConfig2->snapshot()));
        QCOMPARE(all, expected);
        QVERIFY(all.contains(QString::fromStdString(config4)));

        QTemporaryDir directory;
        const QString path = directory.filePath(QStringLiteral("map.txt"));
        board->dialogs->nextSaveName = path;
        map.findChild<QPushButton*>(QStringLiteral("exportButton"))->click();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The export writes the same text as the copy, byte for byte in UTF-8.
        QCOMPARE(QString::fromUtf8(file.readAll()), expected);
        // A successful export shows no message, so the one counted after the failed export is that
        // failure's.
        QVERIFY(board->dialogs->messages.empty());

        // A folder where the file should be: the reason, and no file.
        board->dialogs->nextSaveName = directory.path();
        map.findChild<QPushButton*>(QStringLiteral("exportButton"))->click();
        QCOMPARE(board->dialogs->messages.size(), size_t(1));
        QCOMPARE(board->dialogs->messages.back().caption, QStringLiteral("Export Failed"));
    }

    void cutsNoTextOffOnEitherDevice() {
        // All eight bits of register 0x27 are set in both chips, so that its row has a long text
        // to fit.
        board->simulator->setChipRegister(0x02, 0x27, 0xFF);
        board->simulator->setChipRegister(0x05, 0x27, 0xFF);
        RegisterMapWindow& map = openMap();
        auto* tabs = map.findChild<QTabWidget*>(QStringLiteral("chipTabs"));
        // The first tab is visited twice, since sizes that were right at first could be lost on
        // the way back from the other.
        for (int tab : {0, 1, 0}) {
            tabs->setCurrentIndex(tab);
            QTableWidget* table = map.tableFor(tab == 0 ? 0x02 : 0x05);
            QTRY_VERIFY_WITH_TIMEOUT(table->isVisible(), 10000);
            // Sizes are settled in events that showing the tab has queued; measured before them,
            // the heights could be those of an earlier layout.
            QApplication::processEvents();
            // What the row and column would need for all of their text (public on the base view).
            const QAbstractItemView* view = table;
            for (int row = 0; row < table->rowCount(); ++row) {
                QVERIFY2(view->sizeHintForRow(row) <= table->rowHeight(row),
                         qPrintable(QStringLiteral("tab %1 row %2: needs %3, has %4")
                                        .arg(tab)
                                        .arg(row)
                                        .arg(view->sizeHintForRow(row))
                                        .arg(table->rowHeight(row))));
            }
            // The columns before the field texts must fit by width. From FIELDS_COLUMN on a text
            // may wrap, so the row heights checked above are what count there.
            for (int column = 0; column < RegisterMapWindow::FIELDS_COLUMN; ++column)
                QVERIFY2(view->sizeHintForColumn(column) <= table->columnWidth(column),
                         qPrintable(QStringLiteral("tab %1 column %2").arg(tab).arg(column)));
        }
        // The tables keep the same widths, so the columns do not jump when the tab is changed.
        for (int column = 0; column < RegisterMapWindow::COLUMN_COUNT; ++column)
            QCOMPARE(map.tableFor(0x02)->columnWidth(column), map.tableFor(0x05)->columnWidth(column));
        // With eliding off, a text that does not fit is not hidden behind dots.
        QCOMPARE(map.tableFor(0x05)->textElideMode(), Qt::ElideNone);
    }

    void tabLeavesTheTableAndEscapeOrCtrlWCloses() {
        RegisterMapWindow& map = openMap();
        QVERIFY(QTest::qWaitForWindowActive(&map));
        QTableWidget* table = map.tableFor(0x02);
        table->setFocus();
        table->setCurrentCell(0, 0);
        QTRY_VERIFY(table->hasFocus());
        QTest::keyClick(table, Qt::Key_Tab);
        // Tab goes to the next control and not to the next cell, so the keyboard is not caught in
        // the table; the current column stays where it was.
        QVERIFY(!table->hasFocus());
        QCOMPARE(table->currentColumn(), 0);

        QTest::keyClick(&map, Qt::Key_Escape);
        QTRY_VERIFY(!map.isVisible());

        // Closing hides the window and keeps the object: the same reference is used again after it
        // is reopened.
        board->window->registerMapMenuItem->trigger();
        QVERIFY(QTest::qWaitForWindowActive(&map));
        QTest::keyClick(&map, Qt::Key_W, Qt::ControlModifier);
        QTRY_VERIFY(!map.isVisible());
    }

    void theCaptionsItSpeaksInAreThePages() {
        // Holds the map's vocabulary to the captions of the pages: when a button is renamed in one
        // place and not in the other, this fails.
        for (const SettingCaption& caption : SETTING_CAPTIONS) {
            auto* button = board->window->findChild<QAbstractButton*>(
                QString::fromLatin1(caption.controlName.data(), static_cast<qsizetype>(caption.controlName.size())));
            if (!button) continue;   // combo boxes: their items come from the same table as the page's
            QCOMPARE(button->text(), QString::fromLatin1(caption.caption.data(), static_cast<qsizetype>(caption.caption.size())));
        }
        // A pair of choices shares one entry in the table: the caption belongs to the named
        // control and the partner to the other button, which the loop above does not look up by
        // name.
        QCOMPARE(board->window->retryRadioButton->text(), QString::fromLatin1(findSettingCaption("latchRadioButton")->partner.data()));
        QCOMPARE(board->window->greater800mABox->text(), QString::fromLatin1(findSettingCaption("less800mABox")->partner.data()));
    }
};

QTEST_MAIN(RegisterMapTest)
#include "RegisterMapTest.moc"
