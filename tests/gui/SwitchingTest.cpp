// Channel and LED switching on the simulated board: the bytes the chip gets,
// the image, the "All" boxes, the log line and the channel lock.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QTabWidget>
#include <QtTest>

#include <map>
#include <vector>

#include "link/CommandSet.h"
#include "model/RegisterMap.h"
#include "support/GuiTestSupport.h"
#include "ui/CheckedListBox.h"

using namespace krvtest;

namespace {

// Gives copies in the order the board holds them, so callers can index the result as first and
// second sent. It is a picture of one moment: after more clicks it has to be asked for again.
std::vector<ReceivedCommand> commandsWithOpCode(const SimulatedBoard& board, uint8_t opCode) {
    std::vector<ReceivedCommand> found;
    for (const ReceivedCommand& command : board.commands())
        if (command.opCode == opCode) found.push_back(command);
    return found;
}


// Channel and LED changes log under the same words, so lines of both kinds are found here. Only
// what follows the colon tells them apart: one binary byte for channels, two for LEDs.
QStringList switchLogLines(const SimulatedBoard& board) {
    QStringList lines;
    for (const QString& line : board.logLines())
        if (line.contains(QStringLiteral("Switch enable configuration changed to:"))) lines << line;
    return lines;
}

// The controls the lock governs, taken from the window itself.
std::vector<QWidget*> lockedControls(ConfigurationGui& w) {
    return {w.inrushLimitBox,        w.ilimBehaviorBox,   w.parallel12CheckBox,    w.parallel34CheckBox,
            w.less800mABox,          w.greater800mABox,   w.separateIlimBox,       w.rcbCheckBox,
            w.chan12CurrentLimitBox, w.chan12DurationBox, w.chan34CurrentLimitBox, w.chan34DurationBox,
            w.rc1Box,                w.rc2Box,            w.rc3Box,                w.rc4Box};
}

// A failing QVERIFY2 returns from this helper only; the failure is recorded against the test,
// which then runs on. The text in `when` tells which of a test's several calls failed.
void verifyLock(ConfigurationGui& window, bool locked, const char* when) {
    for (QWidget* control : lockedControls(window))
        QVERIFY2(control->isEnabled() == !locked, qPrintable(QStringLiteral("%1: %2").arg(when, control->objectName())));
    // The menu item is an action and not a widget, so it cannot stand in the list above and is
    // checked by itself.
    QVERIFY2(window.loadConfigMenuItem->isEnabled() == !locked, when);
}

// Scrolls first, so that an item outside the visible part of the list has a place on screen to be
// clicked.
void clickListItem(CheckedListBox* list, int index) {
    list->scrollToItem(list->item(index));
    clickItem(list, index);
}

}  // namespace

class SwitchingTest : public QObject {
    Q_OBJECT

private slots:
    void channelChangeSendsTheWholeStateOnce_data();
    void channelChangeSendsTheWholeStateOnce();
    void ledChangeSendsBothBytesAndLeavesEnabledStatesAlone();
    void everythingGoesToTheSelectedChip();
    void lockFollowsTheSelectedChipOnly();
};

// A clicked item is the channel number less one, which is also its bit. Item 3 on 0x07 sets bit 3
// and gives 0x0F; item 1 on 0x0F clears bit 1 and gives 0x0D.
void SwitchingTest::channelChangeSendsTheWholeStateOnce_data() {
    QTest::addColumn<int>("initial");
    QTest::addColumn<int>("clickedItem");   // -1: the "All" box
    QTest::addColumn<int>("expected");

    QTest::newRow("all off, check channel 3") << 0x00 << 2 << 0x04;
    QTest::newRow("channels 1-3 on, check channel 4") << 0x07 << 3 << 0x0F;
    QTest::newRow("all on, uncheck channel 2") << 0x0F << 1 << 0x0D;
    QTest::newRow("last channel on, uncheck it") << 0x02 << 1 << 0x00;
    // From a partly switched state "All" turns on what is missing and does not invert each
    // channel, which would give 0x07.
    QTest::newRow("only channel 4 on, check All") << 0x08 << -1 << 0x0F;
    QTest::newRow("all on, uncheck All") << 0x0F << -1 << 0x00;
}

void SwitchingTest::channelChangeSendsTheWholeStateOnce() {
    QFETCH(int, initial);
    QFETCH(int, clickedItem);
    QFETCH(int, expected);

    SimulatedBoard board;
    ConfigurationGui& window = *board.window;
    QVERIFY(board.loadChip(UNIT_1_ADDR, {{0x1D, uint8_t(initial)}}));
    QCOMPARE(window.toggleAllChannelsBox->isChecked(), initial == 0x0F);
    // One channel on is enough for the lock, whereas the "All" box needs all four. With 0x08 the
    // controls are locked and the box is unchecked.
    verifyLock(window, initial != 0, "before");
    // Counted after the load, so that only the line the click adds is judged below.
    const qsizetype logBefore = switchLogLines(board).size();

    if (clickedItem < 0)
        window.toggleAllChannelsBox->click();
    else
        clickListItem(window.chanEnableBoxGroup, clickedItem);

    // Waits for the first command, then settles so that a second, unwanted one would have time to
    // arrive before the count is taken.
    QVERIFY(waitUntil([&] { return !commandsWithOpCode(board, HSS_CMD_SET_ENABLE).empty(); }));
    board.settle();
    const auto sent = commandsWithOpCode(board, HSS_CMD_SET_ENABLE);
    QCOMPARE(sent.size(), size_t(1));
    QCOMPARE(sent[0].address, UNIT_1_ADDR);
    // The payload is the state of all four channels, not the changed bit: checking channel 4 on
    // top of 0x07 sends 0x0F, not 0x08.
    QCOMPARE(sent[0].payload, std::vector<uint8_t>{uint8_t(expected)});
    QVERIFY(commandsWithOpCode(board, HSS_CMD_WRITE_REGISTER).empty());

    QCOMPARE(int(window.vardenConfig1->getEnable()), expected);
    for (int item = 0; item < 4; ++item)
        QCOMPARE(window.chanEnableBoxGroup->isItemChecked(item), bool(expected & (1 << item)));
    QCOMPARE(window.toggleAllChannelsBox->isChecked(), expected == 0x0F);
    verifyLock(window, expected != 0, "after");

    const QStringList lines = switchLogLines(board);
    QCOMPARE(lines.size(), logBefore + 1);
    // Eight binary digits padded with zeros, so 0x0D reads 00001101. The logged line ends in a
    // space, which the comparison needs.
    const QString binary = QStringLiteral("%1").arg(expected, 8, 2, QLatin1Char('0'));
    QCOMPARE(lines.last(), QStringLiteral("[ADDR 2] Switch enable configuration changed to: 0b%1 ").arg(binary));
}

void SwitchingTest::ledChangeSendsBothBytesAndLeavesEnabledStatesAlone() {
    SimulatedBoard board;
    ConfigurationGui& window = *board.window;
    // Separate limits on, then off by hand: the channel 3/4 boxes are now
    // disabled although no channel is on, which a stray lock would undo.
    QVERIFY(board.loadChip(UNIT_1_ADDR, {{0x23, 0x40}}));
    window.separateIlimBox->click();
    QVERIFY(!window.chan34CurrentLimitBox->isEnabled());
    // Lets the traffic of the click above finish before clearing, so that none of it is counted
    // with the LED commands.
    board.settle();
    board.clearCommands();

    // Keeps named widgets only, since a name is what the failure message further down has to show.
    std::map<QWidget*, bool> enabledBefore;
    for (QWidget* widget : window.findChildren<QWidget*>())
        if (!widget->objectName().isEmpty()) enabledBefore[widget] = widget->isEnabled();
    const bool loadEnabledBefore = window.loadConfigMenuItem->isEnabled();

    // Items 0 to 3 are the low bits of the first LED byte and items 4 to 7 those of the second, so
    // item 4 gives 0x00, 0x01. Both bytes are sent though one changed.
    clickListItem(window.ledToggleBoxGroup, 4);
    QVERIFY(waitUntil([&] { return !commandsWithOpCode(board, HSS_CMD_SET_LED).empty(); }));
    auto sent = commandsWithOpCode(board, HSS_CMD_SET_LED);
    QCOMPARE(sent.size(), size_t(1));
    QCOMPARE(sent[0].address, UNIT_1_ADDR);
    QCOMPARE(sent[0].payload, (std::vector<uint8_t>{0x00, 0x01}));
    QCOMPARE(window.vardenConfig1->getLED1(), uint8_t(0x00));
    QCOMPARE(window.vardenConfig1->getLED2(), uint8_t(0x01));
    QCOMPARE(switchLogLines(board).last(),
             QStringLiteral("[ADDR 2] Switch enable configuration changed to: 0b00000000 00000001 "));

    // Cleared so that the count of one below belongs to the "All" click alone.
    board.clearCommands();
    window.toggleAllLEDChannelsBox->click();
    QVERIFY(waitUntil([&] { return !commandsWithOpCode(board, HSS_CMD_SET_LED).empty(); }));
    board.settle();
    sent = commandsWithOpCode(board, HSS_CMD_SET_LED);
    QCOMPARE(sent.size(), size_t(1));
    QCOMPARE(sent[0].payload, (std::vector<uint8_t>{0x0F, 0x0F}));
    for (int item = 0; item < 8; ++item) QVERIFY(window.ledToggleBoxGroup->isItemChecked(item));
    QCOMPARE(switchLogLines(board).last(),
             QStringLiteral("[ADDR 2] Switch enable configuration changed to: 0b00001111 00001111 "));

    for (const auto& [widget, enabled] : enabledBefore)
        QVERIFY2(widget->isEnabled() == enabled, qPrintable(widget->objectName()));
    QCOMPARE(window.loadConfigMenuItem->isEnabled(), loadEnabledBefore);
    QVERIFY(commandsWithOpCode(board, HSS_CMD_SET_ENABLE).empty());
}

void SwitchingTest::everythingGoesToTheSelectedChip() {
    SimulatedBoard board;
    ConfigurationGui& window = *board.window;
    // The first chip gets channel and LED bits of its own, so a command or update that went to the
    // wrong chip would change its snapshot.
    QVERIFY(board.loadChip(UNIT_1_ADDR, {{0x1D, 0x03}, {0x1E, 0x05}}));
    const VardenRegisters firstChip = window.vardenConfig1->snapshot();

    board.selectDevice(1);
    QVERIFY(board.loadChip(UNIT_2_ADDR, {}));
    QCOMPARE(int(window.curSelectedDevice), int(UNIT_2_ADDR));

    clickListItem(window.chanEnableBoxGroup, 0);
    clickListItem(window.ledToggleBoxGroup, 0);
    window.toggleAllChannelsBox->click();
    // The three clicks make two channel commands and one LED command. The sum is awaited because
    // the counts by kind are checked only after settling.
    QVERIFY(waitUntil([&] {
        return commandsWithOpCode(board, HSS_CMD_SET_ENABLE).size() + commandsWithOpCode(board, HSS_CMD_SET_LED).size() >= 3;
    }));
    board.settle();

    const auto enables = commandsWithOpCode(board, HSS_CMD_SET_ENABLE);
    const auto leds = commandsWithOpCode(board, HSS_CMD_SET_LED);
    QCOMPARE(enables.size(), size_t(2));
    QCOMPARE(leds.size(), size_t(1));
    QCOMPARE(enables[0].payload, std::vector<uint8_t>{0x01});
    // Channel 1 was already on from the first click, and "All" fills the rest: 0x01 becomes 0x0F.
    QCOMPARE(enables[1].payload, std::vector<uint8_t>{0x0F});
    QCOMPARE(leds[0].payload, (std::vector<uint8_t>{0x01, 0x00}));
    for (const auto& command : {enables[0], enables[1], leds[0]}) QCOMPARE(command.address, UNIT_2_ADDR);

    QCOMPARE(window.vardenConfig2->getEnable(), uint8_t(0x0F));
    QCOMPARE(window.vardenConfig2->getLED1(), uint8_t(0x01));
    QVERIFY(window.vardenConfig1->snapshot() == firstChip);
    QVERIFY(switchLogLines(board).last().startsWith(QStringLiteral("[ADDR 5] ")));
}

void SwitchingTest::lockFollowsTheSelectedChipOnly() {
    SimulatedBoard board;
    ConfigurationGui& window = *board.window;
    // Set in the simulator before chip 5 is selected, so the window can learn of the channel only
    // by reading that chip.
    board.simulator->setChipRegister(UNIT_2_ADDR, 0x1D, 0x01);
    QVERIFY(board.loadChip(UNIT_1_ADDR, {}));
    verifyLock(window, false, "chip 2 selected, its channels off");

    board.selectDevice(1);
    // Waits for the menu item to change, then checks that the other controls have followed it.
    QVERIFY(waitUntil([&] { return !window.loadConfigMenuItem->isEnabled(); }));
    verifyLock(window, true, "chip 5 selected, a channel on");

    board.selectDevice(0);
    QVERIFY(waitUntil([&] { return window.loadConfigMenuItem->isEnabled(); }));
    verifyLock(window, false, "back on chip 2");
}

// The test class is declared in this source file, so its generated meta-object code has to be
// included here for the program to link.
QTEST_MAIN(SwitchingTest)
#include "SwitchingTest.moc"
