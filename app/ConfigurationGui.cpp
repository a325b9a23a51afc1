// The window's own side: start-up and shutdown of its board, the adapter that
// hands the board's announcements to the window thread, the connection
// display, the refresh of a chip's configuration, the operator log and the
// menu commands that belong to no page. The pages live in ui/.
#include "app/ConfigurationGui.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPainter>
#include <QPlainTextEdit>
#include <QShowEvent>
#include <QTabWidget>
#include <QThread>
#include <QTime>
#include <QUrl>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "app/DataFiles.h"
#include "app/IndicatorPictures.h"
#include "config/ConfigurationFile.h"
#include "model/FaultCatalogue.h"
#include "model/TextFormat.h"
#include "ui/PictureBox.h"
#include "ui/QtDialogProvider.h"
#include "ui/TrafficWindow.h"

namespace krv610h38configurator {

namespace {

const QString DFU_MESSAGE =
    QStringLiteral("Device Firmware Update (DFU) entry command sent. Use fwloader.exe to update firmware.");
const QString DFU_CAPTION = QStringLiteral("DFU Entry Command Sent");
const QString GUIDE_FILE_NAME = QStringLiteral("users-guide.html");

// The log file's lines are written out as the window goes; a disk that takes
// nothing for this long gives up the rest rather than hold the exit.
constexpr std::chrono::seconds LOG_CLOSE_STALL{2};
// Problems the output label's tooltip lists, newest last.
constexpr int SHOWN_OUTPUT_PROBLEMS = 10;

// One hand-over of work to the window thread. The waiting worker and the
// posted call agree under shutdownMutex: once the call has started, the
// worker waits for it to finish (the work refers to the worker's stack);
// once the worker has given up, the call does nothing.
struct HandOver {
    bool started = false;
    bool finished = false;
    bool abandoned = false;
};

// Where the user's guide may be: wherever the program's other files are, or
// in the source tree of a build that was never installed.
QStringList userGuideCandidates() {
    QStringList candidates =
        dataFileCandidates(QCoreApplication::applicationDirPath(), QStringLiteral("docs/") + GUIDE_FILE_NAME);
#ifdef KRV_SOURCE_DIR
    candidates << QStringLiteral(KRV_SOURCE_DIR) + QStringLiteral("/docs/") + GUIDE_FILE_NAME;
#endif
    return candidates;
}

// Where the licence texts may be: beside the program in the Windows folder,
// with the package's documents, or in the source tree.
QStringList licenceCandidates() {
    const QString program = QCoreApplication::applicationDirPath();
    QStringList candidates = dataFileCandidates(program, QStringLiteral("LICENSE.txt"));
    candidates << QDir::cleanPath(program + QStringLiteral("/../share/doc/krv610h38-configurator/copyright"));
#ifdef KRV_SOURCE_DIR
    candidates << QStringLiteral(KRV_SOURCE_DIR) + QStringLiteral("/LICENSE");
#endif
    return candidates;
}

// Selects an item and makes sure its change handler runs, as a fresh
// selector's first selection does, even when the item is already current.
template <typename Handler>
void selectFirstItem(QComboBox* box, Handler handler) {
    if (box->currentIndex() == 0)
        handler();
    else
        box->setCurrentIndex(0);
}

// Families made for the screen's text, looked at first; any other installed
// family comes after them.
constexpr std::array<const char*, 7> TEXT_FAMILIES{"Segoe UI",    "Tahoma",          "Microsoft Sans Serif", "Arial",
                                                   "DejaVu Sans", "Liberation Sans", "Noto Sans"};

// A line edit centres its text by the bounds the font measures for that
// text, not by the font's line: where those bounds are much taller than the
// line, the text is placed outside the field and the field shows nothing.
bool textStandsInItsLine(const QFont& font) {
    const QFontMetrics metrics(font);
    return metrics.boundingRect(QStringLiteral("Ag0123456789")).height() * 2 <= metrics.height() * 3;
}

// A Windows without its dialog font (a Wine prefix with only the host's
// fonts) falls back to the first family installed, which can be a maths
// font whose glyphs Windows measures several lines tall: "Max Samples:" and
// every text typed into a field would stay blank. The whole program, tool
// windows and message boxes too, then takes a text family of the same size.
void useFontWhoseTextFitsItsLine() {
    const QFont system = QApplication::font();
    if (textStandsInItsLine(system)) return;
    QStringList families;
    for (const char* family : TEXT_FAMILIES) families << QString::fromLatin1(family);
    families << QFontDatabase::families(QFontDatabase::Latin);
    for (const QString& family : families) {
        if (!QFontDatabase::hasFamily(family) || QFontDatabase::isFixedPitch(family)) continue;
        QFont candidate = system;
        candidate.setFamily(family);
        // A name the platform answers with another family is that family's fallback.
        if (QFontInfo(candidate).family() != family || !textStandsInItsLine(candidate)) continue;
        QApplication::setFont(candidate);
        return;
    }
}

BoardControllerOptions boardOptions(const ConfigurationGuiOptions& options) {
    BoardControllerOptions board;
    board.backend = options.backend;
    board.notifier = options.notifier;
    board.connectionPeriod = options.connectionPeriod;
    board.sensePeriod = options.sensePeriod;
    board.faultPeriod = options.faultPeriod;
    board.verbose = options.verbose;
    board.trace = options.trace;
    return board;
}

}  // namespace

// The one place where the board's announcements cross to the window thread.
// Each waits until the window has shown it (the board's reads in flight are
// how a poller sees a window that cannot keep up), and gives up once the
// window closes.
class WindowBoardListener final : public BoardListener {
public:
    explicit WindowBoardListener(ConfigurationGui& window) : window(window) {}

    void connectionChanged(bool connected, const std::vector<std::string>& lines) override {
        window.runOnWindowThread([&] {
            window.showConnection(connected);
            for (const std::string& line : lines) window.showLogLine(line);
            if (connected) window.noteBridgeConnected();
        });
    }
    void configurationRead(uint8_t chip, const VardenRegisters& /*registers*/) override {
        window.configurationAnswered(chip);
        if (chip == window.board->selectedChip()) window.updateGuiFromConfig(true);
    }
    // The view that made the change shows it already; the register map follows.
    void imageChanged(uint8_t chip) override { window.imageEdited(chip); }
    void faultsRead(uint8_t chip, const std::vector<FaultChange>& changes) override {
        // The map shows the fault block as its status registers.
        window.imageEdited(chip);
        // The summary shows the selected chip's image as it is once on the window thread.
        window.runOnWindowThread(
            [&] { window.showFaults(window.board->getCurrentVardenConfig().snapshot(), changes); });
    }
    void senseSampled(const SenseSample& sample) override {
        window.showSenseSample(sample);
        window.senseReadingsAnswered(sample);
    }
    void registerAnswered(uint8_t /*chip*/, std::optional<uint8_t> value) override { window.showRegisterValue(value); }
    void logged(const std::vector<std::string>& lines) override {
        window.runOnWindowThread([&] {
            for (const std::string& line : lines) window.showLogLine(line);
        });
    }
    void commandWritten(WriteOrigin origin, const std::string& command, bool sent) override {
        window.runOnWindowThread([&] { window.showWrite(origin, command, sent); });
    }

private:
    ConfigurationGui& window;
};

ConfigurationGui::ConfigurationGui(ConfigurationGuiOptions options, QWidget* parent)
    // The frame is a virtual base, made first: from the options as they came.
    : WindowFrame(std::make_unique<BoardController>(boardOptions(options)),
                  options.dialogs ? options.dialogs : std::make_shared<QtDialogProvider>()),
      QMainWindow(parent),
      BoardController::DesignFields(board->designFields()),
      options(std::move(options)),
      magicFileWord(QString::fromUtf8(MAGIC_FILE_WORD.data(), static_cast<qsizetype>(MAGIC_FILE_WORD.size()))) {
    // Settled first, so that every control is measured in it. Measuring
    // fonts once the log writer and the picture loader had started left the
    // process hanging at its exit under Wine.
    useFontWhoseTextFitsItsLine();
    boardListener = std::make_shared<WindowBoardListener>(*this);
    board->addListener(boardListener);
    // The connection display, the retry and their log lines in one step of
    // the window thread, as the design's connection refresh is.
    board->setConnectionStepRunner([this](const std::function<void()>& step) { return runOnWindowThread(step); });
    if (const std::filesystem::path directory = RotatingLogFile::defaultDirectory(); !directory.empty()) {
        logFile = std::make_unique<RotatingLogFile>(directory);
        logWriter = std::make_unique<LineWriter>(rotatingLogTarget(*logFile), "Log file");
        logWriter->setProblemListener(problemListener(false));
        // Runs follow one another in one file; this is where one begins.
        writeLogFileLine(std::string("=== KRV610H38 Configurator ") + KRV_VERSION + " started (process " +
                         std::to_string(QCoreApplication::applicationPid()) + ") ===");
    }
    // Reading the pictures runs beside the building of the window and is
    // collected at load; with their sized copies it takes a millisecond or two.
    indicatorPictures = std::async(std::launch::async, [directory = this->options.imagesDirectory] {
        return std::make_pair(loadIndicatorPicture(directory, QStringLiteral("redBut.png"), Qt::red),
                              loadIndicatorPicture(directory, QStringLiteral("greenBut.png"), Qt::green));
    });
    InitializeComponent();
    if (!logFile) {
        const std::string_view why = RotatingLogFile::NO_DIRECTORY;
        showOutputProblem(QStringLiteral("No log file is kept: %1.")
                              .arg(QString::fromUtf8(why.data(), static_cast<qsizetype>(why.size()))),
                          false);
    }
}

ConfigurationGui::~ConfigurationGui() {
    // Before the link goes: a traffic window hidden later, as the base class
    // tears its children down, would detach its trace from a link that is gone.
    delete trafficWindow.data();
    // A window destroyed without being closed still ends its board's threads in order.
    ConfigurationGui_FormClosing();
    board->removeListener(boardListener);
    // Every line logged reaches the file; a problem met now has no window to go to.
    if (logWriter) {
        logWriter->setProblemListener({});
        logWriter->close(LOG_CLOSE_STALL);
    }
}

void ConfigurationGui::setVisible(bool visible) {
    if (visible) loadOnce();
    QMainWindow::setVisible(visible);
}

void ConfigurationGui::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Before the window reaches the screen, so that it never shows larger than it.
    // The offscreen platform's screen is a fixed stand-in that nothing is
    // shown on; its windows keep the design's sizes.
    if (!fittedToScreen && screen() != nullptr && QGuiApplication::platformName() != QStringLiteral("offscreen"))
        fitToScreen(screen()->availableGeometry());
    fittedToScreen = true;
    // Shown as part of a parent, which does not go through setVisible.
    loadOnce();
}

void ConfigurationGui::loadOnce() {
    if (loaded) return;
    loaded = true;
    SelectElementForm_Load();
}

void ConfigurationGui::closeEvent(QCloseEvent* event) {
    ConfigurationGui_FormClosing();
    QMainWindow::closeEvent(event);
}

bool ConfigurationGui::eventFilter(QObject* watched, QEvent* event) {
    if (watched == commandBox && commandBox != nullptr && event->type() == QEvent::KeyPress) {
        auto* keyEvent = static_cast<QKeyEvent*>(event);
        // The console handler accepts the keys it acts on; the rest go on to the text box.
        keyEvent->ignore();
        commandBox_KeyDown(keyEvent);
        if (keyEvent->isAccepted()) return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void ConfigurationGui::SelectElementForm_Load() {
    // A window closed before it was first shown has already shut down, and
    // the destructor's shutdown would then skip the threads started here.
    if (closed) return;
    board->open();

    {
        const std::pair<QImage, QImage> pictures = indicatorPictures.get();
        redButton = QPixmap::fromImage(pictures.first);
        greenButton = QPixmap::fromImage(pictures.second);
    }
    // Every indicator starts green; the boxes were built before the pictures came.
    for (PictureBox* box : findChildren<PictureBox*>()) box->setImage(greenButton, QStringLiteral("green"));

    selectFirstItem(deviceSelectorCombo, [this] { deviceSelectorCombo_SelectedIndexChanged(); });

    dontRunEvents = true;
    selectFirstItem(senseSourceSelBox, [this] { senseSourceSelBox_SelectedIndexChanged(); });
    selectFirstItem(faultUpdateStatus, [this] { faultUpdateStatus_SelectedIndexChanged(); });
    dontRunEvents = false;

    board->startWorkers();
}

void ConfigurationGui::ConfigurationGui_FormClosing() {
    if (closed) return;
    closed = true;
    // While the log still takes the line: the file gets every row sampled.
    stopSenseRecording(QStringLiteral("stopped as the window closed"));

    {
        // Set under the hand-over lock, so no board thread can miss it
        // between its check and its wait.
        std::lock_guard lock(shutdownMutex);
        isShuttingDown = true;
    }
    shutdownSignal.notify_all();

    // Hand-overs still waiting give up now, so the board's threads end and
    // are joined without the window thread serving them.
    board->shutdown();
}

bool ConfigurationGui::runOnWindowThread(const std::function<void()>& work) {
    if (QThread::currentThread() == thread()) {
        work();
        return true;
    }

    auto state = std::make_shared<HandOver>();
    {
        std::lock_guard lock(shutdownMutex);
        if (isShuttingDown) return false;
    }
    const std::function<void()>* job = &work;
    const bool posted = QMetaObject::invokeMethod(
        this,
        [this, state, job] {
            {
                std::lock_guard lock(shutdownMutex);
                if (state->abandoned) return;
                state->started = true;
            }
            (*job)();
            {
                std::lock_guard lock(shutdownMutex);
                state->finished = true;
            }
            shutdownSignal.notify_all();
        },
        Qt::QueuedConnection);
    if (!posted) return false;

    std::unique_lock lock(shutdownMutex);
    shutdownSignal.wait(lock, [&] { return state->finished || (isShuttingDown && !state->started); });
    if (state->finished) return true;
    state->abandoned = true;
    return false;
}

void ConfigurationGui::showConnection(bool connected) {
    connectionLabel->setText(connected ? QStringLiteral("Connected") : QStringLiteral("Disconnected"));
    connectionLabel->setStyleSheet(connected ? QStringLiteral("color: green;") : QStringLiteral("color: red;"));
    mainTabControl->setEnabled(connected);
    deviceSelectorCombo->setEnabled(connected);
    saveMenuItem->setEnabled(connected);
    loadConfigMenuItem->setEnabled(connected);
    enterDFUModeToolStripMenuItem->setEnabled(connected);
    showBridgeInUse();
    // Switches sensing off through the sensing page's own handler when it was on.
    if (!connected) senseChannelAll->setChecked(false);
}

void ConfigurationGui::logMessageToWindow(const QString& format, const QStringList& args) {
    std::vector<std::string> values;
    values.reserve(static_cast<size_t>(args.size()));
    for (const QString& arg : args) values.push_back(arg.toStdString());
    board->logMessage(format.toStdString(), values);
}

void ConfigurationGui::showLogLine(const std::string& line) {
    // The page drops its oldest lines beyond LOG_PAGE_LINES; the file keeps them.
    logTextBox->appendPlainText(QString::fromStdString(line));
    if (logWriter) logWriter->write(logFileLine(std::chrono::system_clock::now(), line));
}

void ConfigurationGui::writeLogFileLine(const std::string& line) {
    if (logWriter) logWriter->write(logFileLine(std::chrono::system_clock::now(), line));
}

void ConfigurationGui::showWrite(WriteOrigin origin, const std::string& command, bool sent) {
    const std::string from(writeOriginName(origin));
    const std::string refused = sent ? "" : " (the link refused it)";
    if (origin == WriteOrigin::RegisterMap) {
        logMessageToWindow(QStringLiteral("Register Map wrote {0}{1}"),
                           {QString::fromStdString(command), QString::fromStdString(refused)});
        return;
    }
    writeLogFileLine("write from " + from + ": " + command + refused);
}

void ConfigurationGui::noteBridgeConnected() {
    const std::optional<BridgeInfo> bridge = board->connectedBridge();
    if (!bridge) return;
    writeLogFileLine("bridge: serial " + (bridge->serialNumber.empty() ? std::string("unknown") : bridge->serialNumber) +
                     ", " + bridge->path);
}

void ConfigurationGui::logToWindow(const QString& format, const QStringList& args, bool toLogFile) {
    std::vector<std::string> values;
    values.reserve(static_cast<size_t>(args.size()));
    for (const QString& arg : args) values.push_back(arg.toStdString());
    const std::string message = formatPlaceholders(format.toStdString(), values);
    // One reading of the clock for the page's local time and the file's stamp.
    const auto now = std::chrono::system_clock::now();
    const QTime local =
        QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count())
            .time();
    const std::string line = logLine(local.hour(), local.minute(), local.second(), board->selectedChip(), message);
    logTextBox->appendPlainText(QString::fromStdString(line));
    if (toLogFile && logWriter) logWriter->write(logFileLine(now, line));
}

void ConfigurationGui::reportOutputProblem(const QString& problem) {
    showOutputProblem(problem, true);
}

void ConfigurationGui::showOutputProblem(const QString& problem, bool toLogFile) {
    if (QThread::currentThread() != thread()) {
        // Not waited for: the caller may be a writer thread the window waits on as it closes.
        QMetaObject::invokeMethod(
            this, [this, problem, toLogFile] { showOutputProblem(problem, toLogFile); }, Qt::QueuedConnection);
        return;
    }
    // Taken as it is, not as a format: a file name may hold "{0}".
    logToWindow(QStringLiteral("{0}"), {problem}, toLogFile);
    outputProblems << problem;
    while (outputProblems.size() > SHOWN_OUTPUT_PROBLEMS) outputProblems.removeFirst();
    outputProblemLabel->setToolTip(outputProblems.join(QLatin1Char('\n')));
    outputProblemLabel->show();
}

LineWriter::ProblemListener ConfigurationGui::outputProblemListener() {
    return problemListener(true);
}

LineWriter::ProblemListener ConfigurationGui::problemListener(bool toLogFile) {
    QPointer<ConfigurationGui> window(this);
    return [window, toLogFile](const std::string& problem) {
        // Told on a writer's thread, which must not wait for the window. The
        // application carries it to the window thread, the only one that
        // reads the pointer: there the window is destroyed, too.
        QCoreApplication* application = QCoreApplication::instance();
        if (application == nullptr) return;
        QMetaObject::invokeMethod(
            application,
            [window, toLogFile, text = QString::fromStdString(problem)] {
                if (window) window->showOutputProblem(text, toLogFile);
            },
            Qt::QueuedConnection);
    };
}

void ConfigurationGui::updateGuiFromConfig(bool updateDevice) {
    if (QThread::currentThread() != thread()) {
        const UpdateConfigCallback refresh = [this](bool update) { updateGuiFromConfig(update); };
        runOnWindowThread([&] { refresh(updateDevice); });
        return;
    }

    const bool savedGuard = dontRunEvents;
    dontRunEvents = updateDevice;
    const VardenRegisters image = getCurrentVardenConfig().snapshot();
    showSwitchState(image);
    showSettings(image);
    // From the same snapshot as the lists, so the lock matches what they show.
    applyChannelLock(image.enable);
    dontRunEvents = savedGuard;
}

void ConfigurationGui::updateMainGUIFromSelection() {
    if (!board->isOpen()) return;
    board->requestConfiguration(getCurrentVardenConfig().getDeviceAddress());
}

void ConfigurationGui::deviceSelectorCombo_SelectedIndexChanged() {
    // A recording names one chip in its metadata.
    stopSenseRecording(QStringLiteral("stopped by the change of chip"));
    board->selectChip(deviceSelectorCombo->currentIndex() == 0 ? UNIT_1_ADDR : UNIT_2_ADDR);
    updateMainGUIFromSelection();
}

void ConfigurationGui::mainTabControl_SelectedIndexChanged() {
    // "Command Center" and "Device Settings" show the configuration; the other pages don't.
    const int tab = mainTabControl->currentIndex();
    if (tab == 0 || tab == 2) updateMainGUIFromSelection();
}

void ConfigurationGui::exitToolStripMenuItem1_Click() {
    close();
}

void ConfigurationGui::enterDFUModeToolStripMenuItem_Click() {
    board->enterDfu();
    dialogs->showMessage(this, DFU_MESSAGE, DFU_CAPTION, DialogProvider::Icon::Information);
}

void ConfigurationGui::aboutSoftwareToolStripMenuItem_Click() {
    const QString caption = QStringLiteral("User's Guide");
    const QStringList candidates = userGuideCandidates();
    QString guide;
    for (const QString& candidate : candidates) {
        if (QFileInfo(candidate).isFile()) {
            guide = QFileInfo(candidate).absoluteFilePath();
            break;
        }
    }
    if (guide.isEmpty()) {
        dialogs->showMessage(this,
                             QStringLiteral("The user's guide could not be found. It was looked for at:\n") +
                                 candidates.join(QLatin1Char('\n')),
                             caption, DialogProvider::Icon::Error);
        return;
    }
    if (!dialogs->openUrl(QUrl::fromLocalFile(guide))) {
        dialogs->showMessage(this,
                             QStringLiteral("No program could be started to show the user's guide. "
                                            "Open it in a web browser yourself:\n") +
                                 guide,
                             caption, DialogProvider::Icon::Error);
    }
}

void ConfigurationGui::aboutToolStripMenuItem_Click() {
    QString licenceText;
    for (const QString& candidate : licenceCandidates()) {
        if (QFileInfo(candidate).isFile()) {
            licenceText = QStringLiteral("\n\nThe licence texts, this program's and those of the parts it "
                                         "carries, are in:\n") +
                          QDir::toNativeSeparators(QFileInfo(candidate).absoluteFilePath());
            break;
        }
    }
    const QString text =
        QStringLiteral("KRV610H38 Configurator %1\n\n"
                       "Configures the two KRV610H38 high-side switches of the evaluation board through its "
                       "USB HID bridge.\n\n"
                       "Copyright 2026 KRV Team\n\n"
                       "This program is free software: you can redistribute it and/or modify it under the "
                       "terms of the GNU General Public License as published by the Free Software Foundation, "
                       "either version 3 of the License, or (at your option) any later version. It comes with "
                       "ABSOLUTELY NO WARRANTY.\n\n"
                       "It uses Qt %2 (qt.io), under the GNU General Public License version 3.")
            .arg(QStringLiteral(KRV_VERSION), QString::fromLatin1(qVersion())) +
        licenceText;
    dialogs->showMessage(this, text, QStringLiteral("About KRV610H38 Configurator"),
                         DialogProvider::Icon::Information);
}

void ConfigurationGui::toolStripStatusLabel3_Click() {}

}  // namespace krv610h38configurator
