// The controller's side of the tool windows: the Tools menu entries, the
// register map fed with every configuration answer, the bridge choice,
// remembered in the program's settings and honoured at every open, and the
// bridge traffic, recorded only while its window is open.
#include "app/ConfigurationGui.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMetaObject>
#include <QCoreApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "ui/BridgeSelectDialog.h"
#include "link/LinkTrace.h"
#include "platform/OutputFile.h"
#include "platform/Utf8Path.h"
#include "ui/SystemPath.h"
#include "ui/RegisterMapWindow.h"
#include "ui/TrafficWindow.h"
#include "ui/WindowPlacing.h"

namespace krv610h38configurator {

namespace {

const QString SERIAL_KEY = QStringLiteral("bridge/serialNumber");
const QString PATH_KEY = QStringLiteral("bridge/path");

// QSettings reads its file with a blocking open and read, at its start and
// at every save, so a FIFO or a device at the name would hold the window
// until someone wrote to it. Only a regular file, or none yet, is handed to
// it; the reason otherwise.
std::optional<std::string> unusableSettingsFile(const QString& file) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(pathFromUtf8(systemPath(file)), ec);
    if (status.type() == fs::file_type::not_found) return std::nullopt;
    if (ec) return ec.message();
    if (!fs::is_regular_file(status)) return std::string(NOT_A_REGULAR_FILE_REFUSED);
    return std::nullopt;
}

// The program's settings, or nullptr when the file given cannot be used: the
// window then goes on without remembering, and says why as it tells of any
// file it cannot write (the Log page and the status strip).
std::unique_ptr<QSettings> openSettings(const QString& given, ConfigurationGui& window) {
#if defined(Q_OS_WIN)
    // The registry: no file to wait on.
    if (given.isEmpty()) return std::make_unique<QSettings>();
    const QString& file = given;
#else
    // The file QSettings would pick by itself, named here so that it is
    // looked at before QSettings opens it (it reads as it is made).
    const QString file = given.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                                               QLatin1Char('/') + QCoreApplication::organizationName() +
                                               QLatin1Char('/') + QCoreApplication::applicationName() +
                                               QStringLiteral(".conf")
                                         : given;
#endif
    if (const std::optional<std::string> problem = unusableSettingsFile(file)) {
        window.reportOutputProblem(QStringLiteral("Settings file %1 not used: %2.")
                                       .arg(QDir::toNativeSeparators(file), QString::fromStdString(*problem)));
        return nullptr;
    }
    return std::make_unique<QSettings>(file, QSettings::IniFormat);
}

QString text(const std::string& value) { return QString::fromStdString(value); }

constexpr std::array<uint8_t, 2> CHIPS{BoardController::UNIT_1_ADDR, BoardController::UNIT_2_ADDR};

}  // namespace

void ConfigurationGui::buildToolWindowEntries() {
    toolsToolStripMenuItem->addSeparator();
    registerMapMenuItem = toolsToolStripMenuItem->addAction(QStringLiteral("Register Map..."));
    registerMapMenuItem->setObjectName(QStringLiteral("registerMapMenuItem"));
    selectBridgeMenuItem = toolsToolStripMenuItem->addAction(QStringLiteral("Select Bridge..."));
    selectBridgeMenuItem->setObjectName(QStringLiteral("selectBridgeMenuItem"));
    connect(registerMapMenuItem, &QAction::triggered, this, &ConfigurationGui::registerMapMenuItem_Click);
    connect(selectBridgeMenuItem, &QAction::triggered, this, &ConfigurationGui::selectBridgeMenuItem_Click);
    bridgeTrafficMenuItem = toolsToolStripMenuItem->addAction(QStringLiteral("Bridge Traffic..."));
    bridgeTrafficMenuItem->setObjectName(QStringLiteral("bridgeTrafficMenuItem"));
    connect(bridgeTrafficMenuItem, &QAction::triggered, this, &ConfigurationGui::bridgeTrafficMenuItem_Click);

    bridgeSerialLabel = std::make_unique<QLabel>(statusStrip1).release();   // the strip owns it
    bridgeSerialLabel->setObjectName(QStringLiteral("bridgeSerialLabel"));
    bridgeSerialLabel->setContentsMargins(6, 0, 6, 0);
    bridgeSerialLabel->setToolTip(QStringLiteral("Serial number of the bridge in use (Tools > Select Bridge...)"));
    statusStrip1->addPermanentWidget(bridgeSerialLabel);
    bridgeSerialLabel->hide();

    const std::unique_ptr<QSettings> settings = openSettings(options.settingsFile, *this);
    if (!settings) return;
    board->setPreferredBridge({settings->value(SERIAL_KEY).toString().toStdString(),
                               settings->value(PATH_KEY).toString().toStdString()});
}

void ConfigurationGui::registerMapMenuItem_Click() {
    if (!registerMapWindow) {
        RegisterMapWindow::Hooks hooks;
        hooks.image = [this](uint8_t chip) {
            return board->isOpen() ? board->image(chip).snapshot() : VardenRegisters{};
        };
        hooks.requestConfigRead = [this](uint8_t chip) { return board->requestConfiguration(chip); };
        // The console's WRITE, once: the register goes straight to the chip,
        // and the image catches up with the read that follows.
        hooks.writeRegister = [this](uint8_t chip, uint8_t reg, uint8_t value) {
            return board->writeRegister(chip, reg, value);
        };
        hooks.dialogs = dialogs;
        registerMapWindow = std::make_unique<RegisterMapWindow>(std::move(hooks), this).release();   // owned by the main window
        for (size_t i = 0; i < CHIPS.size(); ++i)
            if (lastSenseReadings[i]) registerMapWindow->showSenseReadings(CHIPS[i], *lastSenseReadings[i]);
        registerMapWindow->readBothChips();
        placeBesideOwner(*registerMapWindow, *this);
    }
    registerMapWindow->show();
    registerMapWindow->raise();
    registerMapWindow->activateWindow();
}

void ConfigurationGui::configurationAnswered(uint8_t chip) {
    showInRegisterMap(chip, &RegisterMapWindow::showConfiguration);
}

void ConfigurationGui::imageEdited(uint8_t chip) {
    showInRegisterMap(chip, &RegisterMapWindow::showImage);
}

void ConfigurationGui::senseReadingsAnswered(const SenseSample& sample) {
    std::array<ChipSenseReadings, 2> readings{};
    for (size_t i = 0; i < CHIPS.size(); ++i) {
        readings[i].channels = sample.rawOf(CHIPS[i]);
        readings[i].supply = sample.supplyRaw;
    }
    const uint32_t tag = sample.generation;
    // Posted, not waited for, as the map's other rows are.
    QMetaObject::invokeMethod(
        this,
        [this, readings, tag]() mutable {
            // Asked for before the latest switch-off or change of source: the
            // source in force is no longer the one they were taken under.
            if (isShuttingDown || !board->isSenseAnswerCurrent(tag)) return;
            for (size_t i = 0; i < CHIPS.size(); ++i) {
                readings[i].sourceCode = curDataFormat;
                lastSenseReadings[i] = readings[i];
                if (registerMapWindow) registerMapWindow->showSenseReadings(CHIPS[i], readings[i]);
            }
        },
        Qt::QueuedConnection);
}

void ConfigurationGui::showInRegisterMap(uint8_t chip, void (RegisterMapWindow::*show)(uint8_t, const VardenRegisters&)) {
    if (!board->isOpen()) return;
    const uint8_t shownAs = chip == UNIT_1_ADDR ? UNIT_1_ADDR : UNIT_2_ADDR;
    const VardenRegisters registers = board->image(chip).snapshot();
    // Posted, not waited for: the map is no reason to hold a receive thread.
    QMetaObject::invokeMethod(
        this,
        [this, shownAs, registers, show] {
            if (registerMapWindow) (registerMapWindow.data()->*show)(shownAs, registers);
        },
        Qt::QueuedConnection);
}

void ConfigurationGui::selectBridgeMenuItem_Click() {
    if (!bridgeSelectDialog) {
        BridgeSelectDialog::Hooks hooks;
        hooks.listBridges = [this] { return board->listBridges(); };
        hooks.bridgeInUse = [this] { return board->connectedBridge(); };
        hooks.choose = [this](const BridgeInfo& bridge) { chooseBridge(bridge); };
        bridgeSelectDialog = std::make_unique<BridgeSelectDialog>(std::move(hooks), this).release();   // owned by the main window
    } else {
        bridgeSelectDialog->refresh();
    }
    bridgeSelectDialog->open();
}

void ConfigurationGui::bridgeTrafficMenuItem_Click() {
    if (!trafficWindow) {
        // The trace file's trace when there is one, so the window and the file show the same traffic.
        if (!trafficTrace)
            trafficTrace = options.trace ? options.trace
                                         : std::make_shared<LinkTrace>(LinkTraceOrigin{
                                               "KRV610H38 Configurator " KRV_VERSION, options.simulatedBoard});
        TrafficWindow::Hooks hooks;
        hooks.trace = trafficTrace;
        hooks.watch = [this](bool shown) { watchTraffic(shown); };
        hooks.dialogs = dialogs;
        trafficWindow = std::make_unique<TrafficWindow>(std::move(hooks), this).release();   // owned by the main window
        placeBesideOwner(*trafficWindow, *this);
    }
    trafficWindow->show();
    trafficWindow->raise();
    trafficWindow->activateWindow();
}

void ConfigurationGui::watchTraffic(bool shown) {
    // A trace file records from start to end, window or not.
    if (options.trace) return;
    board->attachTrace(shown ? trafficTrace : nullptr);
    // A stream started before the window has its source told, not seen.
    if (shown && board->sensePolling()) trafficTrace->noteSenseSource(curDataFormat);
}

void ConfigurationGui::chooseBridge(const BridgeInfo& bridge) {
    // Taken for this run even when it cannot be remembered.
    if (const std::unique_ptr<QSettings> settings = openSettings(options.settingsFile, *this)) {
        settings->setValue(SERIAL_KEY, text(bridge.serialNumber));
        settings->setValue(PATH_KEY, text(bridge.path));
        settings->sync();
    }
    board->chooseBridge(bridge);
}

void ConfigurationGui::showBridgeInUse() {
    const std::optional<BridgeInfo> inUse = board->connectedBridge();
    const size_t attached = inUse ? board->listBridges().size() : 0;
    if (!inUse || attached < 2) {
        bridgeSerialLabel->hide();
        return;
    }
    const std::string& name = inUse->serialNumber.empty() ? inUse->path : inUse->serialNumber;
    bridgeSerialLabel->setText(QStringLiteral("Bridge: %1").arg(text(name)));
    bridgeSerialLabel->show();
}

}  // namespace krv610h38configurator
