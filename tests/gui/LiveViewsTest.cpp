// Every view is live: a change made in one view, or by a configuration file,
// shows in the others without a press of "Read Both Chips" or "Manual Update".
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <fstream>
#include <memory>

#include "config/ConfigurationFile.h"
#include "link/CommandSet.h"
#include "model/RegisterWords.h"
#include "support/GuiTestSupport.h"
#include "ui/CheckedListBox.h"
#include "ui/PictureBox.h"
#include "ui/RegisterMapWindow.h"

using namespace krvtest;
using krv610h38configurator::PictureBox;
using krv610h38configurator::RegisterMapWindow;

namespace {

QString hexCell(RegisterMapWindow& map, uint8_t chip, uint8_t address) {
    return map.tableFor(chip)->item(address - 0x1D, RegisterMapWindow::HEX_COLUMN)->text();
}

QString hex(uint8_t value) { return QString::fromStdString(hexByteText(value)); }

}  // namespace

class LiveViewsTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<SimulatedBoard> board;

    // Opens the map and waits until it has read both chips once.
    RegisterMapWindow& openMap() {
        ConfigurationGui& w = *board->window;
        board->clearCommands();
        w.registerMapMenuItem->trigger();
        RegisterMapWindow* map = w.registerMapWindow;
        [&] { QVERIFY(map != nullptr); }();
        [&] {
            QVERIFY(waitUntil([&] {
                size_t reads = 0;
                for (const ReceivedCommand& command : board->commands()) reads += command.opCode == HSS_CMD_READ_CONFIG;
                return reads >= 2;
            }));
        }();
        board->settle();
        return *map;
    }

private slots:
    void init() { board = std::make_unique<SimulatedBoard>(); }
    void cleanup() { board.reset(); }

    // The map reads the chips when it opens and when asked; everything else
    // that changes an image must reach it by itself.
    void registerMapFollowsSettingsFileLoadAndSwitching() {
        ConfigurationGui& w = *board->window;
        RegisterMapWindow& map = openMap();
        QCOMPARE(hexCell(map, 0x02, 0x1D), QStringLiteral("0x00"));

        // A setting on "Device Settings".
        w.mainTabControl->setCurrentIndex(2);
        board->settle();
        w.wbBlankBox->setCurrentIndex(w.wbBlankBox->currentIndex() == 2 ? 1 : 2);
        const uint8_t config5 = w.vardenConfig1->getConfig5();
        QTRY_COMPARE_WITH_TIMEOUT(hexCell(map, 0x02, 0x25), hex(config5), 10000);

        // A configuration file, into both chips.
        VardenRegisters first{};
        VardenRegisters second{};
        first.config1 = 0x11;
        second.config4 = 0xCA;
        second.faultMask = 0x81;
        QTemporaryDir directory;
        const QString file = directory.filePath(QStringLiteral("both.txt"));
        std::ofstream(file.toStdString(), std::ios::binary) << writeConfigurationText(first, second);
        board->dialogs->nextOpenName = file;
        w.loadConfigMenuItem->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(hexCell(map, 0x05, 0x24), QStringLiteral("0xCA"), 10000);
        QCOMPARE(hexCell(map, 0x05, 0x27), QStringLiteral("0x81"));
        QCOMPARE(hexCell(map, 0x02, 0x21), QStringLiteral("0x11"));

        // Channel 4 on "Command Center".
        w.mainTabControl->setCurrentIndex(0);
        board->settle();
        clickItem(w.chanEnableBoxGroup, 3);
        QTRY_COMPARE_WITH_TIMEOUT(hexCell(map, 0x02, 0x1D), QStringLiteral("0x08"), 10000);
        QCOMPARE(hexCell(map, 0x05, 0x1D), QStringLiteral("0x00"));
    }

    // A value written from the map reaches the settings and the switching
    // controls of the selected chip.
    void pagesFollowARegisterMapWrite() {
        ConfigurationGui& w = *board->window;
        RegisterMapWindow& map = openMap();
        QVERIFY(!w.wbOffCh1->isChecked());

        map.tableFor(0x02)->item(0x28 - 0x1D, RegisterMapWindow::HEX_COLUMN)->setText(QStringLiteral("0F"));
        QTRY_VERIFY_WITH_TIMEOUT(w.wbOffCh1->isChecked() && w.wbOffCh4->isChecked(), 10000);

        map.tableFor(0x02)->item(0x1D - 0x1D, RegisterMapWindow::HEX_COLUMN)->setText(QStringLiteral("02"));
        QTRY_VERIFY_WITH_TIMEOUT(w.chanEnableBoxGroup->isItemChecked(1), 10000);
        QVERIFY(!w.chanEnableBoxGroup->isItemChecked(0));
        // The channel lock follows the switch state the page now shows.
        QTRY_VERIFY_WITH_TIMEOUT(!w.loadConfigMenuItem->isEnabled(), 10000);
    }

    // A fault that rises while another page is shown is on the fault view
    // when the operator turns to it.
    void faultViewFollowsTheBoardWhileHidden() {
        ConfigurationGui& w = *board->window;
        w.mainTabControl->setCurrentIndex(2);
        board->simulator->setFaultBit(0x02, FaultByte::IlimFault, 1, true);
        QTRY_COMPARE_WITH_TIMEOUT(w.findChild<PictureBox*>(QStringLiteral("ilimFaultBoxCh2"))->imageRole(),
                                  QStringLiteral("red"), 10000);
        w.mainTabControl->setCurrentIndex(1);
        QCOMPARE(w.findChild<PictureBox*>(QStringLiteral("ilimFaultBoxCh2"))->imageRole(), QStringLiteral("red"));
    }
};

QTEST_MAIN(LiveViewsTest)
#include "LiveViewsTest.moc"
