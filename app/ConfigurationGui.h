// The configurator's one window: a view of one board (board/BoardController,
// which owns the link, the images, the fault records and the worker threads).
// Each page is a class of its own under ui/, owning its controls and its
// handlers; the window is made of them, so the design's control and handler
// names all stay reachable from it. What the board announces is handed over
// to the window thread by one adapter.
#pragma once

#include <QMainWindow>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/LineWriter.h"
#include "platform/RotatingLogFile.h"
#include "model/SenseReadingRows.h"
#include "ui/CommandCenterPage.h"
#include "ui/ConsolePage.h"
#include "ui/DeviceSettingsPage.h"
#include "ui/FaultViewPage.h"
#include "ui/LogPage.h"

class LinkTrace;
class DeviceNotifier;
class HidBackend;

namespace krv610h38configurator {

class BridgeSelectDialog;
class RegisterMapWindow;
class TrafficWindow;

// How the window is wired to the world. The program's entry fills it for the
// real bridge or the simulated board; tests fill it with short periods.
struct ConfigurationGuiOptions {
    std::shared_ptr<HidBackend> backend;
    std::shared_ptr<DeviceNotifier> notifier;           // may be null: no hot-plug notices
    std::shared_ptr<DialogProvider> dialogs;            // null: real Qt dialogs
    std::chrono::milliseconds connectionPeriod{200};
    std::chrono::milliseconds sensePeriod{300};
    std::chrono::milliseconds faultPeriod = FAULT_POLL_PERIOD;
    bool simulatedBoard = false;                        // adds "Simulated board" to the status strip
    bool verbose = true;                                // link diagnostics on standard output
    std::shared_ptr<LinkTrace> trace;                   // null: the link's traffic is not recorded
    QString imagesDirectory = QStringLiteral("images"); // indicator pictures, relative to the working directory
    QString settingsFile = {};                          // remembered choices; empty: QSettings under the program's names
};

class ConfigurationGui : public QMainWindow,
                         public CommandCenterPage,
                         public FaultViewPage,
                         public DeviceSettingsPage,
                         public ConsolePage,
                         public LogPage,
                         // The design's names for the board's state, as views of it.
                         public BoardController::DesignFields {
    Q_OBJECT
    friend class WindowBoardListener;

public:
    explicit ConfigurationGui(ConfigurationGuiOptions options, QWidget* parent = nullptr);
    ~ConfigurationGui() override;

    // ---- The window's own handlers (app/ConfigurationGui.cpp) ----
    void SelectElementForm_Load();
    void ConfigurationGui_FormClosing();
    void InitializeComponent();
    // The board's dispatcher, for answers handed in directly.
    void bufferReceiveEventHandler(sHSSReceiveTransaction& trans) { board->bufferReceiveEventHandler(trans); }
    void showConnection(bool connected);    // as the board's link stands (window thread)
    void logMessageToWindow(const QString& format, const QStringList& args = {}) override;
    // A file the program writes lost lines or could not be written: the text
    // goes on the Log page and the status strip shows that something did.
    // Any thread, while the window exists; does not wait.
    void reportOutputProblem(const QString& problem);
    // For an output that may outlive the window (the trace): a listener,
    // callable from any thread at any time, that reports the problem in this
    // window while it still exists and drops it once it is gone.
    LineWriter::ProblemListener outputProblemListener();
    // The switching lists and the settings as the selected image says.
    void updateGuiFromConfig(bool updateDevice);
    void updateMainGUIFromSelection();
    void deviceSelectorCombo_SelectedIndexChanged();
    void mainTabControl_SelectedIndexChanged();
    void exitToolStripMenuItem1_Click();
    void enterDFUModeToolStripMenuItem_Click();
    void aboutSoftwareToolStripMenuItem_Click();
    void aboutToolStripMenuItem_Click();
    void toolStripStatusLabel3_Click();
    QWidget& windowWidget() override { return *this; }
    bool runOnWindowThread(const std::function<void()>& work) override;

    // ---- Tool windows (app/ToolWindows.cpp) ----
    void registerMapMenuItem_Click();
    void selectBridgeMenuItem_Click();
    void bridgeTrafficMenuItem_Click();
    // The traffic window opened or closed: the link records into its trace
    // only meanwhile (always, when the program was started with a trace file).
    void watchTraffic(bool shown);
    // A configuration answer for chip, or an edit of its image, is in the
    // image: the register map shows it, when open. Any thread; does not wait.
    void configurationAnswered(uint8_t chip);
    void imageEdited(uint8_t chip);
    // An answer of the sense stream: both chips' readings are kept, with the
    // source in force, and shown in the register map's sense rows when open.
    // Any thread; does not wait.
    void senseReadingsAnswered(const SenseSample& sample);
    // Remembers the bridge and, when another one is in use, switches to it.
    void chooseBridge(const BridgeInfo& bridge);
    void showBridgeInUse();   // names the bridge while several are attached

    // ---- Configuration files (app/ConfigFileActions.cpp) ----
    void saveMenuItem_Click();
    void loadConfigMenuItem_Click();
    // Writes every register of one image to its chip; false when the link refused a write.
    bool rawWriteFromConfig(const VardenConfiguration& conf);

    // ---- State ----
    static constexpr int MAX_READS_IN_FLIGHT = BoardController::MAX_READS_IN_FLIGHT;
    ConfigurationGuiOptions options;
    std::atomic<bool> isShuttingDown{false};    // set as the window closes: hand-overs give up
    // Every log line also goes here, handed to logWriter's thread so that a
    // stalled disk never holds up the window; null when the user has no
    // folder for it (RotatingLogFile::defaultDirectory()).
    std::unique_ptr<RotatingLogFile> logFile;
    std::unique_ptr<LineWriter> logWriter;   // declared after logFile: goes first
    // Decoded on a thread of its own from construction on; taken at load.
    std::future<std::pair<QImage, QImage>> indicatorPictures;
    const QString magicFileWord;
    QPointer<RegisterMapWindow> registerMapWindow;
    // The last readings of each chip (0x02, then 0x05), for a map opened
    // after sensing stopped. Window thread only.
    std::array<std::optional<ChipSenseReadings>, 2> lastSenseReadings;
    QPointer<BridgeSelectDialog> bridgeSelectDialog;
    QPointer<TrafficWindow> trafficWindow;
    std::shared_ptr<LinkTrace> trafficTrace;     // the window's, made at its first opening

    // The window loads as it is first shown, before its layout is worked
    // out and painted, so the connection watcher's first sleep runs beside that.
    void setVisible(bool visible) override;

    // The design's minimum size, where the screen has room for it.
    static constexpr int DESIGN_MIN_WIDTH = 839;
    static constexpr int DESIGN_MIN_HEIGHT = 597;
    // Keeps the window within `available` (a screen's free area, frame
    // included): on a screen smaller than the design's minimum the pages
    // scroll inside the window, and the menu and status strip stay in view.
    // The first showing does this for the window's own screen.
    void fitToScreen(const QRect& available);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loadOnce();                      // the load handler, at the first showing only
    bool fittedToScreen = false;
    void wireEvents();                    // after every control exists
    void buildToolWindowEntries();        // app/ToolWindows.cpp: menu items, status label, remembered bridge
    void showLogLine(const std::string& line);   // on the Log page and in the log file
    // A line for the log file alone, stamped like the page's lines there.
    void writeLogFileLine(const std::string& line);
    // A write to the chips, with who asked for it: in the log file; the
    // register map's writes, which the page has no line of its own for, on the page too.
    void showWrite(WriteOrigin origin, const std::string& command, bool sent);
    // Which bridge a connection is to, in the log file (the page's connect line stays as it is).
    void noteBridgeConnected();
    // chip's image as it is now, into the register map when open, by show; posted.
    void showInRegisterMap(uint8_t chip, void (RegisterMapWindow::*show)(uint8_t, const VardenRegisters&));
    // A Log page line, and the log file's too unless toLogFile is false.
    void logToWindow(const QString& format, const QStringList& args, bool toLogFile);
    // reportOutputProblem's work, on the window thread. A problem of the log
    // file itself is not sent to the log file again.
    void showOutputProblem(const QString& problem, bool toLogFile);
    LineWriter::ProblemListener problemListener(bool toLogFile);

    bool loaded = false;
    bool closed = false;
    std::mutex shutdownMutex;
    std::condition_variable shutdownSignal;
    std::shared_ptr<BoardListener> boardListener;   // hands the board's news to the window thread
    QStringList outputProblems;   // the newest few, in the label's tooltip
};

}  // namespace krv610h38configurator
