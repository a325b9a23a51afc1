// The controller on the simulated board: start-up with and without a bridge,
// the connection watcher, the dispatch of answers into the right image, the
// device selector and tabs, the log line and the three menu commands.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <optional>

#include "link/BridgeMessages.h"
#include "link/CommandSet.h"
#include "support/GuiTestSupport.h"

using namespace krvtest;
using krv610h38configurator::ConfigurationGuiOptions;

namespace {

// Drives the whole configurator window against a simulated board, or against a backend that lists
// a bridge it cannot open, and checks the results at the edges: command bytes received by the
// bridge, register images, log lines, enabled controls and scripted dialogs. Each test builds its
// own window, so no state passes between cases. What the connection watcher and the receive path
// do arrives later, so tests poll with waitUntil before they compare, while commands sent on the
// window thread are compared at once. Recorded commands are cleared before the action under test,
// so that start-up reads are not counted.
const QString CONNECTED_LINE = QStringLiteral("[ADDR 2] High-side switch device found and connected.");
const QString DISCONNECTED_LINE = QStringLiteral("[ADDR 2] High-side switch device disconnected.");

// The matches are copies in order of arrival, so element 0 is the earliest one. Callers compare
// the size before they index, because an empty result has no element 0.
std::vector<ReceivedCommand> withOpCode(const std::vector<ReceivedCommand>& received, uint8_t opCode) {
    std::vector<ReceivedCommand> matching;
    std::copy_if(received.begin(), received.end(), std::back_inserter(matching),
                 [opCode](const ReceivedCommand& command) { return command.opCode == opCode; });
    return matching;
}

// A finished receive transaction as the link hands it to the dispatcher.
sHSSReceiveTransaction answer(uint8_t reportId, uint8_t address, bool complete, uint8_t fill) {
    sHSSReceiveTransaction trans;
    trans.reportID = reportId;
    trans.addr = address;
    // Any id other than HSS_CONFIG_ID gets the size of a fault answer, so the unknown report 0x3A
    // is shaped like one too.
    trans.receiveSize = reportId == HSS_CONFIG_ID ? CONFIG_RESPONSE_SIZE : FAULT_RESPONSE_SIZE;
    // The buffer is zeroed over its full length first, so byte 1 and everything past receiveSize
    // stay 0.
    trans.recData.assign(RECEIVE_BUFFER_SIZE, 0);
    // Byte 0 carries the same ready state as trans.complete below, so the two cannot contradict
    // each other.
    trans.recData[0] = complete ? 1 : 0;
    // The payload starts at byte 2, the offset at which the tests hand the buffer to
    // updateFromBuffer.
    for (int i = 2; i < trans.receiveSize; ++i) trans.recData[static_cast<size_t>(i)] = fill;
    trans.complete = complete;
    return trans;
}

// What every settings control shows, to prove a dispatch left the window alone.
QStringList controlStates(QWidget* window) {
    // Entries read name=value in the order findChildren returns the widgets. Two lists can be
    // compared as long as no control is added or removed in between.
    QStringList states;
    for (const QCheckBox* box : window->findChildren<QCheckBox*>())
        states << box->objectName() + QLatin1Char('=') + QString::number(box->isChecked());
    for (const QRadioButton* button : window->findChildren<QRadioButton*>())
        states << button->objectName() + QLatin1Char('=') + QString::number(button->isChecked());
    for (const QComboBox* box : window->findChildren<QComboBox*>())
        states << box->objectName() + QLatin1Char('=') + QString::number(box->currentIndex());
    return states;
}

// Lists the bridge but cannot open it, as hidraw does without the udev rule.
class UnopenableBridgeBackend : public HidBackend {
public:
    // The flag alone separates the two failures under test: with true the open fails for lack of
    // permission, with false for some other reason.
    explicit UnopenableBridgeBackend(bool denied) : denied(denied) {}
    // The same single interface is reported on each call, so the bridge looks present although it
    // never opens.
    std::optional<std::vector<HidInterfaceInfo>> enumerate() override {
        return std::vector<HidInterfaceInfo>{{"/dev/hidraw7", {BridgeSimulator::hardwareId()}}};
    }
    std::unique_ptr<HidDevice> open(const std::string&) override { return nullptr; }
    // The text and the permission flag both come from denied, so they always describe the same
    // failure.
    std::string lastErrorText() override { return denied ? "Permission denied" : "No such device"; }
    bool lastOpenDeniedPermission() override { return denied; }

private:
    const bool denied;
};

}  // namespace

// Qt Test runs the private slots in order of declaration and calls a matching _data slot first to
// fill the table that QFETCH reads. There is no init or cleanup slot: each fixture is a local
// object, so it is also torn down when a failed check returns early.
class ControllerTest : public QObject {
    Q_OBJECT

private slots:
    void startsDisconnectedWithoutBridge();
    void loadsBeforeTheFirstLayout();
    void pluggingInConnectsAndReadsTheSelectedChip();
    void secondDeviceIsReadAndTagsLaterLines();
    void configAnswerGoesToTheImageOfItsAddress_data();
    void configAnswerGoesToTheImageOfItsAddress();
    void answersThatMustNotReachAnImage_data();
    void answersThatMustNotReachAnImage();
    void tabChangeReadsOnlyOnConfigurationPages();
    void connectionNoticesAreWorkedOffInOrder();
    void enterDfuSendsTheCommandAndTellsTheUser();
    void userGuideOpensTheLocalPage();
    void aboutBoxGivesVersionLicenceAndWhereItsTextIs();
    void permissionProblemIsExplainedOncePerSpell_data();
    void permissionProblemIsExplainedOncePerSpell();
};

void ControllerTest::startsDisconnectedWithoutBridge() {
    SimulatedBoard board({.plugged = false});
    ConfigurationGui& window = *board.window;
    QVERIFY(waitUntil([&] { return !board.logLines().isEmpty(); }));
    // The log line alone does not show that the notice has been taken off the queue, so the queue
    // must be empty too before the window's state is compared.
    QVERIFY(waitUntil([&] { return window.connQueue.pending().empty(); }));

    QCOMPARE(window.connectionLabel->text(), QStringLiteral("Disconnected"));
    // Pending style work is applied here, so that the palette read next holds the colour the label
    // really shows.
    window.connectionLabel->ensurePolished();
    QCOMPARE(window.connectionLabel->palette().color(QPalette::WindowText), QColor(QStringLiteral("red")));
    QVERIFY(!window.mainTabControl->isEnabled());
    QVERIFY(!window.deviceSelectorCombo->isEnabled());
    QVERIFY(!window.saveMenuItem->isEnabled());
    QVERIFY(!window.loadConfigMenuItem->isEnabled());
    QVERIFY(!window.enterDFUModeToolStripMenuItem->isEnabled());
    // Comparing the whole list also proves that the line was not repeated.
    QCOMPARE(board.logLines(), QStringList{DISCONNECTED_LINE});

    // The time prefix is on the 12-hour clock: 01 to 12, never 00 or 13..23.
    static const QRegularExpression shape(
        QStringLiteral("^\\[(0[1-9]|1[0-2]):[0-5]\\d:[0-5]\\d\\] \\[ADDR 2\\] High-side"));
    // logLines() matches text without a time, so the prefix has to be checked on the raw contents
    // of the text box.
    const QString raw = window.logTextBox->toPlainText();
    QVERIFY2(shape.match(raw).hasMatch(), qPrintable(raw));
    QCOMPARE(window.curSelectedDevice.load(), uint8_t{0x02});
}

// The connection watcher's first sleep starts at load; a load that waited
// for the layout of every page would add that time to every start.
void ControllerTest::loadsBeforeTheFirstLayout() {
    // Notes at the window's first resize whether commManager exists by then. The optional keeps
    // the first answer, so a later resize cannot turn an early false into true.
    struct FirstResize : QObject {
        const ConfigurationGui* window = nullptr;
        std::optional<bool> loaded;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Resize && !loaded) loaded = window->commManager != nullptr;
            // Returning false passes the event on. Returning true would swallow the resize and
            // change the layout being observed.
            return false;
        }
    } watch;
    SimulatedBoard board({.beforeShow = [&](ConfigurationGui& window) {
        // A failed QVERIFY returns only from this lambda. The filter is then never installed, so
        // the has_value() check after construction fails as well and ends the test.
        QVERIFY(window.commManager == nullptr);
        watch.window = &window;
        window.installEventFilter(&watch);
    }});
    // An empty optional means that no resize was seen. It must be ruled out before the value is
    // dereferenced.
    QVERIFY(watch.loaded.has_value());
    QVERIFY(*watch.loaded);
    QCOMPARE(board.window->connectionLabel->text(), QStringLiteral("Connected"));
    board.window->removeEventFilter(&watch);
}

void ControllerTest::pluggingInConnectsAndReadsTheSelectedChip() {
    SimulatedBoard board({.plugged = false});
    ConfigurationGui& window = *board.window;
    QVERIFY(waitUntil([&] { return board.logLines() == QStringList{DISCONNECTED_LINE}; }));

    // Both chips get a different value in the same register, 0x5A and 0x33, so an answer stored in
    // the wrong image would show.
    board.simulator->setChipRegister(0x02, 0x21, 0x5A);   // KRV610H38_DEV_CONFIG1
    board.simulator->setChipRegister(0x05, 0x21, 0x33);
    // Registers are set and the record is cleared while the bridge is still unplugged, so every
    // command found afterwards belongs to the new connection.
    board.clearCommands();
    board.simulator->plug();

    // The value in the image is the last link of the chain: the plug is noticed, the connection
    // opened, the read sent and its answer dispatched. Waiting for it lets the checks below run
    // without waits of their own.
    QVERIFY(waitUntil([&] { return window.vardenConfig1->getConfig1() == 0x5A; }));
    QCOMPARE(window.connectionLabel->text(), QStringLiteral("Connected"));
    window.connectionLabel->ensurePolished();
    QCOMPARE(window.connectionLabel->palette().color(QPalette::WindowText), QColor(QStringLiteral("green")));
    QVERIFY(window.mainTabControl->isEnabled());
    QVERIFY(window.deviceSelectorCombo->isEnabled());
    QVERIFY(window.saveMenuItem->isEnabled());
    QVERIFY(window.enterDFUModeToolStripMenuItem->isEnabled());
    QCOMPARE(board.logLines(), (QStringList{DISCONNECTED_LINE, CONNECTED_LINE}));

    const std::vector<ReceivedCommand> reads = withOpCode(board.commands(), HSS_CMD_READ_CONFIG);
    QCOMPARE(reads.size(), size_t{1});
    // This frame differs from the one expected for the second device only in its last byte, the
    // chip address: 0x02 here, 0x05 there.
    QCOMPARE(commandBytes(reads[0]), (std::vector<uint8_t>{0x3F, 0xEF, 0xBE, 0xFE, 0xCA, 0x03, 0x02}));
    // Chip 0x05 holds 0x33 in this register, so an image still at 0 shows that connecting reads
    // the selected chip only.
    QCOMPARE(window.vardenConfig2->getConfig1(), uint8_t{0});
}

void ControllerTest::secondDeviceIsReadAndTagsLaterLines() {
    SimulatedBoard board;
    ConfigurationGui& window = *board.window;
    board.simulator->setChipRegister(0x05, 0x22, 0x44);   // KRV610H38_DEV_CONFIG2
    board.clearCommands();

    // Entry 1 of the selector stands for address 0x05, entry 0 for 0x02.
    board.selectDevice(1);

    QCOMPARE(window.curSelectedDevice.load(), uint8_t{0x05});
    // Addresses are compared, not contents: the current configuration must be the second image
    // itself, since a copy with equal registers would miss later updates.
    QCOMPARE(&window.getCurrentVardenConfig(), window.vardenConfig2.get());
    const std::vector<ReceivedCommand> reads = withOpCode(board.commands(), HSS_CMD_READ_CONFIG);
    QCOMPARE(reads.size(), size_t{1});
    QCOMPARE(commandBytes(reads[0]), (std::vector<uint8_t>{0x3F, 0xEF, 0xBE, 0xFE, 0xCA, 0x03, 0x05}));
    // The command was on record as soon as the selection changed, but its answer comes back later,
    // so this check has to wait.
    QVERIFY(waitUntil([&] { return window.vardenConfig2->getConfig2() == 0x44; }));

    board.simulator->unplug();
    // The two lines are the connect line from start-up and the disconnect line caused by
    // unplugging.
    QVERIFY(waitUntil([&] { return board.logLines().size() == 2; }));
    // The tag follows the selector at the time of logging: the same connection was announced under
    // address 2 and ends under address 5.
    QCOMPARE(board.logLines().last(), QStringLiteral("[ADDR 5] High-side switch device disconnected."));
}

void ControllerTest::configAnswerGoesToTheImageOfItsAddress_data() {
    QTest::addColumn<int>("address");
    QTest::newRow("selected chip 0x02") << 0x02;
    QTest::newRow("unselected chip 0x05") << 0x05;
}

void ControllerTest::configAnswerGoesToTheImageOfItsAddress() {
    QFETCH(int, address);
    // Without a bridge nothing else writes the images while the answer is dispatched.
    SimulatedBoard board({.plugged = false});
    ConfigurationGui& window = *board.window;
    // The start-up notice must be in the log before the snapshots are taken, so that it cannot
    // change the window between the two control lists.
    QVERIFY(waitUntil([&] { return !board.logLines().isEmpty(); }));

    sHSSReceiveTransaction trans = answer(HSS_CONFIG_ID, static_cast<uint8_t>(address), true, 0xA5);
    VardenConfiguration expected(static_cast<uint8_t>(address));
    // The expected image decodes the same payload with the same method, skipping the first two
    // bytes. The test therefore proves where an answer goes, not how its bytes are decoded.
    expected.updateFromBuffer(trans.recData.data() + 2);
    const VardenRegisters before1 = window.vardenConfig1->snapshot();
    const VardenRegisters before2 = window.vardenConfig2->snapshot();
    const QStringList shownBefore = controlStates(&window);

    // The handler is called directly on the window thread, and the image is up to date when it
    // returns, so no wait follows.
    window.bufferReceiveEventHandler(trans);

    const bool selected = address == 0x02;
    // For 0x02 the first image must equal the decoded answer and the second its earlier snapshot.
    // For 0x05 the roles are swapped.
    QCOMPARE(window.vardenConfig1->snapshot(), selected ? expected.snapshot() : before1);
    QCOMPARE(window.vardenConfig2->snapshot(), selected ? before2 : expected.snapshot());
    // Controls are compared only for the unselected chip. An answer for the selected one is
    // allowed to change what they show.
    if (!selected) QCOMPARE(controlStates(&window), shownBefore);
}

// Each row breaks just one condition and keeps the others valid, so a failure names the check that
// let the answer through.
void ControllerTest::answersThatMustNotReachAnImage_data() {
    QTest::addColumn<int>("reportId");
    QTest::addColumn<int>("address");
    QTest::addColumn<bool>("complete");
    QTest::newRow("configuration never ready") << int{HSS_CONFIG_ID} << 0x02 << false;
    QTest::newRow("faults never ready") << int{HSS_FAULT_ID} << 0x02 << false;
    // Address 0x03 is neither 0x02 nor 0x05, so even a complete answer has no image to go to.
    QTest::newRow("faults of an unknown address") << int{HSS_FAULT_ID} << 0x03 << true;
    QTest::newRow("unknown report") << 0x3A << 0x02 << true;
}

void ControllerTest::answersThatMustNotReachAnImage() {
    QFETCH(int, reportId);
    QFETCH(int, address);
    QFETCH(bool, complete);
    SimulatedBoard board({.plugged = false});
    ConfigurationGui& window = *board.window;
    QVERIFY(waitUntil([&] { return !board.logLines().isEmpty(); }));
    // Both images are kept, so an answer that lands in the wrong chip's image is caught as well.
    const VardenRegisters before1 = window.vardenConfig1->snapshot();
    const VardenRegisters before2 = window.vardenConfig2->snapshot();

    // The payload is all 0xFF, so that a block applied by mistake stands out in the registers.
    sHSSReceiveTransaction trans =
        answer(static_cast<uint8_t>(reportId), static_cast<uint8_t>(address), complete, 0xFF);
    window.bufferReceiveEventHandler(trans);

    QCOMPARE(window.vardenConfig1->snapshot(), before1);
    QCOMPARE(window.vardenConfig2->snapshot(), before2);
}

void ControllerTest::tabChangeReadsOnlyOnConfigurationPages() {
    SimulatedBoard board;
    ConfigurationGui& window = *board.window;
    struct Step { int tab; size_t reads; };
    // Ends on the two configuration pages, each entered from another page.
    const Step steps[] = {{1, 0}, {2, 1}, {3, 0}, {4, 0}, {0, 1}};
    // QTabWidget signals a change only when the index really changes, so no two neighbouring steps
    // may name the same tab.
    for (const Step& step : steps) {
        // Clearing at each step makes the counts per step: tab 2 expects 1 read and tab 3 after it
        // expects 0, not a running total of 1.
        board.clearCommands();
        window.mainTabControl->setCurrentIndex(step.tab);
        // The handler sends on the window thread, so the board has it by now.
        const std::vector<ReceivedCommand> reads = withOpCode(board.commands(), HSS_CMD_READ_CONFIG);
        QVERIFY2(reads.size() == step.reads, qPrintable(QStringLiteral("tab %1").arg(step.tab)));
        if (step.reads == 1) QCOMPARE(reads[0].address, uint8_t{0x02});
    }
}

void ControllerTest::connectionNoticesAreWorkedOffInOrder() {
    // At one notice per cycle, four notices pushed together take about 4 x 150 ms = 600 ms, so a
    // lost or merged one has time to show.
    SimulatedBoard board({.connectionPeriod = std::chrono::milliseconds(150)});
    ConfigurationGui& window = *board.window;
    QCOMPARE(board.logLines(), QStringList{CONNECTED_LINE});

    // Two plug/unplug pairs faster than one cycle: each takes a cycle of its own.
    for (uint8_t entry : {1, 0, 1, 0}) window.connQueue.push(entry);
    // Five lines are the connect line from start-up plus one for each of the four notices.
    QVERIFY(waitUntil([&] { return board.logLines().size() == 5; }));

    // mid(1) drops the start-up line. Order matters here: the same four lines in another sequence
    // would fail.
    QCOMPARE(board.logLines().mid(1),
             (QStringList{CONNECTED_LINE, DISCONNECTED_LINE, CONNECTED_LINE, DISCONNECTED_LINE}));
    QVERIFY(window.connQueue.pending().empty());
}

void ControllerTest::enterDfuSendsTheCommandAndTellsTheUser() {
    SimulatedBoard board;
    ConfigurationGui& window = *board.window;
    board.clearCommands();

    // trigger() runs the menu handler before it returns, so the command and the message can be
    // compared straight away.
    window.enterDFUModeToolStripMenuItem->trigger();

    const std::vector<ReceivedCommand> dfu = withOpCode(board.commands(), HSS_CMD_ENTER_DFU);
    QCOMPARE(dfu.size(), size_t{1});
    // After the leading bytes shared with the read frames come 0x08, the selected chip's address
    // 0x02 and one closing 0x00.
    QCOMPARE(commandBytes(dfu[0]), (std::vector<uint8_t>{0x3F, 0xEF, 0xBE, 0xFE, 0xCA, 0x08, 0x02, 0x00}));
    QCOMPARE(board.dialogs->messages.size(), size_t{1});
    const ScriptedDialogs::Message& message = board.dialogs->messages[0];
    QCOMPARE(message.text, QStringLiteral(
        "Device Firmware Update (DFU) entry command sent. Use fwloader.exe to update firmware."));
    QCOMPARE(message.caption, QStringLiteral("DFU Entry Command Sent"));
    QVERIFY(message.icon == DialogProvider::Icon::Information);
    // The bridge has left the bus for its loader; the watcher notices.
    QVERIFY(waitUntil([&] { return window.connectionLabel->text() == QStringLiteral("Disconnected"); }));
}

void ControllerTest::userGuideOpensTheLocalPage() {
    SimulatedBoard board({.plugged = false});
    ConfigurationGui& window = *board.window;

    // Despite its name, this menu item opens the user guide. The about box belongs to
    // aboutToolStripMenuItem.
    window.aboutSoftwareToolStripMenuItem->trigger();

    QCOMPARE(board.dialogs->openedUrls.size(), size_t{1});
    const QUrl url = board.dialogs->openedUrls[0];
    QVERIFY(url.isLocalFile());
    const QFileInfo guide(url.toLocalFile());
    // The page must exist on disk. A well-formed address alone would pass the check before this
    // one.
    QVERIFY2(guide.isFile(), qPrintable(guide.filePath()));
    QCOMPARE(guide.fileName(), QStringLiteral("users-guide.html"));
    QVERIFY(board.dialogs->messages.empty());

    // No program to show it: the user learns so, and where the page is.
    board.dialogs->urlHandlerAvailable = false;
    window.aboutSoftwareToolStripMenuItem->trigger();
    // The first attempt left the list empty, so the one message comes from the second attempt.
    QCOMPARE(board.dialogs->messages.size(), size_t{1});
    QVERIFY(board.dialogs->messages[0].icon == DialogProvider::Icon::Error);
    QVERIFY(board.dialogs->messages[0].text.contains(guide.absoluteFilePath()));
}

void ControllerTest::aboutBoxGivesVersionLicenceAndWhereItsTextIs() {
    SimulatedBoard board({.plugged = false});
    board.window->aboutToolStripMenuItem->trigger();

    QCOMPARE(board.dialogs->messages.size(), size_t{1});
    const ScriptedDialogs::Message& about = board.dialogs->messages[0];
    QCOMPARE(about.caption, QStringLiteral("About KRV610H38 Configurator"));
    QVERIFY(about.icon == DialogProvider::Icon::Information);
    // The line break is part of the expected start, so a longer version that merely begins with
    // KRV_VERSION does not pass.
    QVERIFY2(about.text.startsWith(QStringLiteral("KRV610H38 Configurator " KRV_VERSION "\n")), qPrintable(about.text));
    QVERIFY(about.text.contains(QStringLiteral("either version 3 of the License, or (at your option) any later version")));
    // qVersion() reports the Qt library loaded at run time, which may differ from the headers used
    // for the build.
    QVERIFY(about.text.contains(QStringLiteral("Qt ") + QString::fromLatin1(qVersion())));
    // A build that was never installed finds the licence in its source tree.
    const QString licence =
        QDir::toNativeSeparators(QFileInfo(QStringLiteral(KRV_SOURCE_DIR "/LICENSE")).absoluteFilePath());
    // The path must stand alone on the last line, written with the platform's own separators.
    QVERIFY2(about.text.endsWith(QLatin1Char('\n') + licence), qPrintable(about.text));
    QVERIFY(QFile(QStringLiteral(KRV_SOURCE_DIR "/LICENSE")).open(QIODevice::ReadOnly));
}

void ControllerTest::permissionProblemIsExplainedOncePerSpell_data() {
    QTest::addColumn<bool>("denied");
    QTest::addColumn<int>("hints");
    QTest::newRow("permission denied") << true << 1;
    QTest::newRow("other failure") << false << 0;
}

void ControllerTest::permissionProblemIsExplainedOncePerSpell() {
    QFETCH(bool, denied);
    QFETCH(int, hints);
    // Scripted dialogs record messages instead of showing them, so no modal box can stop the test.
    auto dialogs = std::make_shared<ScriptedDialogs>();
    ConfigurationGuiOptions options;
    options.backend = std::make_shared<UnopenableBridgeBackend>(denied);
    options.dialogs = dialogs;
    options.connectionPeriod = std::chrono::milliseconds(20);
    options.verbose = false;
    ConfigurationGui window(options);
    window.show();

    // The line is counted in the raw text instead of comparing the whole log, because one row adds
    // a hint between the lines.
    const auto disconnectedLines = [&] {
        return window.logTextBox->toPlainText().count(QStringLiteral("High-side switch device disconnected."));
    };
    QVERIFY(waitUntil([&] { return disconnectedLines() == 1; }));
    // The backend never opens the bridge, so this notice ends in a second disconnected line
    // without a connection in between.
    window.connQueue.push(1);   // another attempt in the same disconnected spell
    QVERIFY(waitUntil([&] { return disconnectedLines() == 2; }));

    // The log is read only after the second attempt. A hint given at each attempt would be found
    // twice here and fail the expected 1.
    const QString log = window.logTextBox->toPlainText();
    // The hint is the system's own: udev on Linux, another program holding the bridge on Windows.
    QCOMPARE(log.count(QString::fromUtf8(BRIDGE_PERMISSION_HINT.data(), qsizetype(BRIDGE_PERMISSION_HINT.size()))),
             hints);
#ifndef _WIN32
    if (hints > 0) {
        QVERIFY(log.contains(QStringLiteral("70-krv610h38.rules")));
        QVERIFY(log.contains(QStringLiteral("udevadm control --reload-rules && udevadm trigger")));
    }
#endif
    window.close();
}

// The macro supplies main(). The moc file is included below it because the Q_OBJECT class is
// declared in a .cpp file.
QTEST_MAIN(ControllerTest)
#include "ControllerTest.moc"
