/*
 * Runs the real configuration window in the test process against simulated bridges. The
 * constructor wires simulators, backend, notifier and scripted dialogs into the window's options,
 * then shows it. After that a test acts on the window, and what reached the board is read back
 * from the first simulator's list of received commands. Waiting goes through one polling helper
 * that keeps the Qt event loop turning, because answers arrive on receive threads and are shown on
 * the window thread. An answer counts as shown once no receive thread is left running.
 */
#include "support/GuiTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>

#include <string>
#include <utility>

#include "link/CommandSet.h"
#include "model/RegisterMap.h"
#include "ui/CheckedListBox.h"

namespace krvtest {

// The prepared name serves one dialog only: the exchange leaves a null string behind, so a second
// dialog without a new name gets what Qt's own file dialog returns on cancel.
QString ScriptedDialogs::askSaveFileName(QWidget*, const QString& filter) {
    ++fileDialogsShown;
    fileDialogFilters.push_back(filter);
    return std::exchange(nextSaveName, QString());
}

// Without a prepared filter the first of the list is taken: "Text (*.txt);;All (*)" gives "Text
// (*.txt)". Counting and recording happen in askSaveFileName, so the dialog is counted once.
DialogProvider::SaveChoice ScriptedDialogs::askSaveFile(QWidget* parent, const QString& filters) {
    QString filter = std::exchange(nextSaveFilter, QString());
    if (filter.isEmpty()) filter = filters.section(QStringLiteral(";;"), 0, 0);
    return {askSaveFileName(parent, filters), filter};
}

QString ScriptedDialogs::askOpenFileName(QWidget*, const QString& filter) {
    ++fileDialogsShown;
    // Runs before nextOpenName is taken, so the callback can still set or change the answer to
    // this very dialog.
    if (whileOpenDialogShown) whileOpenDialogShown();
    fileDialogFilters.push_back(filter);
    return std::exchange(nextOpenName, QString());
}

void ScriptedDialogs::showMessage(QWidget*, const QString& text, const QString& caption, Icon icon) {
    messages.push_back({text, caption, icon});
}

// The address is recorded even when the call reports that no handler is available.
bool ScriptedDialogs::openUrl(const QUrl& url) {
    openedUrls.push_back(url);
    return urlHandlerAvailable;
}

namespace {

// The indicator pictures: the source tree's when the test knows it, else the
// copy the build puts beside the program (the tests run in the build directory).
QString imagesDirectory() {
    const QString sourceDir = qEnvironmentVariable("KRV_TEST_SOURCE_DIR");
    if (!sourceDir.isEmpty() && QDir(sourceDir + QStringLiteral("/images")).exists())
        return sourceDir + QStringLiteral("/images");
    return QStringLiteral("images");
}

bool hasConfigRead(const std::vector<ReceivedCommand>& received) {
    for (const ReceivedCommand& command : received) {
        if (command.opCode == HSS_CMD_READ_CONFIG) return true;
    }
    return false;
}

}  // namespace

// The backend is built from the simulator, so the class must declare simulator before backend:
// members are initialised in order of declaration, not in the order written here.
SimulatedBoard::SimulatedBoard(BoardOptions boardOptions)
    : simulator(std::make_shared<BridgeSimulator>()),
      backend(std::make_shared<SimulatedHidBackend>(simulator)),
      dialogs(std::make_shared<ScriptedDialogs>()) {
    // Done before the window exists, so that it never sees the board plugged in.
    if (!boardOptions.plugged) simulator->unplug();

    krv610h38configurator::ConfigurationGuiOptions options;
    options.backend = backend;
    std::vector<std::shared_ptr<BridgeSimulator>> boards{simulator};
    std::vector<std::string> paths{SimulatedHidBackend::FIRST_BRIDGE_PATH};
    // Starts at 2 because the first bridge is already in both lists, which must stay in step index
    // by index. Bridge 2 gets serial number "SIM00002" and path "sim:bridge2".
    for (int n = 2; n <= boardOptions.bridges; ++n) {
        auto board = std::make_shared<BridgeSimulator>();
        board->setBoardSerialNumber(QStringLiteral("SIM%1").arg(n, 5, 10, QLatin1Char('0')).toStdString());
        paths.push_back("sim:bridge" + std::to_string(n));
        backend->addBridge(board, paths.back());
        otherBridges.push_back(board);
        boards.push_back(std::move(board));
    }
    options.notifier = std::make_shared<SimulatedDeviceNotifier>(std::move(boards), std::move(paths));
    // Never the settings of the user running the tests.
    settingsFile = boardOptions.settingsFile;
    if (settingsFile.isEmpty()) {
        // Held as a member because QTemporaryDir deletes its folder when destroyed, and the window
        // needs the settings file for its whole life.
        settingsDirectory = std::make_unique<QTemporaryDir>();
        settingsFile = settingsDirectory->filePath(QStringLiteral("settings.ini"));
    }
    options.settingsFile = settingsFile;
    options.dialogs = dialogs;
    options.connectionPeriod = boardOptions.connectionPeriod;
    options.sensePeriod = boardOptions.sensePeriod;
    options.faultPeriod = boardOptions.faultPeriod;
    options.simulatedBoard = true;
    options.verbose = boardOptions.verbose;
    options.trace = boardOptions.trace;
    options.imagesDirectory = imagesDirectory();

    window = std::make_unique<ConfigurationGui>(std::move(options));
    // The last chance to change the built window before it is shown.
    if (boardOptions.beforeShow) boardOptions.beforeShow(*window);
    window->show();

    if (boardOptions.plugged && boardOptions.waitForConnection) {
        // The connected display asks for the configuration in the same step on
        // the window thread, so once it shows and the board has the request,
        // no receive thread running means the answer has been shown.
        waitUntil([this] {
            // A read on any of the bridges will do, so the wait does not depend on which one the
            // window opened.
            bool configRead = hasConfigRead(simulator->receivedCommands());
            for (const std::shared_ptr<BridgeSimulator>& board : otherBridges)
                configRead = configRead || hasConfigRead(board->receivedCommands());
            // The label is tested first, so commManager is not touched until the window shows a
            // connection.
            return window->connectionLabel->text() == QStringLiteral("Connected") && configRead &&
                   window->commManager->activeReceiveThreads() == 0;
        });
    }
}

// The window is closed and destroyed here, while the simulators, dialogs and settings folder it
// was given still exist.
SimulatedBoard::~SimulatedBoard() {
    if (window) {
        close();
        window.reset();
    }
}

// Gives the log without its times, so tests can compare whole lines: "[12:34:56] Connected"
// becomes "Connected". Blank lines are dropped, and a line without a time stays as it is.
QStringList SimulatedBoard::logLines() const {
    static const QRegularExpression timePrefix(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] "));
    QStringList lines;
    const QStringList all = window->logTextBox->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString line : all) {
        line.remove(timePrefix);
        lines << line;
    }
    return lines;
}

std::vector<ReceivedCommand> SimulatedBoard::commands() const {
    return simulator->receivedCommands();
}

void SimulatedBoard::clearCommands() {
    simulator->clearReceivedCommands();
}

// The count is the total since the last clearCommands, not the number still to come.
bool SimulatedBoard::waitForCommands(size_t count, int timeoutMs) {
    return waitUntil([&] { return simulator->receivedCommands().size() >= count; }, timeoutMs);
}

void SimulatedBoard::settle() {
    if (window->commManager) waitUntil([this] { return window->commManager->activeReceiveThreads() == 0; });
    // Handles what is still queued for the window thread after the last receive thread has ended.
    QCoreApplication::processEvents();
}

void SimulatedBoard::selectDevice(int item) {
    // Setting the index that is already current emits no change signal in Qt, so no new read
    // follows from it.
    window->deviceSelectorCombo->setCurrentIndex(item);
    // The selector's handler started the read on the window thread just now;
    // no receive thread running then means its answer has been shown.
    settle();
}

// Registers not named in values are set to 0, so nothing from an earlier load remains. The wait
// compares the image with the registers of the device selected in the window, so chip should be
// that one. Returns false if they do not match in time.
bool SimulatedBoard::loadChip(uint8_t chip, const std::map<uint8_t, uint8_t>& values) {
    clearCommands();
    for (const RegisterInfo& info : REGISTER_MAP) {
        const auto it = values.find(info.address);
        simulator->setChipRegister(chip, info.address, it == values.end() ? 0 : it->second);
    }
    window->updateMainGUIFromSelection();
    const VardenRegisters wanted = simulator->chipRegisters(window->curSelectedDevice);
    const bool shown = waitUntil([&] {
        const VardenRegisters image = window->getCurrentVardenConfig().snapshot();
        for (const RegisterInfo& info : REGISTER_MAP)
            if (image.*info.field != wanted.*info.field) return false;
        return true;
    });
    // The image may have matched before the read was answered, for instance when the same values
    // are loaded twice, so receive threads still running are waited for too.
    settle();
    return shown;
}

void SimulatedBoard::close() {
    window->close();
}

// The condition is tested before any waiting, so one that already holds returns without running
// the event loop. It may be called many times and must bear that.
bool waitUntil(const std::function<bool()>& pred, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        // One last test, since the condition may have come true during the final wait.
        if (timer.elapsed() > timeoutMs) return pred();
        QTest::qWait(2);
    }
    return true;
}

// Asks the style where it draws the check box, since a click elsewhere on the row need not toggle
// it. The index must name an existing row, because the item is used unchecked.
void clickItem(CheckedListBox* list, int index) {
    QListWidgetItem* item = list->item(index);
    QStyleOptionViewItem option;
    option.initFrom(list->viewport());
    option.rect = list->visualItemRect(item);
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    option.checkState = item->checkState();
    option.text = item->text();
    option.features |= QStyleOptionViewItem::HasDisplay;
    const QRect indicator = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
    const QPoint target = indicator.isValid() && !indicator.isEmpty() ? indicator.center() : option.rect.center();
    // Sent to the viewport, because visualItemRect gives viewport coordinates.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, target);
}

std::vector<uint8_t> commandBytes(const ReceivedCommand& command) {
    // Built by appending: GCC 12 at -O2 misreads an insert after a braced
    // initialiser as an out-of-bounds copy.
    std::vector<uint8_t> bytes;
    // Five fixed lead bytes, the opcode and the address make 7; a payload of 2 bytes gives 9 in
    // all.
    bytes.reserve(7 + command.payload.size());
    for (uint8_t byte : {uint8_t{0x3F}, uint8_t{0xEF}, uint8_t{0xBE}, uint8_t{0xFE}, uint8_t{0xCA}, command.opCode,
                         command.address})
        bytes.push_back(byte);
    for (uint8_t byte : command.payload) bytes.push_back(byte);
    return bytes;
}

}  // namespace krvtest
