// The settings page on the simulated board: every control writes its own bit
// field with one register write and keeps the other bits, the refresh shows
// an image without sending anything, and the enabled-state rules hold.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QTabWidget>
#include <QtTest>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "link/CommandSet.h"
#include "model/RegisterMap.h"
#include "model/SettingFields.h"
#include "support/GuiTestSupport.h"
#include "ui/CheckedListBox.h"

using namespace krvtest;

namespace {

// The result holds copies in the order the board received them, so its size is a write count and
// its back() is the latest command.
std::vector<ReceivedCommand> commandsWithOpCode(const SimulatedBoard& board, uint8_t opCode) {
    std::vector<ReceivedCommand> found;
    for (const ReceivedCommand& command : board.commands())
        if (command.opCode == opCode) found.push_back(command);
    return found;
}

std::vector<ReceivedCommand> registerWrites(const SimulatedBoard& board) {
    return commandsWithOpCode(board, HSS_CMD_WRITE_REGISTER);
}

// Everything the switching and settings views can send.
size_t viewCommandCount(const SimulatedBoard& board) {
    // Only these three op codes are added up. Other traffic on the link does not count, so the
    // tests can demand exactly zero after a refresh.
    return commandsWithOpCode(board, HSS_CMD_SET_ENABLE).size() + commandsWithOpCode(board, HSS_CMD_SET_LED).size() +
           registerWrites(board).size();
}


// Puts one register of the selected image to a value, every other register
// to zero, and shows the image the way a configuration answer does.
void showRegister(ConfigurationGui& window, uint8_t address, uint8_t value) {
    VardenRegisters registers;
    // The register row stores a pointer to member, which picks the field to set. The lookup result
    // is used without a null check, so the address must be one that the register map knows.
    registers.*(findRegister(address)->field) = value;
    window.getCurrentVardenConfig().assignRegisters(registers);
    window.updateGuiFromConfig(true);
}

QString nameOf(const SettingField& field) {
    // Pointer and length are passed together, so the name does not have to end in a null
    // character.
    return QString::fromUtf8(field.controlName.data(), qsizetype(field.controlName.size()));
}

// The mask has width ones moved up by shift. A field of width 4 at shift 4 gives (16 - 1) << 4 =
// 0xF0, and one of width 1 at shift 6 gives 0x40.
uint8_t fieldMask(const SettingField& field) { return uint8_t(((1u << field.width) - 1u) << field.shift); }

// What a control should show for a register value, worked out from the row.
int expectedShown(const SettingField& field, uint8_t value) {
    // The result uses the same scale as shownBy(): an item index for a combo box, 0 or 1 for a
    // button. Value 0xA5 with mask 0xF0 and shift 4 gives code 10.
    const int code = (value & fieldMask(field)) >> field.shift;
    // For this encoding a set bit means an unchecked box: with the field at bit 7, value 0x80 has
    // code 1 and must show as 0.
    if (field.encoding == FieldEncoding::CheckedClears) return code == 0 ? 1 : 0;
    return code;
}

// A combo box without a selection gives -1, which matches no register code. Whatever is not a
// combo box must be a button, because the second cast is not checked.
int shownBy(QWidget* control) {
    if (auto* combo = qobject_cast<QComboBox*>(control)) return combo->currentIndex();
    return qobject_cast<QAbstractButton*>(control)->isChecked() ? 1 : 0;
}

// Each radio pair shares one bit, and the settings table names just one button of it. This finds
// the other one. Null means the control can be toggled by clicking it alone.
QRadioButton* partnerOf(ConfigurationGui& window, const QString& name) {
    if (name == QLatin1String("latchRadioButton")) return window.retryRadioButton;
    if (name == QLatin1String("less800mABox")) return window.greater800mABox;
    return nullptr;
}

// Changes a control the way the operator does; returns the register value
// the chip should get, given what the image held.
uint8_t operate(ConfigurationGui& window, const SettingField& field, QWidget* control, uint8_t before) {
    const uint8_t mask = fieldMask(field);
    if (auto* combo = qobject_cast<QComboBox*>(control)) {
        // From an empty field pick the last item (all field bits set); from a
        // full one pick item 0 or 1, so a misplaced field shows.
        const int code = (before & mask) == 0 ? combo->count() - 1 : (field.width == 1 ? 0 : 1);
        // The index has to differ from the current one, as a combo box signals no change
        // otherwise. That is why a full one-bit field, which already shows item 1, goes to item 0.
        combo->setCurrentIndex(code);
        // Bits outside the mask come from the old value. With mask 0xF0, picking item 1 on 0xFF
        // gives 0x0F | 0x10 = 0x1F.
        return uint8_t((before & ~mask) | ((code << field.shift) & mask));
    }
    auto* button = qobject_cast<QAbstractButton*>(control);
    QRadioButton* partner = partnerOf(window, nameOf(field));
    // Clicking a checked radio button leaves it checked and would send nothing, so in that case
    // the change has to come through the partner.
    if (partner && button->isChecked())
        partner->click();   // choosing the partner unchecks the button that owns the bit
    else
        button->click();
    // A button owns a single bit and one click flips it whatever its encoding, so XOR is enough:
    // 0xFF with mask 0x10 becomes 0xEF.
    return uint8_t(before ^ mask);
}

}  // namespace

// Qt Test calls init() before and cleanup() after each test function and each data row, so no
// edit, command or chip value carries over from one case to the next.
class SettingsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void everyControlWritesItsFieldOnceAndShowsItBack();
    void namedEditsWriteTheExpectedValue_data();
    void namedEditsWriteTheExpectedValue();
    void radioPairsWriteOnceEachWay();
    void dependentControlsFollowTheirBox();
    void editGoesToTheChipSelectedNow();
    void emptiedComboWritesNothing();
    void refreshShowsRegistersAndSendsNothing();
    void refreshLockFollowsTheSwitchState();
    void refreshRestoresTheGuardOnAnyThread();
    void tooltipsNameRegisterAndBits();

private:
    std::unique_ptr<SimulatedBoard> board;
};

void SettingsTest::init() {
    board = std::make_unique<SimulatedBoard>();
    board->window->mainTabControl->setCurrentIndex(2);
    // If this check fails, Qt Test skips the test function itself, so no test runs on a chip that
    // was not loaded.
    QVERIFY(board->loadChip(UNIT_1_ADDR, {}));
}

// The old board has to go here. Left to the assignment in init(), it would still be alive while
// the new one is being built.
void SettingsTest::cleanup() { board.reset(); }

// Driven by the settings table, so a new row is tested without a change here. Each row is shown,
// operated, compared with the write on the link and with the image, and then shown again.
void SettingsTest::everyControlWritesItsFieldOnceAndShowsItBack() {
    ConfigurationGui& window = *board->window;
    for (const SettingField& field : SETTING_FIELDS) {
        const QString name = nameOf(field);
        QWidget* control = window.findChild<QWidget*>(name);
        QVERIFY2(control, qPrintable(name));

        // The two backgrounds catch opposite mistakes: on 0x00 a stray bit that gets set is
        // visible, on 0xFF a neighbour that gets cleared.
        for (const uint8_t background : {uint8_t(0x00), uint8_t(0xFF)}) {
            const QString label = QStringLiteral("%1 on 0x%2").arg(name).arg(background, 2, 16, QLatin1Char('0'));
            showRegister(window, field.registerAddress, background);
            QVERIFY2(shownBy(control) == expectedShown(field, background), qPrintable(label + ": shown"));
            // A disabled button ignores click(), which would later look like a missing write.
            // Checking first names the real cause.
            QVERIFY2(control->isEnabled(), qPrintable(label + ": enabled"));
            // The count below must cover this edit alone, not those of earlier rows or of the
            // other background.
            board->clearCommands();

            const uint8_t expected = operate(window, field, control, background);

            QVERIFY2(waitUntil([&] { return !registerWrites(*board).empty(); }), qPrintable(label + ": no write"));
            // The wait above ends at the first write. Settling gives a surplus second one time to
            // arrive before the writes are counted.
            board->settle();
            const auto writes = registerWrites(*board);
            QVERIFY2(writes.size() == 1, qPrintable(label + ": write count"));
            QVERIFY2(writes[0].address == UNIT_1_ADDR, qPrintable(label + ": chip"));
            // The payload is the register address followed by the whole new register value, not
            // just the changed field.
            QVERIFY2(writes[0].payload == (std::vector<uint8_t>{field.registerAddress, expected}),
                     qPrintable(label + QStringLiteral(": wrote 0x%1").arg(writes[0].payload.at(1), 2, 16, QLatin1Char('0'))));
            // The image has to follow the chip, because the next edit of the same register takes
            // its other bits from there.
            QVERIFY2(window.vardenConfig1->getRegister(field.registerAddress) == expected, qPrintable(label + ": image"));

            // Shown back from an image holding the new value, which for the
            // combo boxes is a code other than all zeros or all ones.
            window.updateGuiFromConfig(true);
            QVERIFY2(shownBy(control) == expectedShown(field, expected), qPrintable(label + ": shown back"));
        }
    }
}

// Every row starts from a register value that is loaded first. The expected values are written out
// by hand and do not come from the settings table.
void SettingsTest::namedEditsWriteTheExpectedValue_data() {
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("before");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("item");      // combo item text; empty: click the box
    QTest::addColumn<int>("expected");

    // Bits 4 and 5 belong to another field and must survive: 0x30 with 0x08 for the new limit
    // gives 0x38.
    QTest::newRow("1.2A for channels 1 and 2") << 0x21 << 0x30 << "chan12CurrentLimitBox" << "1.2A" << 0x38;
    // The duration sits in the upper four bits. They all become ones while the lower 0x05 stays.
    QTest::newRow("65ms for channels 3 and 4") << 0x22 << 0x05 << "chan34DurationBox" << "65ms" << 0xF5;
    QTest::newRow("inrush before FET shutoff") << 0x23 << 0x00 << "ilimBehaviorBox" << "Inrush before FET shutoff" << 0x04;
    // The way back from the row above, showing that the item clears bit 2 again.
    QTest::newRow("inrush current clamping") << 0x23 << 0x04 << "ilimBehaviorBox" << "Inrush current clamping" << 0x00;
    QTest::newRow("2.0ms blanking") << 0x25 << 0x00 << "wbBlankBox" << "2.0ms" << 0x08;
    QTest::newRow("wire break off channel 2") << 0x28 << 0xF0 << "wbOffCh2" << "" << 0xF2;
    QTest::newRow("wire break on channel 3") << 0x29 << 0xF0 << "wbOnCh3" << "" << 0xF4;
    QTest::newRow("fault bit latching off") << 0x25 << 0x00 << "latchDisableBox" << "" << 0x01;
    // This box is checked while its bit is clear, so the click unchecks it and sets bit 1.
    QTest::newRow("current conversion off") << 0x2E << 0x00 << "adcCurEnableBox" << "" << 0x02;
    QTest::newRow("load current channel 3 off") << 0x2B << 0x00 << "curDisBox3" << "" << 0x04;
    QTest::newRow("watchdog enable") << 0x24 << 0x00 << "wdEnableBox" << "" << 0x80;
}

// Complements the table-driven test. That one takes shift and encoding from the same table as its
// expectation, so a wrong row could agree with itself; the literals here cannot.
void SettingsTest::namedEditsWriteTheExpectedValue() {
    QFETCH(int, address);
    QFETCH(int, before);
    QFETCH(QString, control);
    QFETCH(QString, item);
    QFETCH(int, expected);

    ConfigurationGui& window = *board->window;
    QVERIFY(board->loadChip(UNIT_1_ADDR, {{uint8_t(address), uint8_t(before)}}));
    if (item.isEmpty()) {
        auto* button = window.findChild<QAbstractButton*>(control);
        QVERIFY(button);
        button->click();
    } else {
        auto* combo = window.findChild<QComboBox*>(control);
        QVERIFY(combo);
        const int index = combo->findText(item);
        // findText() gives -1 for a text that is not in the list. Used as an index, that would
        // only empty the combo box.
        QVERIFY(index >= 0);
        combo->setCurrentIndex(index);
    }

    QVERIFY(waitUntil([&] { return !registerWrites(*board).empty(); }));
    board->settle();
    const auto writes = registerWrites(*board);
    QCOMPARE(writes.size(), size_t(1));
    QCOMPARE(writes[0].payload, (std::vector<uint8_t>{uint8_t(address), uint8_t(expected)}));
    // Reads the register back from the simulated chip, so the write must also have taken effect
    // there.
    QCOMPARE(int(board->simulator->chipRegisters(UNIT_1_ADDR).*(findRegister(uint8_t(address))->field)), expected);
}

void SettingsTest::radioPairsWriteOnceEachWay() {
    ConfigurationGui& window = *board->window;
    struct Step { QAbstractButton* button; uint8_t address; uint8_t expected; };
    // The order matters: each click starts from the state the previous one left. Both buttons of a
    // pair change on one click, yet only one write may result.
    const std::vector<Step> steps{
        {window.greater800mABox, 0x23, 0x20}, {window.less800mABox, 0x23, 0x00},
        {window.retryRadioButton, 0x25, 0x10}, {window.latchRadioButton, 0x25, 0x00},
    };
    // The first click of each pair must really change something, so its other button has to be the
    // checked one at the start.
    QVERIFY(window.less800mABox->isChecked());
    QVERIFY(window.latchRadioButton->isChecked());
    for (const Step& step : steps) {
        board->clearCommands();
        step.button->click();
        QVERIFY2(waitUntil([&] { return !registerWrites(*board).empty(); }), qPrintable(step.button->objectName()));
        board->settle();
        const auto writes = registerWrites(*board);
        QVERIFY2(writes.size() == 1, qPrintable(step.button->objectName()));
        QCOMPARE(writes[0].payload, (std::vector<uint8_t>{step.address, step.expected}));
    }
}

void SettingsTest::dependentControlsFollowTheirBox() {
    ConfigurationGui& window = *board->window;
    const std::vector<QWidget*> rcBoxes{window.rc1Box, window.rc2Box, window.rc3Box, window.rc4Box};
    const std::vector<QWidget*> keepBoxes{window.keepStateBox1, window.keepStateBox2, window.keepStateBox3,
                                          window.keepStateBox4};
    const std::vector<QWidget*> chan34Boxes{window.chan34CurrentLimitBox, window.chan34DurationBox};
    // True only if every widget is in the asked state. A mixed list fails for both values, so
    // false must not be read as the opposite state.
    auto allEnabled = [](const std::vector<QWidget*>& widgets, bool enabled) {
        for (QWidget* widget : widgets)
            if (widget->isEnabled() != enabled) return false;
        return true;
    };
    // Commands pile up during this test, so only the last write counts. Without any write it
    // returns an empty payload, which makes the comparison fail instead of calling back() on an
    // empty list.
    auto lastWrite = [&] {
        board->settle();
        const auto writes = registerWrites(*board);
        return writes.empty() ? std::vector<uint8_t>{} : writes.back().payload;
    };

    // RCB "Enabled" is written inverted: unchecking sets bit 7.
    QVERIFY(window.rcbCheckBox->isChecked());
    window.rcbCheckBox->click();
    QCOMPARE(lastWrite(), (std::vector<uint8_t>{0x23, 0x80}));
    QVERIFY(allEnabled(rcBoxes, false));
    window.rcbCheckBox->click();
    QCOMPARE(lastWrite(), (std::vector<uint8_t>{0x23, 0x00}));
    QVERIFY(allEnabled(rcBoxes, true));

    // This rule runs the other way round from the RCB one: checking the box disables its
    // dependents.
    window.fsKeepBox->click();
    QCOMPARE(lastWrite(), (std::vector<uint8_t>{0x25, 0x02}));
    QVERIFY(allEnabled(keepBoxes, false));
    window.fsKeepBox->click();
    QVERIFY(allEnabled(keepBoxes, true));

    // The expected 0x40 is bit 6 alone, because the second RCB click has put the register back to
    // 0x00.
    window.separateIlimBox->click();
    QCOMPARE(lastWrite(), (std::vector<uint8_t>{0x23, 0x40}));
    QVERIFY(allEnabled(chan34Boxes, true));
    window.separateIlimBox->click();
    QVERIFY(allEnabled(chan34Boxes, false));

    // A refresh shows the watchdog state keep's rule but leaves the other two
    // to the lock: with no channel on, the RCB and limit boxes come back.
    showRegister(window, 0x25, 0x02);
    QVERIFY(allEnabled(keepBoxes, false));
    QVERIFY(allEnabled(chan34Boxes, true));
    QVERIFY(window.rcbCheckBox->isChecked());
    // Register 0x25 falls back to zero here, which also releases the keep-state boxes checked
    // below.
    showRegister(window, 0x23, 0x80);
    QVERIFY(!window.rcbCheckBox->isChecked());
    // Unchecking by hand disabled these boxes; the same unchecked state shown by a refresh leaves
    // them enabled.
    QVERIFY(allEnabled(rcBoxes, true));
    QVERIFY(allEnabled(keepBoxes, true));
}

void SettingsTest::editGoesToTheChipSelectedNow() {
    ConfigurationGui& window = *board->window;
    board->selectDevice(1);
    QVERIFY(board->loadChip(UNIT_2_ADDR, {{0x27, 0x80}}));
    // Taken after the switch to the second chip, so any later difference can only come from the
    // edit.
    const VardenRegisters firstChip = window.vardenConfig1->snapshot();

    window.uvloMaskBox->click();
    QVERIFY(waitUntil([&] { return !registerWrites(*board).empty(); }));
    board->settle();
    const auto writes = registerWrites(*board);
    QCOMPARE(writes.size(), size_t(1));
    QCOMPARE(writes[0].address, UNIT_2_ADDR);
    // The click adds bit 0 to the loaded 0x80. A value of 0x01 would mean that it was built from
    // the wrong image.
    QCOMPARE(writes[0].payload, (std::vector<uint8_t>{0x27, 0x81}));
    QCOMPARE(window.vardenConfig2->getFaultMask(), uint8_t(0x81));
    QVERIFY(window.vardenConfig1->snapshot() == firstChip);
}

void SettingsTest::emptiedComboWritesNothing() {
    ConfigurationGui& window = *board->window;
    const uint8_t before = window.vardenConfig1->getConfig4();
    // Index -1 means that nothing is selected. Taken as a code and masked, it would set every bit
    // of the field. No write is expected, so there is nothing to wait for except that the board
    // settles.
    window.wbOnThreshBox->setCurrentIndex(-1);
    board->settle();
    QVERIFY(registerWrites(*board).empty());
    QCOMPARE(window.vardenConfig1->getConfig4(), before);
}

void SettingsTest::refreshShowsRegistersAndSendsNothing() {
    ConfigurationGui& window = *board->window;
    const std::vector<QCheckBox*> conversions{window.adcInVoltageEnableBox, window.adcCurEnableBox,
                                              window.adcOutVoltageEnableBox, window.adcTempEanableBox};
    // These checks fix the starting state as the opposite of what is loaded next, so that each
    // later check proves a change.
    QVERIFY(window.rcbCheckBox->isChecked());
    for (QCheckBox* box : conversions) QVERIFY(box->isChecked());
    QVERIFY(window.less800mABox->isChecked() && window.latchRadioButton->isChecked());
    // Gives both lists a current row, so the check for no row and no selection further down has
    // something to see removed.
    window.chanEnableBoxGroup->setCurrentRow(1);
    window.ledToggleBoxGroup->setCurrentRow(2);

    // Current sense range "> 800mA" (0x23 bit 5) and "Auto-Retry" (0x25 bit 4) too.
    QVERIFY(board->loadChip(UNIT_1_ADDR, {{0x23, 0xA0}, {0x25, 0x10}, {0x2E, 0x0F}, {0x1E, 0x01}, {0x1F, 0x08}}));
    QVERIFY(!window.rcbCheckBox->isChecked());
    for (QCheckBox* box : conversions) QVERIFY2(!box->isChecked(), qPrintable(box->objectName()));
    QVERIFY(window.greater800mABox->isChecked() && !window.less800mABox->isChecked());
    QVERIFY(window.retryRadioButton->isChecked() && !window.latchRadioButton->isChecked());
    // The eight items come from two registers: 0x1E holds items 0 to 3 and 0x1F items 4 to 7.
    // Hence 0x01 checks item 0, and 0x08, bit 3, checks item 4 + 3 = 7.
    for (int item = 0; item < 8; ++item)
        QVERIFY2(window.ledToggleBoxGroup->isItemChecked(item) == (item == 0 || item == 7), qPrintable(QString::number(item)));
    QVERIFY(!window.toggleAllLEDChannelsBox->isChecked());
    for (CheckedListBox* list : {window.chanEnableBoxGroup, window.ledToggleBoxGroup}) {
        QVERIFY2(list->currentRow() == -1 && list->selectedItems().isEmpty(), qPrintable(list->objectName()));
    }

    // Everything back on: the "All" boxes follow their lists, still silently.
    QVERIFY(board->loadChip(UNIT_1_ADDR, {{0x1E, 0x0F}, {0x1F, 0x0F}}));
    QVERIFY(window.toggleAllLEDChannelsBox->isChecked());
    // Registers not listed in the load are back at zero, so the inverted boxes are checked again.
    QVERIFY(window.rcbCheckBox->isChecked());
    QVERIFY(window.less800mABox->isChecked() && window.latchRadioButton->isChecked());
    QCOMPARE(viewCommandCount(*board), size_t(0));
}

void SettingsTest::refreshLockFollowsTheSwitchState() {
    ConfigurationGui& window = *board->window;
    const std::vector<QWidget*> locked{
        window.inrushLimitBox,        window.ilimBehaviorBox,   window.parallel12CheckBox,    window.parallel34CheckBox,
        window.less800mABox,          window.greater800mABox,   window.separateIlimBox,       window.rcbCheckBox,
        window.chan12CurrentLimitBox, window.chan12DurationBox, window.chan34CurrentLimitBox, window.chan34DurationBox,
        window.rc1Box,                window.rc2Box,            window.rc3Box,                window.rc4Box};

    // One channel switched on is enough to lock the whole list.
    QVERIFY(board->loadChip(UNIT_1_ADDR, {{0x1D, 0x01}}));
    for (QWidget* control : locked) QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
    QVERIFY(!window.loadConfigMenuItem->isEnabled());
    // Not every setting is under the lock; this one stays usable while a channel is on.
    QVERIFY(window.wbBlankBox->isEnabled());

    // Separate limits off (bit 6 clear) and RCB off (bit 7 set): the lock
    // still enables their dependents.
    QVERIFY(board->loadChip(UNIT_1_ADDR, {{0x23, 0x80}}));
    QVERIFY(!window.separateIlimBox->isChecked());
    for (QWidget* control : locked) QVERIFY2(control->isEnabled(), qPrintable(control->objectName()));
    QVERIFY(window.loadConfigMenuItem->isEnabled());
    QCOMPARE(viewCommandCount(*board), size_t(0));
}

void SettingsTest::refreshRestoresTheGuardOnAnyThread() {
    ConfigurationGui& window = *board->window;
    // Both values are needed: a refresh that simply cleared the flag at its end would pass with
    // false and fail with true.
    for (const bool guardBefore : {true, false}) {
        window.dontRunEvents = guardBefore;
        showRegister(window, 0x27, 0x01);
        QCOMPARE(window.dontRunEvents, guardBefore);
        QVERIFY(window.uvloMaskBox->isChecked());
    }

    // From a worker the refresh runs on the window thread; the test's thread
    // keeps serving events while it waits.
    window.getCurrentVardenConfig().setFaultMask(0x80);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        window.updateGuiFromConfig(true);
        done = true;
    });
    // The result is kept and checked only after join(). A failing QVERIFY returns at once, and
    // destroying a thread that is still joinable ends the process.
    const bool finished = waitUntil([&] { return done.load(); });
    worker.join();
    QVERIFY(finished);
    QVERIFY(!window.uvloMaskBox->isChecked());
    QVERIFY(window.spiMaskBox->isChecked());
    // The loop above ended with false, so that is the value the worker's refresh has to leave
    // behind.
    QCOMPARE(window.dontRunEvents, false);
    board->settle();
    QCOMPARE(viewCommandCount(*board), size_t(0));
}

void SettingsTest::tooltipsNameRegisterAndBits() {
    ConfigurationGui& window = *board->window;
    // One-bit fields are described with "bit", wider ones with "bits" and a range joined by an en
    // dash. The loop below checks just the register name for the rest.
    QCOMPARE(window.separateIlimBox->toolTip(), QStringLiteral("KRV610H38_DEV_CONFIG3 (0x23), bit 6"));
    QCOMPARE(window.chan12DurationBox->toolTip(), QStringLiteral("KRV610H38_DEV_CONFIG1 (0x21), bits 4\u20137"));
    for (const SettingField& field : SETTING_FIELDS) {
        QWidget* control = window.findChild<QWidget*>(nameOf(field));
        const std::string_view registerText = findRegister(field.registerAddress)->name;
        const QString registerName = QString::fromUtf8(registerText.data(), qsizetype(registerText.size()));
        QVERIFY2(control && control->toolTip().startsWith(registerName), qPrintable(nameOf(field)));
    }
}

QTEST_MAIN(SettingsTest)
#include "SettingsTest.moc"
