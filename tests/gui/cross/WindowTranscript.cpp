// The window's run of the cross-front-end steps (tests/cross/steps.json):
// the window built on the demo board as the program builds it for
// --simulate, each step done through the window's own controls where it has
// them, and what the window then shows written out as JSON, for
// tests/cross to hold beside krvctl's, the Python module's and the agent's.
//
//   window_transcript STEPS.json TRANSCRIPT.json WORK_FOLDER
//
// Every step gets a result, whatever the one before did: a window that
// cannot do a step says so in the transcript ("missing") instead of
// stopping, so the comparison shows every step. Exit 0 once the transcript
// is written, 2 for bad arguments.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/CommandSet.h"
#include "board/BoardOpening.h"
#include "model/FaultCatalogue.h"
#include "model/RegisterMap.h"
#include "model/SettingFields.h"
#include "model/SettingNames.h"
#include "sim/BridgeSimulator.h"
#include "sim/SimulatedFaults.h"
#include "support/GuiTestSupport.h"
#include "ui/CheckedListBox.h"
#include "ui/PictureBox.h"
#include "ui/RegisterMapWindow.h"

using json = nlohmann::json;
using krv610h38configurator::ConfigurationGui;
using krv610h38configurator::ConfigurationGuiOptions;
using krv610h38configurator::PictureBox;
using krv610h38configurator::RegisterMapWindow;
using krvtest::ScriptedDialogs;
using krvtest::waitUntil;

namespace {

// Generous: the machine running the tests may be busy with a build.
constexpr int WAIT_MS = 20000;

QString fromView(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

json missing(const std::string& why) { return json{{"missing", why}}; }
json refused(const std::string& kind, const QString& message) {
    return json{{"refused", {{"kind", kind}, {"message", message.toStdString()}}}};
}

// The pictures beside the source tree when the run names it, else the build's copy.
QString imagesDirectory() {
    const QString source = qEnvironmentVariable("KRV_TEST_SOURCE_DIR");
    if (!source.isEmpty() && QDir(source + QStringLiteral("/images")).exists()) return source + QStringLiteral("/images");
    return QStringLiteral("images");
}

class WindowRun {
public:
    explicit WindowRun(QString workFolder) : work(std::move(workFolder)) {}
    ~WindowRun() {
        if (window) window->close();
    }

    json run(const json& step) {
        const std::string what = step.at("do").get<std::string>();
        if (what == "open") return open();
        if (!window) return missing("the window was not opened");
        if (what == "faults") return faults(step.at("chips"));
        if (what == "switch") return switchChannels(step);
        if (what == "status") return status(step.at("chip").get<int>());
        if (what == "set") return set(step);
        if (what == "write") return write(step);
        if (what == "read") return read(step);
        if (what == "inject") return inject(step);
        if (what == "sense") return sense(step);
        if (what == "save") return save();
        return missing("the window has no step \"" + what + "\"");
    }

private:
    // ---- Opening: as the program's entry does it for --simulate ----
    json open() {
        BoardLink link = std::get<BoardLink>(reachBoards(BoardTarget::simulated(1)));
        simulator = link.simulators.front();
        ConfigurationGuiOptions options;
        options.notifier = std::move(link.notifier);
        options.backend = std::move(link.backend);
        options.simulatedBoard = true;
        // What differs from the program: dialogs answered here, remembered
        // choices of the run's own, and no link diagnostics on the output.
        dialogs = std::make_shared<ScriptedDialogs>();
        options.dialogs = dialogs;
        options.settingsFile = work + QStringLiteral("/window-settings.ini");
        options.verbose = false;
        options.imagesDirectory = imagesDirectory();
        window = std::make_unique<ConfigurationGui>(std::move(options));
        window->show();
        // Faults are read when asked ("Manual Update"), as krvctl and the
        // others read them. Chosen before the poller's first cycle (it sleeps
        // first), or its read would take the power-on reset flag, which a
        // read clears, before the first step could look.
        window->faultUpdateStatus->setCurrentIndex(1);
        if (simulator->commandCount(HSS_CMD_READ_FAULT) != 0)
            return missing("the fault poller read before Manual was chosen");
        const bool connected = waitUntil(
            [&] {
                return window->connectionLabel->text() == QStringLiteral("Connected") &&
                       simulator->commandCount(HSS_CMD_READ_CONFIG) > 0 && idle();
            },
            WAIT_MS);
        if (!connected)
            return refused("not-connected", QStringLiteral("the window shows \"%1\"").arg(window->connectionLabel->text()));
        return json{{"opened", true}};
    }

    // ---- Waiting on the board ----
    bool idle() const { return window->commManager && window->commManager->activeReceiveThreads() == 0; }

    // Does act, then waits until the board has received `count` more commands
    // of opCode and every answer has been shown.
    bool answered(uint8_t opCode, size_t count, const std::function<void()>& act) {
        const size_t before = simulator->commandCount(opCode);
        act();
        const bool done = waitUntil([&] { return simulator->commandCount(opCode) >= before + count && idle(); }, WAIT_MS);
        QCoreApplication::processEvents();
        return done;
    }

    void showPage(QWidget* page) { window->mainTabControl->setCurrentWidget(page); }

    // The chip in the selector, its configuration read and shown.
    bool select(int chip) {
        const int item = chip == 2 ? 0 : 1;
        if (window->deviceSelectorCombo->currentIndex() == item) return true;
        return answered(HSS_CMD_READ_CONFIG, 1, [&] { window->deviceSelectorCombo->setCurrentIndex(item); });
    }

    // ---- Faults: the Fault View's indicators after "Manual Update" ----
    json faults(const json& chips) {
        json found = json::object();
        for (const json& chipValue : chips) {
            const int chip = chipValue.get<int>();
            if (!select(chip)) return missing("chip " + std::to_string(chip) + " did not answer its selection");
            showPage(window->tabPage5);
            if (!answered(HSS_CMD_READ_FAULT, 1, [&] { window->manualUpdateButton->click(); }))
                return missing("no fault answer after Manual Update");
            json names = json::array();
            for (const FaultSource& source : FAULT_SOURCES) {
                auto* indicator = window->findChild<PictureBox*>(fromView(source.indicator));
                if (indicator && indicator->imageRole() == QStringLiteral("red"))
                    names.push_back(std::string(FAULT_CATALOGUE[static_cast<size_t>(source.catalogueIndex)].name));
            }
            found[std::to_string(chip)] = names;
        }
        return json{{"faults", found}};
    }

    // ---- Switching: the channel items of the Command Center ----
    json switchChannels(const json& step) {
        const int chip = step.at("chip").get<int>();
        const bool on = step.at("on").get<bool>();
        if (!select(chip)) return missing("chip did not answer its selection");
        showPage(window->tabPage1);
        for (const json& channel : step.at("channels")) {
            const int item = channel.get<int>() - 1;
            if (window->chanEnableBoxGroup->isItemChecked(item) == on) continue;
            krvtest::clickItem(window->chanEnableBoxGroup, item);
            if (!waitUntil([&] { return window->chanEnableBoxGroup->isItemChecked(item) == on; }, WAIT_MS))
                return missing("channel item " + std::to_string(item + 1) + " did not take the click");
        }
        waitUntil([&] { return idle(); }, WAIT_MS);
        return json{{"done", true}};
    }

    // ---- Status: the switching lists and the Device Settings controls ----
    static std::string shownValue(QWidget* control, const SettingName& name) {
        if (auto* combo = qobject_cast<QComboBox*>(control)) return combo->currentText().toStdString();
        if (auto* radio = qobject_cast<QRadioButton*>(control))
            return std::string(radio->isChecked() ? name.checkedText : name.uncheckedText);
        if (auto* box = qobject_cast<QCheckBox*>(control)) return box->isChecked() ? "checked" : "unchecked";
        return "?";
    }

    json status(int chip) {
        if (!select(chip)) return missing("chip did not answer its selection");
        // The page refreshes from a read of the chip as it comes up.
        if (!answered(HSS_CMD_READ_CONFIG, 1, [&] {
                showPage(window->tabPage1);
                showPage(window->tabPage2);
            }))
            return missing("no configuration answer for the Device Settings page");
        json channels = json::object();
        for (int n = 1; n <= 4; ++n) channels[std::to_string(n)] = window->chanEnableBoxGroup->isItemChecked(n - 1);
        json leds = json::object();
        for (int n = 1; n <= 8; ++n) leds[std::to_string(n)] = window->ledToggleBoxGroup->isItemChecked(n - 1);
        json settings = json::object();
        for (const SettingName& name : SETTING_NAMES) {
            if (name.name.empty()) continue;
            QWidget* control = window->findChild<QWidget*>(fromView(name.controlName));
            settings[std::string(name.name)] = control ? shownValue(control, name) : std::string("(no control)");
        }
        return json{{"status", {{"channels", channels}, {"leds", leds}, {"settings", settings}}}};
    }

    // ---- Register writes: Tools > Register Map ----
    RegisterMapWindow* registerMap() {
        if (window->registerMapWindow && window->registerMapWindow->isVisible()) return window->registerMapWindow;
        // Opening reads both chips, one after the other.
        if (!answered(HSS_CMD_READ_CONFIG, 2, [&] { window->registerMapMenuItem->trigger(); })) return nullptr;
        return window->registerMapWindow;
    }

    static QTableWidgetItem* hexCell(RegisterMapWindow& map, int chip, uint8_t address) {
        QTableWidget* table = map.tableFor(static_cast<uint8_t>(chip));
        return table ? table->item(address - FIRST_REGISTER_ADDRESS, RegisterMapWindow::HEX_COLUMN) : nullptr;
    }

    // Types value into the register's Hex cell; the map's own words for what it did.
    json typeIntoMap(int chip, uint8_t address, uint8_t value) {
        RegisterMapWindow* map = registerMap();
        if (!map) return missing("the register map did not read the chips");
        QTableWidgetItem* cell = hexCell(*map, chip, address);
        if (!cell) return missing("the register map has no cell for the register");
        char typed[8];
        std::snprintf(typed, sizeof typed, "%02X", static_cast<unsigned>(value));
        const size_t writes = simulator->commandCount(HSS_CMD_WRITE_REGISTER);
        const size_t reads = simulator->commandCount(HSS_CMD_READ_CONFIG);
        cell->setText(QString::fromLatin1(typed));
        const QString said = map->statusLabel()->text();
        if (simulator->commandCount(HSS_CMD_WRITE_REGISTER) == writes) return refused("refused", said);
        // Written: the map reads the chip back on its own.
        if (!waitUntil([&] { return simulator->commandCount(HSS_CMD_READ_CONFIG) > reads && idle(); }, WAIT_MS))
            return missing("the register map did not read the register back");
        return json{{"done", true}};
    }

    static std::optional<uint8_t> hexValue(const std::string& text) {
        try {
            size_t used = 0;
            const unsigned long value = std::stoul(text, &used, 16);
            if (used != text.size() || value > 0xFF) return std::nullopt;
            return static_cast<uint8_t>(value);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    json set(const json& step) {
        const int chip = step.at("chip").get<int>();
        const std::string name = step.at("setting").get<std::string>();
        const std::string value = step.at("value").get<std::string>();
        const SettingField* field = findSettingByName(name);
        if (!field) return missing("no setting " + name);
        const std::optional<int> code = parseSettingValue(*field, value);
        if (!code) return missing("setting " + name + " does not take " + value);
        if (!select(chip)) return missing("chip did not answer its selection");
        showPage(window->tabPage2);
        QWidget* control = window->findChild<QWidget*>(fromView(field->controlName));
        if (!control) return missing("no control for " + name);
        if (control->isEnabled()) {
            // The page lets the operator change it: done as the operator would.
            auto* combo = qobject_cast<QComboBox*>(control);
            if (!combo) return missing("the control of " + name + " is not a list");
            const size_t writes = simulator->commandCount(HSS_CMD_WRITE_REGISTER);
            combo->setCurrentIndex(*code);
            if (simulator->commandCount(HSS_CMD_WRITE_REGISTER) == writes)
                return missing("the enabled control of " + name + " wrote nothing");
            return json{{"done", true}};
        }
        // The page has it locked; the register map is where an operator
        // would try next, and it says why it refuses.
        const uint8_t current = window->board->image(static_cast<uint8_t>(chip)).snapshot().*findRegister(field->registerAddress)->field;
        return typeIntoMap(chip, field->registerAddress, applySetting(*field, current, *code));
    }

    json write(const json& step) {
        const std::optional<uint8_t> address = hexValue(step.at("register").get<std::string>());
        const std::optional<uint8_t> value = hexValue(step.at("value").get<std::string>());
        if (!address || !value) return missing("register or value is not hex");
        return typeIntoMap(step.at("chip").get<int>(), *address, *value);
    }

    json read(const json& step) {
        const int chip = step.at("chip").get<int>();
        const std::optional<uint8_t> address = hexValue(step.at("register").get<std::string>());
        if (!address) return missing("register is not hex");
        RegisterMapWindow* map = registerMap();
        if (!map) return missing("the register map did not read the chips");
        // The map's own read, so that the cell shows the chip and not what was typed.
        if (!answered(HSS_CMD_READ_CONFIG, 2, [&] { map->readBothChips(); }))
            return missing("the register map's read was not answered");
        QTableWidgetItem* cell = hexCell(*map, chip, *address);
        const std::optional<uint8_t> shown = cell ? hexValue(cell->text().toStdString()) : std::nullopt;
        if (!shown) return missing("the register map shows no value for the register");
        return json{{"value", *shown}};
    }

    // ---- Fault injection: the window has no control for it ----
    json inject(const json& step) {
        const int chip = step.at("chip").get<int>();
        const std::string fault = step.at("fault").get<std::string>();
        if (!setSimulatedFault(*simulator, static_cast<uint8_t>(chip), fault, step.value("on", true)))
            return refused("usage", QString::fromStdString("unknown fault \"" + fault + "\""));
        return json{{"done", true}};
    }

    // ---- Sense: the chart's samples after ticking the sense channels ----
    json sense(const json& step) {
        const int chip = step.at("chip").get<int>();
        const std::string source = step.at("source").get<std::string>();
        const size_t count = step.at("count").get<size_t>();
        if (!select(chip)) return missing("chip did not answer its selection");
        showPage(window->tabPage1);
        const int sourceItem = source == "temperature" ? 1 : source == "voltage" ? 2 : 0;
        if (window->senseSourceSelBox->currentIndex() != sourceItem) window->senseSourceSelBox->setCurrentIndex(sourceItem);
        std::vector<int> items;
        for (const json& channel : step.at("channels")) items.push_back(channel.get<int>() - 1);
        for (const int item : items) {
            if (!window->senseChannelBox->isItemChecked(item)) krvtest::clickItem(window->senseChannelBox, item);
        }
        const bool enough = waitUntil([&] { return window->senseHistory.size() >= count; }, WAIT_MS);
        json samples = json::array();
        for (size_t i = 0; i < count && i < window->senseHistory.size(); ++i) {
            json row = json::array();
            for (const int item : items) row.push_back(window->senseHistory[i].values[static_cast<size_t>(item)]);
            samples.push_back(row);
        }
        // Sensing off again, as the others end their streams.
        for (const int item : items) {
            if (window->senseChannelBox->isItemChecked(item)) krvtest::clickItem(window->senseChannelBox, item);
        }
        waitUntil([&] { return !window->board->sensePolling() && idle(); }, WAIT_MS);
        if (!enough) return missing("the chart held " + std::to_string(window->senseHistory.size()) + " samples");
        return json{{"sense", {{"unit", window->curSenseUnit.toStdString()}, {"samples", samples}}}};
    }

    // ---- Saving: File > Save Configuration, the dialog answered ----
    json save() {
        const QString path = work + QStringLiteral("/window-configuration.txt");
        dialogs->messages.clear();
        dialogs->nextSaveName = path;
        window->saveMenuItem->trigger();
        for (const ScriptedDialogs::Message& message : dialogs->messages) {
            if (message.icon == DialogProvider::Icon::Error) return refused("file", message.text);
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return missing("the window wrote no file");
        return json{{"file", QString::fromUtf8(file.readAll()).toStdString()}};
    }

    QString work;
    std::shared_ptr<BridgeSimulator> simulator;
    std::shared_ptr<ScriptedDialogs> dialogs;
    std::unique_ptr<ConfigurationGui> window;
};

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 4) {
        std::fprintf(stderr, "usage: window_transcript STEPS.json TRANSCRIPT.json WORK_FOLDER\n");
        return 2;
    }
    std::ifstream stepsFile(arguments[1].toStdString());
    const json script = json::parse(stepsFile, nullptr, false);
    if (script.is_discarded() || !script.contains("steps")) {
        std::fprintf(stderr, "window_transcript: %s is not a steps file\n", qPrintable(arguments[1]));
        return 2;
    }
    json results = json::array();
    {
        WindowRun run(arguments[3]);
        for (const json& step : script.at("steps")) results.push_back(run.run(step));
    }
    std::ofstream out(arguments[2].toStdString());
    out << json{{"frontend", "window"}, {"steps", results}}.dump(1) << '\n';
    return out ? 0 : 1;
}
