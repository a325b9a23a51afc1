// The configurator's one window: a view of one board (board/BoardController,
// which owns the link, the images, the fault records and the worker threads).
// Its handlers keep the design's names and call into the board; what the
// board announces is handed over to the window thread by one adapter. The
// window's own side lives in app/, each page's handlers and refresh in a file
// of its own under ui/.
#pragma once

#include <QMainWindow>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include "app/DialogProvider.h"
#include "board/BoardController.h"
#include "link/BridgeChoice.h"
#include "link/HSSCommunicationManager.h"
#include "model/HSSFault.h"
#include "model/LineWriter.h"
#include "model/RotatingLogFile.h"
#include "model/SenseHistory.h"
#include "model/VardenConfiguration.h"

class LinkTrace;
class QAction;
class QCategoryAxis;
class QChart;
class QChartView;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSplineSeries;
class QStatusBar;
class QTabWidget;
class QValueAxis;
class QWidget;
class DeviceNotifier;
class HidBackend;

namespace krv610h38configurator {

class BridgeSelectDialog;
class CheckedListBox;
class ClickableLabel;
class PictureBox;
class RegisterMapWindow;
class TrafficWindow;
class SenseTraceItem;

// How the window is wired to the world. The program's entry fills it for the
// real bridge or the simulated board; tests fill it with short periods.
struct ConfigurationGuiOptions {
    std::shared_ptr<HidBackend> backend;
    std::shared_ptr<DeviceNotifier> notifier;           // may be null: no hot-plug notices
    std::shared_ptr<DialogProvider> dialogs;            // null: real Qt dialogs
    std::chrono::milliseconds connectionPeriod{200};
    std::chrono::milliseconds sensePeriod{300};
    std::chrono::milliseconds faultPeriod{500};
    bool simulatedBoard = false;                        // adds "Simulated board" to the status strip
    bool verbose = true;                                // link diagnostics on standard output
    std::shared_ptr<LinkTrace> trace;                   // null: the link's traffic is not recorded
    QString imagesDirectory = QStringLiteral("images"); // indicator pictures, relative to the working directory
    QString settingsFile = {};                          // remembered choices; empty: QSettings under the program's names
};

// Hand-over signatures: a refresh called off the window thread wraps itself
// in one of these, runs on the window thread and is waited for.
using UpdateConnnectionCallback = std::function<void()>;
using UpdateConfigCallback = std::function<void(bool updateDevice)>;
using UpdateFaultCallback = std::function<void(VardenConfiguration curConfig)>;
using UpdateSenseCallback = std::function<void(sHSSReceiveTransaction cmd)>;

class ConfigurationGui : public QMainWindow {
    Q_OBJECT
    friend class WindowBoardListener;

public:
    explicit ConfigurationGui(ConfigurationGuiOptions options, QWidget* parent = nullptr);
    ~ConfigurationGui() override;

    // ---- Controller (app/ConfigurationGui.cpp) ----
    void SelectElementForm_Load();
    void ConfigurationGui_FormClosing();
    // The board's dispatcher, for answers handed in directly.
    void bufferReceiveEventHandler(sHSSReceiveTransaction& trans) { board->bufferReceiveEventHandler(trans); }
    // The connection display as the board's link stands (window thread).
    void showConnection(bool connected);
    // Appends "[hh:mm:ss] [ADDR n] message" to the log page; {0}, {1}, ... take args.
    void logMessageToWindow(const QString& format, const QStringList& args = {});
    // A file the program writes lost lines or could not be written: the text
    // goes on the Log page and the status strip shows that something did.
    // Any thread, while the window exists; does not wait.
    void reportOutputProblem(const QString& problem);
    // For an output that may outlive the window (the trace): a listener,
    // callable from any thread at any time, that reports the problem in this
    // window while it still exists and drops it once it is gone.
    LineWriter::ProblemListener outputProblemListener();
    VardenConfiguration& getCurrentVardenConfig() { return board->getCurrentVardenConfig(); }
    void updateMainGUIFromSelection();
    void deviceSelectorCombo_SelectedIndexChanged();
    void mainTabControl_SelectedIndexChanged();
    void exitToolStripMenuItem1_Click();
    void enterDFUModeToolStripMenuItem_Click();
    void aboutSoftwareToolStripMenuItem_Click();
    void aboutToolStripMenuItem_Click();
    void toolStripStatusLabel3_Click();

    // Runs work on the window thread and waits for it. Returns false, without
    // running it, once the window is shutting down (or when it can no longer
    // be served); on the window thread it runs work at once.
    bool runOnWindowThread(const std::function<void()>& work);

    // ---- Layout (ui/ConfigurationGuiLayout.cpp) ----
    void InitializeComponent();

    // ---- Channel and LED switching (ui/SwitchingView.cpp) ----
    // Item-check notifications arrive before the item changes: newChecked is the new state.
    void checkedListBox1_ItemCheck(int index, bool newChecked);
    void updateEnable(uint8_t addr, int index, bool newChecked);
    void toggleAllChannelsBox_CheckedChanged();
    void ledToggleBoxGroup_ItemCheck(int index, bool newChecked);
    void toggleAllLEDChannelsBox_CheckedChanged();
    // Enables the sixteen locked settings controls and "Load Configuration"
    // exactly when no channel is on in enable, the selected chip's switch state.
    void applyChannelLock(uint8_t enable);

    // ---- Device settings (ui/SettingsView.cpp) ----
    void updateGuiFromConfig(bool updateDevice);
    // The one handler of every settings control (connected by walking the
    // setting-field table): read-modify-write of the control's register field
    // in the selected image, then one register write.
    void settingControlChanged(std::string_view controlName);

    // ---- Fault monitoring (ui/FaultView.cpp) ----
    // Applies curConfig's fault block to the records and shows it; off the
    // window thread, the selected chip's image as it is once there.
    void updateFaultGuiFromConfig(VardenConfiguration curConfig);
    // Paints the selected chip's summary and the indicators of the sources that changed.
    void showFaults(const VardenRegisters& block, const std::vector<FaultChange>& changes);
    void handleFaultClick(const HSSFault& fault);
    // The one handler of the thirty-five indicators (connected by walking the fault sources).
    void faultIndicatorClicked(std::string_view indicatorName);
    void performFaultRead(uint8_t address) { board->performFaultRead(address); }
    void faultBox1_Click_1();
    void resetStatButton_Click();
    void clearAllStatsButton_Click();
    void faultUpdateStatus_SelectedIndexChanged();
    void manualUpdateButton_Click();

    // ---- Sensing and chart (ui/SenseView.cpp) ----
    void updateCurrentSenseGUI(sHSSReceiveTransaction cmd);
    void senseChannelBox_ItemCheck(int index, bool newChecked);
    void senseChannelAll_CheckedChanged();
    void senseSourceSelBox_SelectedIndexChanged();
    // Puts the samples held on the chart: the spline series while they can
    // show them, the trace item beyond that.
    void showSenseHistory();

    // ---- Pollers (board/BoardController) ----
    // Every answer waits for the window thread to show it; while this many
    // reads are still waiting, a poller skips its cycle instead of piling up
    // receive threads behind a window thread that cannot keep up.
    static constexpr int MAX_READS_IN_FLIGHT = BoardController::MAX_READS_IN_FLIGHT;

    // ---- Sense data out (ui/SenseExport.cpp) ----
    // File > "Export Sense Data...": every sample held as CSV, shown channels only.
    void exportSenseDataMenuItem_Click();
    // File > "Save Chart Image...": the chart as PNG at twice its size on screen.
    void saveChartImageMenuItem_Click();

    // ---- Register console (ui/ConsoleView.cpp) ----
    void sendCommandButton_Click();
    void commandBox_KeyDown(QKeyEvent* event);
    void handleRawReadResponse(sHSSReceiveTransaction trans);

    // ---- Tool windows: register map and bridge choice (ui/ToolWindows.cpp) ----
    void registerMapMenuItem_Click();
    void selectBridgeMenuItem_Click();
    void bridgeTrafficMenuItem_Click();
    // The traffic window opened or closed: the link records into its trace
    // only meanwhile (always, when the program was started with a trace file).
    void watchTraffic(bool shown);
    // A configuration answer for chip is in its image: the register map shows
    // it, when open. Any thread; does not wait.
    void configurationAnswered(uint8_t chip);
    // An operation changed chip's image: the register map, when open, shows
    // it. Any thread; does not wait.
    void imageEdited(uint8_t chip);
    // Remembers the bridge and, when another one is in use, switches to it.
    void chooseBridge(const BridgeInfo& bridge);
    // The status strip names the bridge in use while several are attached.
    void showBridgeInUse();

    // ---- Configuration files (ui/ConfigFileActions.cpp) ----
    void saveMenuItem_Click();
    void loadConfigMenuItem_Click();
    // Writes every register of one image to its chip; false when the link refused a write.
    bool rawWriteFromConfig(const VardenConfiguration& conf);

    // ---- State ----
    static constexpr uint8_t UNIT_1_ADDR = BoardController::UNIT_1_ADDR;
    static constexpr uint8_t UNIT_2_ADDR = BoardController::UNIT_2_ADDR;

    ConfigurationGuiOptions options;
    std::shared_ptr<DialogProvider> dialogs;
    // The board this window shows; made with the window, opened at load.
    const std::unique_ptr<BoardController> board;
    bool dontRunEvents = false;                 // window thread only
    // The design's names for the board's state, as views of it.
    std::atomic<uint8_t>& curSelectedDevice;
    ConnectionQueue& connQueue;
    std::atomic<bool>& manualUpdateEnabled;
    std::atomic<bool>& isCurrentSenseEnabled;
    std::atomic<uint32_t>& senseGeneration;
    std::atomic<int>& dispatchedAnswers;
    std::unique_ptr<HSSCommunicationManager>& commManager;
    std::unique_ptr<VardenConfiguration>& vardenConfig1;
    std::unique_ptr<VardenConfiguration>& vardenConfig2;
    // Set as the window closes: hand-overs still waiting give up.
    std::atomic<bool> isShuttingDown{false};
    void stopSensePolling() { board->stopSensePolling(); }

    // A copy of the fault record with that field name ("porFault"), as it is now.
    HSSFault faultRecord(std::string_view field) const { return board->faultRecord(field); }
    int curFaultIndex = 0;                      // the record the details panel shows
    // The indicator of each fault source (FAULT_SOURCES order), looked up by
    // name on first use: a search of the whole window per indicator at
    // every poll was most of what an idle window cost.
    std::array<PictureBox*, 35> faultIndicators{};
    PictureBox* faultIndicator(int sourceIndex);

    // ---- Controller additions (app/ConfigurationGui.cpp) ----
    // Every log line also goes here, handed to logWriter's thread so that a
    // stalled disk never holds up the window; null when the user has no
    // folder for it (RotatingLogFile::defaultDirectory()). Only its names
    // are read on the window thread.
    std::unique_ptr<RotatingLogFile> logFile;
    std::unique_ptr<LineWriter> logWriter;   // declared after logFile: goes first

    // Decoded on a thread of its own from construction on; taken at load.
    std::future<std::pair<QImage, QImage>> indicatorPictures;
    QPixmap redButton;
    QPixmap greenButton;
    uint8_t curDataFormat = 0;
    QString curSenseUnit = QStringLiteral("A");
    const QString magicFileWord;

    // ---- Tool windows (ui/ToolWindows.cpp) ----
    QAction* registerMapMenuItem = nullptr;
    QAction* selectBridgeMenuItem = nullptr;
    QLabel* bridgeSerialLabel = nullptr;         // hidden unless several bridges are attached
    QPointer<RegisterMapWindow> registerMapWindow;
    QPointer<BridgeSelectDialog> bridgeSelectDialog;
    QAction* bridgeTrafficMenuItem = nullptr;
    QPointer<TrafficWindow> trafficWindow;
    std::shared_ptr<LinkTrace> trafficTrace;     // the window's, made at its first opening
    // The Log page keeps this many of the newest lines; the log file keeps them all.
    static constexpr int LOG_PAGE_LINES = 50000;

    // ---- Controls (created by InitializeComponent; objectName = member name) ----
    QMenuBar* menuStrip1 = nullptr;
    QMenu* fileToolStripMenuItem = nullptr;
    QAction* saveMenuItem = nullptr;
    QAction* loadConfigMenuItem = nullptr;
    QAction* exportSenseDataMenuItem = nullptr;   // both enabled while the chart holds points
    QAction* saveChartImageMenuItem = nullptr;
    QAction* exitToolStripMenuItem1 = nullptr;
    QMenu* toolsToolStripMenuItem = nullptr;
    QAction* enterDFUModeToolStripMenuItem = nullptr;
    QMenu* helpToolStripMenuItem = nullptr;
    QAction* aboutSoftwareToolStripMenuItem = nullptr;
    QAction* aboutToolStripMenuItem = nullptr;    // version and licence

    QStatusBar* statusStrip1 = nullptr;
    QLabel* toolStripStatusLabel1 = nullptr;
    QLabel* connectionLabel = nullptr;
    QLabel* inputVoltageLabel = nullptr;
    ClickableLabel* inputVoltageValueLabel = nullptr;
    QLabel* simulatedBoardLabel = nullptr;      // only with the simulated board
    QLabel* outputProblemLabel = nullptr;       // hidden until a file the program writes has a problem

    QLabel* label1 = nullptr;
    QComboBox* deviceSelectorCombo = nullptr;
    QTabWidget* mainTabControl = nullptr;
    QWidget* tabPage1 = nullptr;
    QWidget* tabPage5 = nullptr;
    QWidget* tabPage2 = nullptr;
    QWidget* tabPage3 = nullptr;
    QWidget* tabPage4 = nullptr;

    // "Command Center"
    QChartView* senseChart = nullptr;
    QChart* chart = nullptr;
    std::array<QSplineSeries*, 4> senseSeries{};
    QCategoryAxis* chartAxisX = nullptr;
    QValueAxis* chartAxisY = nullptr;
    // Every sample the chart holds, with its time; the series and the trace
    // item draw from it, the export writes it.
    SenseHistory senseHistory;
    SenseTraceItem* senseTrace = nullptr;   // owned by the chart
    QGroupBox* groupBox1 = nullptr;
    QGroupBox* groupBox2 = nullptr;
    QGroupBox* groupBox3 = nullptr;
    QLabel* label5 = nullptr;
    QCheckBox* toggleAllChannelsBox = nullptr;
    CheckedListBox* chanEnableBoxGroup = nullptr;
    QLabel* label4 = nullptr;
    QCheckBox* toggleAllLEDChannelsBox = nullptr;
    CheckedListBox* ledToggleBoxGroup = nullptr;
    QLabel* label2 = nullptr;
    QComboBox* senseSourceSelBox = nullptr;
    QLabel* label3 = nullptr;
    QLineEdit* maxSamplesBox = nullptr;
    QLabel* label6 = nullptr;
    QCheckBox* senseChannelAll = nullptr;
    CheckedListBox* senseChannelBox = nullptr;
    QLabel *label7 = nullptr, *label9 = nullptr, *label11 = nullptr, *label13 = nullptr;
    QLabel *channelOneFaultLabel = nullptr, *channelTwoFaultLabel = nullptr,
           *channelThreeFaultLabel = nullptr, *channelFourFaultLabel = nullptr;
    PictureBox *faultBox1 = nullptr, *faultBox2 = nullptr, *faultBox3 = nullptr, *faultBox4 = nullptr;
    QLabel *channelOneLabel = nullptr, *channelTwoLabel = nullptr, *channelThreeLabel = nullptr,
           *channelFourLabel = nullptr;

    // "Fault View"
    QGroupBox* groupBox8 = nullptr;
    QGroupBox* groupBox10 = nullptr;
    QGroupBox* groupBox9 = nullptr;
    PictureBox *porFaultBox = nullptr, *thermalFaultBox = nullptr, *spiFaultBox = nullptr,
               *wdtFaultBox = nullptr, *vddUVFaultBox = nullptr, *uvWarnBox = nullptr,
               *uvFaultBox = nullptr, *shtsFaultBoxCh1 = nullptr, *shtsFaultBoxCh2 = nullptr,
               *shtsFaultBoxCh3 = nullptr, *shtsFaultBoxCh4 = nullptr, *wbOffFaultCh1 = nullptr,
               *wbOffFaultCh2 = nullptr, *wbOffFaultCh3 = nullptr, *wbOffFaultCh4 = nullptr,
               *wbOnFaultCh1 = nullptr, *wbOnFaultCh2 = nullptr, *wbOnFaultCh3 = nullptr,
               *wbOnFaultCh4 = nullptr, *ilimFaultBoxCh1 = nullptr, *ilimFaultBoxCh2 = nullptr,
               *ilimFaultBoxCh3 = nullptr, *ilimFaultBoxCh4 = nullptr, *tsdFaultBoxCh1 = nullptr,
               *tsdFaultBoxCh2 = nullptr, *tsdFaultBoxCh3 = nullptr, *tsdFaultBoxCh4 = nullptr,
               *tWarnBoxCh1 = nullptr, *tWarnBoxCh2 = nullptr, *tWarnBoxCh3 = nullptr,
               *tWarnBoxCh4 = nullptr, *rvsrBoxCh1 = nullptr, *rvsrBoxCh2 = nullptr,
               *rvsrBoxCh3 = nullptr, *rvsrBoxCh4 = nullptr;
    QLabel* faultNameLabel = nullptr;
    QLabel* label66 = nullptr;
    QLabel* faultDescriptionLabel = nullptr;
    QLabel* label71 = nullptr;
    QLabel* currentFaultLabelStatus = nullptr;
    QLabel* label65 = nullptr;
    QLabel* numberFaultLabel = nullptr;
    QLabel* label67 = nullptr;
    QLabel* dateFaultLabel = nullptr;
    QPushButton* resetStatButton = nullptr;
    QLabel* label46 = nullptr;
    QComboBox* faultUpdateStatus = nullptr;
    QPushButton* manualUpdateButton = nullptr;
    QPushButton* clearAllStatsButton = nullptr;

    // "Device Settings"
    QGroupBox *groupBox4 = nullptr, *groupBox5 = nullptr, *groupBox6 = nullptr, *groupBox7 = nullptr;
    QLabel *label14 = nullptr, *label15 = nullptr, *label16 = nullptr, *label17 = nullptr,
           *label18 = nullptr, *label19 = nullptr, *label20 = nullptr, *label21 = nullptr,
           *label22 = nullptr, *label23 = nullptr, *label24 = nullptr, *label25 = nullptr,
           *label26 = nullptr, *label27 = nullptr, *label28 = nullptr, *label29 = nullptr,
           *label30 = nullptr, *label31 = nullptr, *label32 = nullptr, *label33 = nullptr,
           *label34 = nullptr, *label35 = nullptr, *label36 = nullptr, *label37 = nullptr,
           *label38 = nullptr, *label39 = nullptr, *label40 = nullptr, *label41 = nullptr,
           *label42 = nullptr, *label43 = nullptr, *label44 = nullptr, *label45 = nullptr;
    QComboBox *chan12CurrentLimitBox = nullptr, *chan12DurationBox = nullptr,
              *chan34CurrentLimitBox = nullptr, *chan34DurationBox = nullptr,
              *inrushLimitBox = nullptr, *ilimBehaviorBox = nullptr, *wbOnThreshBox = nullptr,
              *wbOffCurrrentBox = nullptr, *wdTimeoutDurationBox = nullptr, *wbBlankBox = nullptr;
    QCheckBox *keepStateBox1 = nullptr, *keepStateBox2 = nullptr, *keepStateBox3 = nullptr,
              *keepStateBox4 = nullptr, *separateIlimBox = nullptr, *parallel12CheckBox = nullptr,
              *parallel34CheckBox = nullptr, *rcbCheckBox = nullptr, *fsKeepBox = nullptr,
              *latchDisableBox = nullptr, *adcEnableBox = nullptr, *rc1Box = nullptr,
              *rc2Box = nullptr, *rc3Box = nullptr, *rc4Box = nullptr, *uvloMaskBox = nullptr,
              *wbOnMaskBox = nullptr, *wbOffMaskBox = nullptr, *vsShortMaskBox = nullptr,
              *rcbMaskBox = nullptr, *ilimMaskBox = nullptr, *wdErrorMaskBox = nullptr,
              *spiMaskBox = nullptr, *wbOffCh1 = nullptr, *wbOffCh2 = nullptr, *wbOffCh3 = nullptr,
              *wbOffCh4 = nullptr, *wbOnCh1 = nullptr, *wbOnCh2 = nullptr, *wbOnCh3 = nullptr,
              *wbOnCh4 = nullptr, *shtVsCh1 = nullptr, *shtVsCh2 = nullptr, *shtVsCh3 = nullptr,
              *shtVsCh4 = nullptr, *curDisBox1 = nullptr, *curDisBox2 = nullptr,
              *curDisBox3 = nullptr, *curDisBox4 = nullptr, *tsnsDisBox1 = nullptr,
              *tsnsDisBox2 = nullptr, *tsnsDisBox3 = nullptr, *tsnsDisBox4 = nullptr,
              *voutDisBox1 = nullptr, *voutDisBox2 = nullptr, *voutDisBox3 = nullptr,
              *voutDisBox4 = nullptr, *adcInVoltageEnableBox = nullptr, *adcCurEnableBox = nullptr,
              *adcOutVoltageEnableBox = nullptr, *adcTempEanableBox = nullptr,
              *wdEnableBox = nullptr;
    QRadioButton *latchRadioButton = nullptr, *less800mABox = nullptr, *retryRadioButton = nullptr,
                 *greater800mABox = nullptr;

    // "Console Writer"
    QLabel *label8 = nullptr, *label10 = nullptr, *label12 = nullptr;
    QPlainTextEdit* commandLogBox = nullptr;
    QLineEdit* commandBox = nullptr;
    QPushButton* sendCommandButton = nullptr;

    // "Log"
    QPlainTextEdit* logTextBox = nullptr;

    // The window loads as it is first shown, before its layout is worked
    // out and painted, so the connection watcher's first sleep runs beside that.
    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The load handler, the first time the window is shown and never again.
    void loadOnce();
    void wireEvents();                    // ui/ConfigurationGuiLayout.cpp, after every control exists
    void buildToolWindowEntries();        // ui/ToolWindows.cpp: menu items, status label, remembered bridge

    bool loaded = false;
    bool closed = false;
    std::mutex shutdownMutex;
    std::condition_variable shutdownSignal;
    // Hands what the board announces over to the window thread.
    std::shared_ptr<BoardListener> boardListener;

    // A log line from the board: on the Log page and in the log file.
    void showLogLine(const std::string& line);
    // chip's image as it is now, into the register map when open, by show; posted.
    void showInRegisterMap(uint8_t chip, void (RegisterMapWindow::*show)(uint8_t, const VardenRegisters&));
    // A Log page line, and the log file's too unless toLogFile is false.
    void logToWindow(const QString& format, const QStringList& args, bool toLogFile);
    // reportOutputProblem's work, on the window thread. A problem of the log
    // file itself is not sent to the log file again.
    void showOutputProblem(const QString& problem, bool toLogFile);
    LineWriter::ProblemListener problemListener(bool toLogFile);
    QStringList outputProblems;   // the newest few, in the label's tooltip
};

}  // namespace krv610h38configurator
