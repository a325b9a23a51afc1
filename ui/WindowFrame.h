// What the pages of the window share: the board they show, the frame around
// them (menus, status strip, chip selector, tabs), the indicator pictures and
// the guard that keeps a refresh from running the handlers it triggers. Each
// page derives from it virtually, so the window that derives from all of
// them has one of each; the window provides what only it can.
#pragma once

#include <QPixmap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

#include "board/BoardController.h"
#include "ui/DialogProvider.h"

class QAction;
class QComboBox;
class QLabel;
class QMainWindow;
class QMenu;
class QMenuBar;
class QStatusBar;
class QTabWidget;
class QWidget;

namespace krv610h38configurator {

class ClickableLabel;

// Hand-over signatures: a refresh called off the window thread wraps itself
// in one of these, runs on the window thread and is waited for.
using UpdateConnnectionCallback = std::function<void()>;
using UpdateConfigCallback = std::function<void(bool updateDevice)>;
using UpdateFaultCallback = std::function<void(VardenConfiguration curConfig)>;
using UpdateSenseCallback = std::function<void(sHSSReceiveTransaction cmd)>;

class WindowFrame {
public:
    static constexpr uint8_t UNIT_1_ADDR = BoardController::UNIT_1_ADDR;
    static constexpr uint8_t UNIT_2_ADDR = BoardController::UNIT_2_ADDR;

    WindowFrame(const WindowFrame&) = delete;
    WindowFrame& operator=(const WindowFrame&) = delete;

    // The board the window shows; made with the window, opened at load.
    const std::unique_ptr<BoardController> board;
    std::shared_ptr<DialogProvider> dialogs;
    bool dontRunEvents = false;                 // window thread only
    QPixmap redButton;                          // a fault, and none: decoded at load
    QPixmap greenButton;

    VardenConfiguration& getCurrentVardenConfig() { return board->getCurrentVardenConfig(); }
    void stopSensePolling() { board->stopSensePolling(); }
    void performFaultRead(uint8_t address) { board->performFaultRead(address); }
    // The chip the selector shows now (its answer may still be on its way).
    uint8_t chipOfSelector() const;

    // ---- Provided by the window ----
    virtual QWidget& windowWidget() = 0;
    // Runs work on the window thread and waits for it; false, without running
    // it, once the window is shutting down. On the window thread: at once.
    virtual bool runOnWindowThread(const std::function<void()>& work) = 0;
    // Appends "[hh:mm:ss] [ADDR n] message" to the log page; {0}, {1}, ... take args.
    virtual void logMessageToWindow(const QString& format, const QStringList& args = {}) = 0;

    // ---- Provided by the pages, for one another ----
    // Enables the settings that must not change under load, and "Load
    // Configuration", exactly when no channel is on in enable.
    virtual void applyChannelLock(uint8_t enable) = 0;
    // The per-channel fault summary on "Command Center".
    virtual void showChannelFaults(uint8_t channelFaultBits) = 0;

    // ---- The frame's controls (objectName = member name) ----
    QMenuBar* menuStrip1 = nullptr;
    QMenu* fileToolStripMenuItem = nullptr;
    QAction* saveMenuItem = nullptr;
    QAction* loadConfigMenuItem = nullptr;
    QAction* exportSenseDataMenuItem = nullptr;   // both enabled while the chart holds points
    QAction* recordSenseDataMenuItem = nullptr;   // "Stop Recording" while a recording runs
    QAction* saveChartImageMenuItem = nullptr;
    QAction* exitToolStripMenuItem1 = nullptr;
    QMenu* toolsToolStripMenuItem = nullptr;
    QAction* enterDFUModeToolStripMenuItem = nullptr;
    QAction* registerMapMenuItem = nullptr;
    QAction* selectBridgeMenuItem = nullptr;
    QAction* bridgeTrafficMenuItem = nullptr;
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
    QLabel* bridgeSerialLabel = nullptr;        // hidden unless several bridges are attached

    QLabel* label1 = nullptr;
    QComboBox* deviceSelectorCombo = nullptr;
    QTabWidget* mainTabControl = nullptr;
    QWidget* tabPage1 = nullptr;                // "Command Center"
    QWidget* tabPage5 = nullptr;                // "Fault View"
    QWidget* tabPage2 = nullptr;                // "Device Settings"
    QWidget* tabPage3 = nullptr;                // "Console Writer"
    QWidget* tabPage4 = nullptr;                // "Log"

protected:
    WindowFrame(std::unique_ptr<BoardController> board, std::shared_ptr<DialogProvider> dialogs);
    virtual ~WindowFrame();

    // The menus, the status strip, the chip selector and the empty tab pages.
    void buildFrame(QMainWindow& window, bool simulatedBoard);
};

}  // namespace krv610h38configurator
