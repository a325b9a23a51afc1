// A real ConfigurationGui on the simulated board, with short worker periods
// and dialogs that tests answer, plus small helpers to wait and to click.
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "app/ConfigurationGui.h"
#include "ui/DialogProvider.h"
#include "link/sim/SimulatedHidBackend.h"
#include "sim/BridgeSimulator.h"

namespace krvtest {

using krv610h38configurator::CheckedListBox;
using krv610h38configurator::ConfigurationGui;

// Records every message box and answers file dialogs with preset names.
class ScriptedDialogs : public DialogProvider {
public:
    struct Message { QString text; QString caption; Icon icon; };

    QString askSaveFileName(QWidget* parent, const QString& filter) override;
    QString askOpenFileName(QWidget* parent, const QString& filter) override;
    SaveChoice askSaveFile(QWidget* parent, const QString& filters) override;
    void showMessage(QWidget* parent, const QString& text, const QString& caption, Icon icon) override;
    bool openUrl(const QUrl& url) override;

    QString nextSaveName;           // returned once, then cleared ("" = cancel)
    QString nextSaveFilter;         // askSaveFile's filter, returned once ("" = the first offered)
    QString nextOpenName;
    std::function<void()> whileOpenDialogShown;   // runs while the open dialog would be up
    bool urlHandlerAvailable = true;
    std::vector<Message> messages;
    std::vector<QString> fileDialogFilters;
    std::vector<QUrl> openedUrls;
    int fileDialogsShown = 0;
};

struct BoardOptions {
    bool plugged = true;                                    // bridge present at start
    std::chrono::milliseconds connectionPeriod{20};
    std::chrono::milliseconds sensePeriod{30};
    std::chrono::milliseconds faultPeriod{50};
    bool waitForConnection = true;                          // wait for "Connected" and the first config read
    int bridges = 1;                                        // simulated bridges on the bus, serials SIM00001...
    QString settingsFile = {};                              // remembered choices; empty: a fresh file of the board's own
    bool verbose = false;                                   // link diagnostics on standard output
    std::shared_ptr<LinkTrace> trace = nullptr;             // as --trace FILE gives it; null: none
    std::function<void(ConfigurationGui&)> beforeShow = {}; // runs on the built window before it is first shown
};

// Owns the simulator, the backend, the window (shown) and the scripted dialogs.
class SimulatedBoard {
public:
    explicit SimulatedBoard(BoardOptions options = {});
    ~SimulatedBoard();   // closes the window in order if still open

    std::shared_ptr<BridgeSimulator> simulator;
    // The second and further bridges, listed after the first ("sim:bridge2", ...).
    std::vector<std::shared_ptr<BridgeSimulator>> otherBridges;
    std::shared_ptr<SimulatedHidBackend> backend;
    std::shared_ptr<ScriptedDialogs> dialogs;
    std::unique_ptr<ConfigurationGui> window;
    std::unique_ptr<QTemporaryDir> settingsDirectory;
    QString settingsFile;

    // Log lines without the time prefix, e.g. "[ADDR 2] High-side switch device disconnected."
    QStringList logLines() const;
    // Commands the board received since the last clearCommands().
    std::vector<ReceivedCommand> commands() const;
    void clearCommands();
    // Waits (processing events) until the board received at least count commands.
    bool waitForCommands(size_t count, int timeoutMs = 10000);
    // Waits (processing events) until the link has no receive thread running
    // and the window's event queue is drained.
    void settle();
    // Selects a device in the selector and waits until its configuration answer is shown.
    void selectDevice(int item);
    // Sets every register of a chip on the board (zero unless given), has the
    // selected chip read and waits until its answer is shown. The commands are
    // cleared first, so afterwards they show what the refresh sent.
    [[nodiscard]] bool loadChip(uint8_t chip, const std::map<uint8_t, uint8_t>& values);
    // Closes the window through its normal closing path.
    void close();
};

// Processes events until pred() holds or the timeout passes; returns pred().
bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 10000);

// Toggles one item the way a user does: a click on its check indicator.
void clickItem(CheckedListBox* list, int index);

// The bytes of a command as the bridge expects them, e.g. bytes({0x3F, 0xEF, ...}).
// The command as framed before padding: 3F EF BE FE CA, opcode, address, payload.
std::vector<uint8_t> commandBytes(const ReceivedCommand& command);

}  // namespace krvtest
