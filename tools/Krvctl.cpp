#include "tools/Krvctl.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/ConfigurationFile.h"
#include "link/BridgeMessages.h"
#include "link/CommandSet.h"
#include "link/HidBackend.h"
#include "link/RegisterConsole.h"
#include "link/LinkTrace.h"
#include "link/SystemHid.h"
#include "link/sim/SimulatedHidBackend.h"
#include "model/FaultCatalogue.h"
#include "model/LineWriter.h"
#include "model/RegisterMap.h"
#include "model/SenseCsv.h"
#include "model/SenseData.h"
#include "model/SettingNames.h"
#include "model/TextFormat.h"
#include "model/Utf8Path.h"
#include "sim/BridgeSimulator.h"
#include "sim/SimulatorStateFile.h"
#include "board/BoardSession.h"
#include "tools/Platform.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

// The version --version prints is the CMake project's, handed in by the build.
#ifndef KRVCTL_VERSION
#error "KRVCTL_VERSION must be defined by the build (the CMake project version)"
#endif

namespace krvctl {

namespace {

using json = nlohmann::ordered_json;
using Clock = std::chrono::system_clock;

// The window's pollers run at these periods; the command line keeps them.
constexpr std::chrono::milliseconds FAULT_POLL_PERIOD{500};
constexpr int DEFAULT_SENSE_INTERVAL_MS = 300;
constexpr int MIN_SENSE_INTERVAL_MS = 10;
constexpr std::size_t MAX_STATE_FILE_SIZE = 64 * 1024;
constexpr std::size_t MAX_BATCH_FILE_SIZE = 1024 * 1024;

const std::string DFU_MESSAGE =
    "Device Firmware Update (DFU) entry command sent. Use fwloader.exe to update firmware.";
const std::string CHANNELS_ENABLED_TEXT =
    "Cannot load configuration while channels are enabled. Disable all channels (on both devices) and try again.";

// A failed command: its exit code and the one line that says what failed.
struct CommandError {
    int code;
    std::string message;
};

[[noreturn]] void usage(std::string message) { throw CommandError{EXIT_USAGE, std::move(message)}; }
[[noreturn]] void board(std::string message) { throw CommandError{EXIT_BOARD, std::move(message)}; }

// Whether someone can be asked: only the process's own standard input, and
// only when it is a terminal. A test's string stream is not.
bool isTerminal(const std::istream& in) {
    if (&in != &std::cin) return false;
#if defined(_WIN32)
    return _isatty(_fileno(stdin)) != 0;
#else
    return ::isatty(::fileno(stdin)) != 0;
#endif
}

std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string join(const std::vector<std::string>& items, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) text += separator;
        text += items[i];
    }
    return text;
}

// "2", "5", "0x02", "0x05", and "both" where the command allows it.
std::vector<uint8_t> parseChips(const std::string& text, bool allowBoth) {
    const std::string value = lower(text);
    if (value == "2" || value == "0x02" || value == "0x2") return {UNIT_1_ADDR};
    if (value == "5" || value == "0x05" || value == "0x5") return {UNIT_2_ADDR};
    if (allowBoth && value == "both") return {UNIT_1_ADDR, UNIT_2_ADDR};
    usage("chip must be 2 or 5" + std::string(allowBoth ? " or both" : "") + ", not \"" + text + "\"");
}

// "1", "1,3", "1-4", "all" → bit n-1 for item n.
uint8_t parseItems(const std::string& text, int count, std::string_view what) {
    if (lower(text) == "all") return static_cast<uint8_t>((1u << count) - 1u);
    auto bad = [&]() -> uint8_t {
        usage(std::string(what) + " must be numbers 1 to " + std::to_string(count) +
              " as 1, 1,3, 1-" + std::to_string(count) + " or all, not \"" + text + "\"");
    };
    auto number = [&](std::string_view part) -> int {
        if (part.size() != 1 || part[0] < '1' || part[0] > '0' + count) bad();
        return part[0] - '0';
    };
    uint8_t mask = 0;
    std::string_view rest = text;
    if (rest.empty()) bad();
    while (true) {
        const std::size_t comma = rest.find(',');
        const std::string_view part = rest.substr(0, comma);
        const std::size_t dash = part.find('-');
        const int from = number(part.substr(0, dash));
        const int to = dash == std::string_view::npos ? from : number(part.substr(dash + 1));
        if (to < from) bad();
        for (int n = from; n <= to; ++n) mask = static_cast<uint8_t>(mask | (1u << (n - 1)));
        if (comma == std::string_view::npos) break;
        rest = rest.substr(comma + 1);
    }
    return mask;
}

bool parseOnOff(const std::string& text) {
    const std::string value = lower(text);
    if (value == "on") return true;
    if (value == "off") return false;
    usage("state must be on or off, not \"" + text + "\"");
}

std::vector<int> itemsOf(uint8_t mask, int count) {
    std::vector<int> items;
    for (int n = 1; n <= count; ++n) {
        if ((mask >> (n - 1)) & 1u) items.push_back(n);
    }
    return items;
}

// Accepts only a backend interface at one path, so that --device picks a
// bridge while the link keeps its own matching rule.
class OneDeviceBackend : public HidBackend {
public:
    OneDeviceBackend(std::shared_ptr<HidBackend> inner, std::string path)
        : inner(std::move(inner)), path(std::move(path)) {}
    std::optional<std::vector<HidInterfaceInfo>> enumerate() override {
        auto all = inner->enumerate();
        if (!all) return all;
        std::vector<HidInterfaceInfo> chosen;
        for (auto& info : *all) {
            if (info.path == path) chosen.push_back(std::move(info));
        }
        return chosen;
    }
    std::unique_ptr<HidDevice> open(const std::string& p) override { return inner->open(p); }
    std::string lastErrorText() override { return inner->lastErrorText(); }
    bool lastOpenDeniedPermission() override { return inner->lastOpenDeniedPermission(); }

private:
    std::shared_ptr<HidBackend> inner;
    std::string path;
};

struct GlobalOptions {
    bool simulate = false;
    std::string device;
    bool json = false;
    bool verbose = false;
    std::string traceFile;
    std::shared_ptr<LinkTrace> trace;   // the link's traffic, written to traceFile; null without --trace
};

// What one parsed command line asks for.
struct Invocation {
    std::string command;
    std::string chip;
    std::string name;        // setting, channels, leds, register, file
    std::string value;       // setting value, on/off, register value
    bool watch = false;
    bool yes = false;
    std::string source;
    std::string channels;
    int interval = DEFAULT_SENSE_INTERVAL_MS;
    std::optional<std::string> count;   // as given, checked by sense; none without --count
    std::string output;
};

class Runner {
public:
    Runner(GlobalOptions options, std::ostream& output, std::ostream& err, std::istream& in)
        : options(std::move(options)), finalOut(output),
          out(this->options.simulate ? held.rdbuf() : output.rdbuf()), err(err), in(in) {}
    ~Runner() { finish(); }

    int run(const Invocation& call, bool inBatch);
    // Writes the simulated board back and lets the next run have it; why it
    // could not be kept, if it could not.
    std::optional<std::string> finish();
    // What the run printed, let out once its board is known to be kept.
    void releaseOutput();
    const GlobalOptions& globals() const { return options; }

private:
    BoardSession& session();
    std::shared_ptr<HidBackend> makeBackend();
    void loadSimulatorState();
    void releaseStateEarly();

    void list();
    void status(const Invocation& call);
    void get(const Invocation& call);
    void set(const Invocation& call);
    void switchChannels(const Invocation& call);
    void led(const Invocation& call);
    void readRegister(const Invocation& call);
    void writeRegister(const Invocation& call);
    void faults(const Invocation& call);
    void watchFaults(const std::vector<uint8_t>& chips);
    void sense(const Invocation& call);
    void save(const Invocation& call);
    void load(const Invocation& call);
    void dfu(const Invocation& call, bool inBatch);
    void reset();
    void batch(const Invocation& call);

    VardenRegisters configuration(uint8_t chip);
    std::vector<ConsoleAction> console(const std::string& line, uint8_t chip);
    void sendOrFail(const HSSCommand& command);
    void print(const json& value) { out << value.dump(2) << '\n'; }

    GlobalOptions options;
    std::ostream& finalOut;
    // A simulated board's results wait here until its state is kept, so that
    // a run whose changes are lost reports none of them as done.
    std::ostringstream held;
    std::ostream out;   // the results: into held, or straight to finalOut
    std::ostream& err;
    std::istream& in;

    std::shared_ptr<BridgeSimulator> simulator;
    std::unique_ptr<StateLock> stateLock;
    bool stateDirty = false;
    std::unique_ptr<BoardSession> board_;
};

void Runner::loadSimulatorState() {
    const std::filesystem::path path = simulatorStatePath();
    std::string error;
    stateLock = StateLock::acquire(path, error);
    if (!stateLock) {
        // Stopped while another run held the board: ends as an interrupted command does.
        if (interruptRequested())
            throw CommandError{EXIT_SIGNAL_BASE + interruptSignal(),
                               "interrupted while waiting for the simulated board"};
        board("simulated board: cannot lock its state: " + error);
    }
    simulator = std::make_shared<BridgeSimulator>();
    BridgeSimulatorState state = freshSimulatorState();
    if (const auto text = readSmallFile(path, MAX_STATE_FILE_SIZE)) {
        const SimulatorStateParse parsed = parseSimulatorState(*text);
        if (parsed.state) {
            state = *parsed.state;
        } else {
            err << "krvctl: simulated board state " << path.string() << " is damaged (" << parsed.error
                << "); starting afresh\n";
        }
    }
    simulator->restoreState(state);
    stateDirty = true;
}

std::optional<std::string> Runner::finish() {
    board_.reset();
    std::optional<std::string> problem;
    if (simulator && stateLock && stateDirty) {
        std::string error;
        if (!replaceFile(simulatorStatePath(), serializeSimulatorState(simulator->saveState()), error))
            problem = "simulated board: cannot keep its state: " + error;
        stateDirty = false;
    }
    stateLock.reset();
    return problem;
}

void Runner::releaseOutput() {
    finalOut << held.str();
    held.str({});
    out.rdbuf(finalOut.rdbuf());
}

// A stream may run for hours: the board is written back now and the lock let
// go, so that other runs are not held up, and what follows is printed as it
// comes. What happens to this run's board from here on (sensing, model time)
// is not kept. A board that cannot be kept stops the stream before it starts.
void Runner::releaseStateEarly() {
    if (!simulator || !stateLock) return;
    std::string error;
    const bool kept = replaceFile(simulatorStatePath(), serializeSimulatorState(simulator->saveState()), error);
    stateDirty = false;
    stateLock.reset();
    if (!kept) {
        held.str({});
        board("simulated board: cannot keep its state: " + error);
    }
    releaseOutput();
}

std::shared_ptr<HidBackend> Runner::makeBackend() {
    if (options.simulate) {
        if (!simulator) loadSimulatorState();
        return std::make_shared<SimulatedHidBackend>(simulator);
    }
    std::shared_ptr<HidBackend> system = makeSystemHidBackend();
    if (!system) board("this system has no HID backend; use --simulate");
    if (!options.device.empty()) return std::make_shared<OneDeviceBackend>(system, options.device);
    return system;
}

BoardSession& Runner::session() {
    if (board_) return *board_;
    auto backend = makeBackend();
    auto opened = std::make_unique<BoardSession>(backend, simulator);
    if (options.trace) opened->link().attachTrace(options.trace);
    if (auto error = opened->open()) {
        if (!options.device.empty() && error->message == "no bridge found")
            board("no bridge at " + options.device);
        board(error->message);
    }
    board_ = std::move(opened);
    return *board_;
}

VardenRegisters Runner::configuration(uint8_t chip) {
    BoardError error;
    const auto registers = session().readConfiguration(chip, error);
    if (!registers) board("chip " + std::to_string(chip) + ": configuration read failed: " + error.message);
    return *registers;
}

void Runner::sendOrFail(const HSSCommand& command) {
    if (auto error = session().send(command)) board(error->message);
}

// --- list

void Runner::list() {
    std::shared_ptr<HidBackend> backend = makeBackend();
    const auto interfaces = backend->enumerate();
    if (!interfaces) board("cannot list HID devices: " + backend->lastErrorText());
    // The same identification the link opens by.
    const HSSCommunicationManager rule(backend);
    json bridges = json::array();
    for (const HidInterfaceInfo& info : *interfaces) {
        if (info.hardwareIds.empty()) continue;
        const std::string& id = info.hardwareIds.front();
        if (id.find(rule.HSS_BOARD_VID) == std::string::npos || id.find(rule.HSS_BOARD_PID) == std::string::npos)
            continue;
        json entry{{"node", info.path}, {"hardwareId", id}};
        std::unique_ptr<HidDevice> device = backend->open(info.path);
        if (!device) {
            entry["accessible"] = false;
            entry["error"] = backend->lastOpenDeniedPermission() ? std::string(BRIDGE_PERMISSION_HINT)
                                                                  : backend->lastErrorText();
        } else {
            entry["accessible"] = true;
            entry["manufacturer"] = device->manufacturerString().value_or("");
            entry["product"] = device->productString().value_or("");
            entry["serial"] = device->serialNumberString().value_or("");
            const auto length = device->featureReportLength();
            entry["featureReportLength"] = length ? json(*length) : json(nullptr);
        }
        bridges.push_back(entry);
    }
    if (options.json) {
        print(bridges);
    } else {
        for (const json& entry : bridges) {
            out << entry["node"].get<std::string>() << "  " << entry["hardwareId"].get<std::string>();
            if (entry["accessible"].get<bool>()) {
                out << "  manufacturer=\"" << entry["manufacturer"].get<std::string>() << "\" product=\""
                    << entry["product"].get<std::string>() << "\" serial=\"" << entry["serial"].get<std::string>()
                    << "\" feature-report-length=";
                if (entry["featureReportLength"].is_null())
                    out << "unknown";
                else
                    out << entry["featureReportLength"].get<uint32_t>();
                out << '\n';
            } else {
                out << "  not accessible: " << entry["error"].get<std::string>() << '\n';
            }
        }
    }
    if (bridges.empty()) board("no bridge found");
}

// --- status, get, set

json chipStatus(const VardenRegisters& image) {
    json channels = json::object();
    for (int n = 1; n <= 4; ++n) channels[std::to_string(n)] = ((image.enable >> (n - 1)) & 1u) != 0;
    json leds = json::object();
    for (int n = 1; n <= 8; ++n) {
        const uint8_t bits = n <= 4 ? image.led1 : image.led2;
        leds[std::to_string(n)] = ((bits >> ((n - 1) % 4)) & 1u) != 0;
    }
    json settings = json::object();
    for (const SettingField& field : SETTING_FIELDS) {
        const RegisterInfo* info = findRegister(field.registerAddress);
        if (!info) continue;
        settings[std::string(settingName(field))] = settingValueText(field, image.*info->field);
    }
    return json{{"chip", image.address}, {"channels", channels}, {"leds", leds}, {"settings", settings}};
}

void Runner::status(const Invocation& call) {
    const std::vector<uint8_t> chips = parseChips(call.chip, true);
    json all = json::array();
    for (const uint8_t chip : chips) all.push_back(chipStatus(configuration(chip)));
    if (options.json) {
        print(chips.size() == 1 ? all[0] : all);
        return;
    }
    for (const json& status : all) {
        out << "chip " << status["chip"].get<int>() << '\n';
        auto onOff = [&](const json& items) {
            std::string line;
            for (const auto& [key, value] : items.items()) line += " " + key + "=" + (value.get<bool>() ? "on" : "off");
            return line;
        };
        out << "  channels:" << onOff(status["channels"]) << '\n';
        out << "  leds:" << onOff(status["leds"]) << '\n';
        for (const auto& [key, value] : status["settings"].items())
            out << "  " << key << ": " << value.get<std::string>() << '\n';
    }
}

const SettingField& settingOrUsage(const std::string& name) {
    const SettingField* field = findSettingByName(name);
    if (!field) usage("unknown setting \"" + name + "\" (krvctl get --help lists them)");
    return *field;
}

void Runner::get(const Invocation& call) {
    const std::vector<uint8_t> chips = parseChips(call.chip, true);
    const SettingField& field = settingOrUsage(call.name);
    const RegisterInfo* info = findRegister(field.registerAddress);
    json all = json::array();
    for (const uint8_t chip : chips) {
        const VardenRegisters image = configuration(chip);
        const std::string value = settingValueText(field, image.*info->field);
        all.push_back(json{{"chip", chip}, {"setting", call.name}, {"value", value}});
        if (!options.json) out << (chips.size() > 1 ? "chip " + std::to_string(chip) + ": " : "") << value << '\n';
    }
    if (options.json) print(chips.size() == 1 ? all[0] : all);
}

void Runner::set(const Invocation& call) {
    const std::vector<uint8_t> chips = parseChips(call.chip, true);
    const SettingField& field = settingOrUsage(call.name);
    const std::optional<int> value = parseSettingValue(field, call.value);
    if (!value)
        usage("setting " + call.name + " takes one of: " + join(settingValueChoices(field), ", ") + "; not \"" +
              call.value + "\"");
    const RegisterInfo* info = findRegister(field.registerAddress);
    for (const uint8_t chip : chips) {
        // Read-modify-write as the page does it: the other bits of the
        // register keep what the chip holds now.
        VardenRegisters image = configuration(chip);
        if (settingLockedWhileChannelsOn(field) && anyChannelOn(image.enable))
            board("chip " + std::to_string(chip) + ": " + call.name +
                  " is locked while a channel is on; switch all channels of the chip off first");
        const uint8_t newValue = applySetting(field, image.*info->field, *value);
        sendOrFail(commands::writeRegister(chip, field.registerAddress, newValue));
    }
}

// --- switching

void Runner::switchChannels(const Invocation& call) {
    const std::vector<uint8_t> chips = parseChips(call.chip, true);
    const uint8_t mask = parseItems(call.name, 4, "channels");
    const bool on = parseOnOff(call.value);
    for (const uint8_t chip : chips) {
        const VardenRegisters image = configuration(chip);
        // The whole switch state in one command, bits 4-7 clear, as the window sends it.
        const uint8_t enable = static_cast<uint8_t>((on ? image.enable | mask : image.enable & ~mask) & 0x0F);
        sendOrFail(commands::setEnable(chip, enable));
        if (options.verbose) out << "chip " << int(chip) << ": switch state 0b" << toBinary8(enable) << '\n';
    }
}

void Runner::led(const Invocation& call) {
    const std::vector<uint8_t> chips = parseChips(call.chip, true);
    const uint8_t mask = parseItems(call.name, 8, "LEDs");
    const bool on = parseOnOff(call.value);
    const auto low = static_cast<uint8_t>(mask & 0x0F);
    const auto high = static_cast<uint8_t>(mask >> 4);
    for (const uint8_t chip : chips) {
        const VardenRegisters image = configuration(chip);
        const uint8_t led1 = static_cast<uint8_t>((on ? image.led1 | low : image.led1 & ~low) & 0x0F);
        const uint8_t led2 = static_cast<uint8_t>((on ? image.led2 | high : image.led2 & ~high) & 0x0F);
        sendOrFail(commands::setLed(chip, led1, led2));
    }
}

// --- register console

// The console's grammar and refusals: a line it answers with text only is refused.
std::vector<ConsoleAction> Runner::console(const std::string& line, uint8_t chip) {
    std::vector<ConsoleAction> actions = runConsoleCommand(line, chip);
    const bool sends = std::any_of(actions.begin(), actions.end(),
                                   [](const ConsoleAction& a) { return a.kind != ConsoleAction::Kind::Print; });
    if (!sends) usage(actions.empty() ? "refused" : actions.front().text);
    return actions;
}

void Runner::readRegister(const Invocation& call) {
    const uint8_t chip = parseChips(call.chip, false).front();
    const std::vector<ConsoleAction> actions = console("READ " + call.name, chip);
    BoardSession& link = session();
    std::optional<uint8_t> value;
    for (const ConsoleAction& action : actions) {
        if (action.kind == ConsoleAction::Kind::Send) {
            if (!link.link().sendPacketData(action.bytes.data(), static_cast<uint8_t>(action.bytes.size())))
                board("the bridge refused the command");
        } else if (action.kind == ConsoleAction::Kind::Print) {
            if (options.verbose) out << action.text << '\n';
        } else {
            BoardError error;
            const auto bytes = link.request(nullptr, commands::registerRead(chip), error);
            if (!bytes) board("register read failed: " + error.message);
            sHSSReceiveTransaction trans;
            trans.recData = *bytes;
            value = responses::rawReadValue(trans);
        }
    }
    if (!value) board("register read failed: short answer");
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02x", static_cast<unsigned>(*value));
    if (options.json)
        print(json{{"chip", chip}, {"register", call.name}, {"value", *value}, {"hex", hex}});
    else
        out << hex << '\n';
}

void Runner::writeRegister(const Invocation& call) {
    const uint8_t chip = parseChips(call.chip, false).front();
    const std::vector<ConsoleAction> actions = console("WRITE " + call.name + " " + call.value, chip);
    BoardSession& link = session();
    for (const ConsoleAction& action : actions) {
        if (action.kind == ConsoleAction::Kind::Send) {
            if (!link.link().sendPacketData(action.bytes.data(), static_cast<uint8_t>(action.bytes.size())))
                board("the bridge refused the command");
        } else if (action.kind == ConsoleAction::Kind::Print && options.verbose) {
            out << action.text << '\n';
        }
    }
}

// --- faults

json activeFaults(const VardenRegisters& block) {
    json list = json::array();
    for (const FaultSource& source : FAULT_SOURCES) {
        if (((block.*source.statusByte >> source.bit) & 1u) == 0) continue;
        const FaultRecordInfo& record = FAULT_CATALOGUE[static_cast<std::size_t>(source.catalogueIndex)];
        list.push_back(json{{"name", record.name}, {"description", record.description}});
    }
    return list;
}

void Runner::faults(const Invocation& call) {
    const std::vector<uint8_t> chips = parseChips(call.chip, true);
    if (call.watch) {
        watchFaults(chips);
        return;
    }
    json all = json::array();
    for (const uint8_t chip : chips) {
        BoardError error;
        const auto block = session().readFaults(chip, error);
        if (!block) board("chip " + std::to_string(chip) + ": fault read failed: " + error.message);
        all.push_back(json{{"chip", chip}, {"faults", activeFaults(*block)}});
    }
    if (options.json) {
        print(chips.size() == 1 ? all[0] : all);
        return;
    }
    for (const json& chip : all) {
        const std::string prefix = chips.size() > 1 ? "chip " + std::to_string(chip["chip"].get<int>()) + ": " : "";
        if (chip["faults"].empty()) out << prefix << "no active faults\n";
        for (const json& fault : chip["faults"])
            out << prefix << fault["name"].get<std::string>() << ": " << fault["description"].get<std::string>()
                << '\n';
    }
}

// Sleeps in short steps so that an interrupt ends the wait at once; false when interrupted.
// How long an output may take no line before what it still has queued is
// given up: short once an interrupt asks the run to end.
std::chrono::milliseconds outputStallLimit() {
    return interruptRequested() ? std::chrono::milliseconds(100) : std::chrono::milliseconds(2000);
}

bool sleepUnlessInterrupted(std::chrono::milliseconds period) {
    const auto end = std::chrono::steady_clock::now() + period;
    while (!interruptRequested()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) return true;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(end - now,
                                                                                   std::chrono::milliseconds(20)));
    }
    return false;
}

void Runner::watchFaults(const std::vector<uint8_t>& chips) {
    session();
    releaseStateEarly();
    // One set of records per chip: a script watching both wants each chip's own edges.
    std::map<uint8_t, std::array<HSSFault, FAULT_COUNT>> records;
    for (const uint8_t chip : chips) records.emplace(chip, makeFaultRecords());
    // Sleep first, then read, as the window's poller does.
    while (sleepUnlessInterrupted(FAULT_POLL_PERIOD)) {
        for (const uint8_t chip : chips) {
            BoardError error;
            const auto block = session().readFaults(chip, error);
            if (!block) board("chip " + std::to_string(chip) + ": fault read failed: " + error.message);
            const Clock::time_point now = Clock::now();
            for (const FaultChange& change : applyFaultBlock(*block, records.at(chip), now)) {
                if (change.edge == FaultEdge::None) continue;
                const FaultSource& source = FAULT_SOURCES[static_cast<std::size_t>(change.sourceIndex)];
                const bool rose = change.edge == FaultEdge::Rose;
                const std::string_view message = rose ? source.detectionMessage : source.recoveryMessage;
                const FaultRecordInfo& record = FAULT_CATALOGUE[static_cast<std::size_t>(source.catalogueIndex)];
                if (options.json) {
                    out << json{{"time", iso8601Utc(now)}, {"chip", chip}, {"edge", rose ? "rise" : "recovery"},
                                {"fault", record.name}, {"message", message}}
                               .dump()
                        << std::endl;
                } else {
                    out << iso8601Utc(now) << " chip " << int(chip) << ": " << message << std::endl;
                }
            }
        }
    }
}

// --- sense

// A CSV row as one line of JSON, its numbers as the row writes them:
// {"time": ..., "seconds": 1.2, "unit": "A", "values": {"1": 0.99, "3": 1.01}}.
std::string senseJsonRow(const std::string& csvRow, const std::vector<int>& channels, std::string_view unit) {
    std::vector<std::string> fields;
    std::stringstream columns(csvRow);
    for (std::string field; std::getline(columns, field, ',');) fields.push_back(field);
    const auto number = [](const std::string& text) {
        double value = 0;
        std::from_chars(text.data(), text.data() + text.size(), value);
        return value;
    };
    json values = json::object();
    for (std::size_t i = 0; i < channels.size() && i + 2 < fields.size(); ++i)
        values[std::to_string(channels[i])] = number(fields[i + 2]);
    return json{{"time", fields.at(0)}, {"seconds", number(fields.at(1))}, {"unit", unit}, {"values", values}}
        .dump();
}

// --count's rows: a whole number from 1 up; nullopt without --count, which
// streams until interrupted. A negative or overflowing number is refused
// rather than read as "no limit".
std::optional<long long> parseCount(const std::optional<std::string>& given) {
    if (!given) return std::nullopt;
    const std::string& text = *given;
    long long count = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, count);
    if (error == std::errc::result_out_of_range && text.front() != '-')
        usage("count \"" + text + "\" is too large");
    if (error != std::errc() || stop != end || count < 1)
        usage("count must be a whole number, 1 or more, not \"" + text + "\"");
    return count;
}

void Runner::sense(const Invocation& call) {
    const uint8_t chip = parseChips(call.chip, false).front();
    const SenseSource* source = findSenseSourceByName(lower(call.source));
    if (!source) usage("source must be current, temperature or voltage, not \"" + call.source + "\"");
    const std::vector<int> channels = itemsOf(parseItems(call.channels, 4, "channels"), 4);
    if (call.interval < MIN_SENSE_INTERVAL_MS)
        usage("interval must be at least " + std::to_string(MIN_SENSE_INTERVAL_MS) + " ms");
    const std::optional<long long> count = parseCount(call.count);

    // A file named by --output gets its rows through a writer of its own, so
    // that a disk that fills or a reader that stops ends the stream with the
    // reason instead of holding it up.
    std::unique_ptr<LineWriter> file;
    if (!call.output.empty()) {
        std::string error;
        file = openLineFile(pathFromUtf8(call.output), call.output, error);
        if (!file) board("cannot write " + call.output + ": " + error);
    }
    const auto emit = [&](const std::string& line) {
        if (file)
            file->write(line);
        else
            out << line << '\n' << std::flush;
    };

    BoardSession& link = session();
    releaseStateEarly();
    sendOrFail(commands::setSense(source->code, true));
    // --json prints the rows as JSON lines; a file named by --output is CSV either way.
    const bool jsonRows = options.json && call.output.empty();
    if (!jsonRows) emit(senseCsvHeader(*source, channels));

    const auto started = std::chrono::steady_clock::now();
    std::optional<CommandError> failure;
    long long rows = 0;
    while ((!count || rows < *count) &&
           sleepUnlessInterrupted(std::chrono::milliseconds(call.interval))) {
        BoardError error;
        const auto bytes = link.request(nullptr, commands::senseRead(), error);
        if (!bytes) {
            failure = CommandError{EXIT_BOARD, "sense read failed: " + error.message};
            break;
        }
        sHSSReceiveTransaction trans;
        trans.recData = *bytes;
        std::vector<float> values;
        for (const int channel : channels) {
            const auto raw = responses::senseReading(trans, chip, channel);
            values.push_back(raw ? convertRawADCValue(*raw, source->code) : 0.0f);
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // Flushed row by row: a script reading the file, or an interrupt, sees every sample taken.
        const std::string row = senseCsvRow(Clock::now(), seconds, values);
        emit(jsonRows ? senseJsonRow(row, channels, source->unit) : row);
        ++rows;
        if (file && file->problem()) break;
    }
    // The bridge stops streaming whatever ended the loop.
    commands::send(link.link(), commands::setSense(source->code, false));
    if (file) {
        file->close(outputStallLimit());
        if (const std::optional<std::string> problem = file->problem()) {
            const std::string message = "cannot write " + *problem;
            if (failure)
                failure->message += "; " + message;
            else
                failure = CommandError{EXIT_BOARD, message};
        }
    }
    if (failure) throw *failure;
}

// --- configuration files

void Runner::save(const Invocation& call) {
    VardenRegisters first = configuration(UNIT_1_ADDR);
    VardenRegisters second = configuration(UNIT_2_ADDR);
    const std::string text = writeConfigurationText(first, second);
    if (const auto error = saveConfigurationFile(call.name, text)) board(call.name + ": " + *error);
}

void Runner::load(const Invocation& call) {
    const ReadResult file = readConfigurationFile(call.name);
    if (!file.contents) board(call.name + ": " + file.error);
    const VardenRegisters first = configuration(UNIT_1_ADDR);
    const VardenRegisters second = configuration(UNIT_2_ADDR);
    const LoadResult result = prepareConfigurationLoad(*file.contents, first, second);
    switch (result.outcome) {
    case LoadOutcome::ChannelsEnabled:
        board(CHANNELS_ENABLED_TEXT);
    case LoadOutcome::WrongFormat:
        board(call.name + ": File is in wrong format.");
    case LoadOutcome::ParseError:
        board(call.name + ": Parse Error! (" + result.detail + ")");
    case LoadOutcome::Loaded:
        break;
    }
    // Nothing is sent before the whole file has parsed, so a bad file changes neither chip.
    VardenConfiguration image1(UNIT_1_ADDR);
    image1.assignRegisters(result.first);
    VardenConfiguration image2(UNIT_2_ADDR);
    image2.assignRegisters(result.second);
    const bool firstWritten = commands::sendWholeImage(session().link(), image1);
    const bool secondWritten = commands::sendWholeImage(session().link(), image2);
    if (!firstWritten || !secondWritten)
        board("the bridge refused register writes; the chips may not hold " + call.name);
}

// --- bridge

void Runner::dfu(const Invocation& call, bool inBatch) {
    if (!call.yes) {
        if (inBatch) usage("dfu in a batch needs --yes");
        // Nobody is there to answer a pipe or a file: refuse before asking.
        if (!isTerminal(in)) usage("standard input is not a terminal to confirm on; use --yes");
        err << "Put the bridge into firmware-update mode? It leaves the bus until it is updated or replugged. [y/N]"
            << std::endl;
        std::string answer;
        std::getline(in, answer);
        const std::string reply = lower(answer);
        if (reply != "y" && reply != "yes") board("not confirmed");
    }
    sendOrFail(commands::enterDfu());
    if (options.json)
        print(json{{"dfu", true}, {"message", DFU_MESSAGE}});
    else
        out << DFU_MESSAGE << '\n';
}

void Runner::reset() {
    if (!options.simulate) usage("reset works on the simulated board only (--simulate)");
    board_.reset();
    if (!stateLock) {
        std::string error;
        stateLock = StateLock::acquire(simulatorStatePath(), error);
        if (!stateLock) {
            if (interruptRequested())
                throw CommandError{EXIT_SIGNAL_BASE + interruptSignal(),
                                   "interrupted while waiting for the simulated board"};
            board("simulated board: cannot lock its state: " + error);
        }
    }
    simulator = std::make_shared<BridgeSimulator>();
    simulator->restoreState(freshSimulatorState());
    stateDirty = true;
}

// --- command line

// Splits a batch line into words as a POSIX shell quotes them, so that a
// line reads as the command would in a script, but expands nothing (no
// variables, no wildcards): blanks separate words; single quotes keep
// everything up to the next one; double quotes keep everything, except that
// a backslash before " \ $ or ` stands for that character alone; outside
// quotes a backslash keeps the next character; # starts a comment only at
// the start of a word. The carriage return of a line written on Windows is
// a blank.
std::vector<std::string> splitBatchLine(std::string_view line) {
    constexpr std::string_view ESCAPED_IN_DOUBLE_QUOTES = "\"\\$`";
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
            continue;
        }
        if (c == '#' && !inWord) break;
        inWord = true;
        if (c == '\\') {
            if (i + 1 == line.size() || (i + 2 == line.size() && line[i + 1] == '\r'))
                usage("a backslash ends the line (a line cannot go on to the next; \\\\ is a backslash)");
            word += line[++i];
        } else if (c == '\'') {
            const std::size_t close = line.find('\'', i + 1);
            if (close == std::string_view::npos)
                usage("the single quote at column " + std::to_string(i + 1) + " is not closed");
            word.append(line.substr(i + 1, close - i - 1));
            i = close;
        } else if (c == '"') {
            const std::size_t open = i;
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                if (line[i] == '\\' && i + 1 < line.size() &&
                    ESCAPED_IN_DOUBLE_QUOTES.find(line[i + 1]) != std::string_view::npos)
                    ++i;
                word += line[i];
            }
            if (i == line.size())
                usage("the double quote at column " + std::to_string(open + 1) +
                      " is not closed (inside double quotes a \" is written \\\")");
        } else {
            word += c;
        }
    }
    if (inWord) words.push_back(std::move(word));
    return words;
}

std::string settingsHelp() {
    std::string text = "Settings and their values:\n";
    for (const SettingField& field : SETTING_FIELDS) {
        text += "  " + std::string(settingName(field)) + ": " + join(settingValueChoices(field), " | ");
        if (settingLockedWhileChannelsOn(field)) text += "  (locked while a channel is on)";
        text += "\n";
    }
    return text;
}

const std::string BATCH_HELP =
    "Each line is one command as it would follow \"krvctl\" in a shell script, without krvctl's own\n"
    "options (those go before \"batch\"). Its words are quoted as in a POSIX shell; nothing is expanded:\n"
    "  'single quotes' keep every character up to the next single quote;\n"
    "  \"double quotes\" keep every character, except that \\\" \\\\ \\$ \\` stand for \" \\ $ `;\n"
    "  outside quotes a backslash keeps the next character, a blank or a quote too;\n"
    "  # starts a comment at the start of a word; blank lines are skipped.\n"
    "An unclosed quote, or a backslash that ends a line, is a usage error that names the line.\n"
    "Not available inside a batch: list, sense, reset, batch and faults --watch (run each as a\n"
    "command of its own); dfu only with --yes. Interrupted (SIGINT or SIGTERM), a batch runs no\n"
    "further line, says where it stopped and exits 130 or 143.\n\n"
    "Example, steps.txt:\n"
    "  # a gentler inrush on both chips, then channel 1 on\n"
    "  set 2 inrush-limit 'Current limit 0.5x level during \"duration\"'\n"
    "  set 5 inrush-limit \"Current limit 0.5x level during \\\"duration\\\"\"\n"
    "  switch 2 1 on\n"
    "run as:\n"
    "  krvctl --simulate batch steps.txt";

// The commands, shared by the program's own command line and each batch line.
void addCommands(CLI::App& app, Invocation& call, bool inBatch) {
    auto command = [&](const std::string& name, const std::string& description, const std::string& example) {
        CLI::App* sub = app.add_subcommand(name, description);
        sub->footer("Example:\n  " + example);
        sub->callback([&call, name] { call.command = name; });
        return sub;
    };
    auto chipArg = [&](CLI::App* sub, bool both) {
        sub->add_option("CHIP", call.chip, both ? "2, 5 or both" : "2 or 5")->required();
    };

    if (!inBatch) command("list", "List every bridge found, or say why one cannot be opened.", "krvctl list");

    CLI::App* status = command("status", "Switch state, LEDs and every setting of a chip, in words.",
                               "krvctl --simulate status 2 --json");
    chipArg(status, true);

    CLI::App* get = command("get", "Show one setting.", "krvctl --simulate get 2 current-limit-ch12");
    chipArg(get, true);
    get->add_option("SETTING", call.name, "setting name (see below)")->required();
    get->footer("Example:\n  krvctl --simulate get 2 current-limit-ch12\n\n" + settingsHelp());

    CLI::App* set = command("set", "Change one setting (one register write, as the settings page does).",
                            "krvctl --simulate set 2 current-limit-ch12 1.2A");
    chipArg(set, true);
    set->add_option("SETTING", call.name, "setting name (see below)")->required();
    set->add_option("VALUE", call.value, "value as the settings page shows it")->required();
    set->footer("Example:\n  krvctl --simulate set 2 current-limit-ch12 1.2A\n\n" + settingsHelp());

    CLI::App* sw = command("switch", "Switch channels on or off.", "krvctl --simulate switch 2 1,2 on");
    chipArg(sw, true);
    sw->add_option("CHANNELS", call.name, "1, 1,3, 1-4 or all")->required();
    sw->add_option("STATE", call.value, "on or off")->required();

    CLI::App* led = command("led", "Switch LEDs on or off.", "krvctl --simulate led 5 1-8 on");
    chipArg(led, true);
    led->add_option("LEDS", call.name, "1 to 8: 1, 1,3, 5-8 or all")->required();
    led->add_option("STATE", call.value, "on or off")->required();

    CLI::App* read = command("read", "Read one register (hex address, with or without 0x).",
                             "krvctl --simulate read 2 0x2e");
    chipArg(read, false);
    read->add_option("REG", call.name, "register address in hex")->required();

    CLI::App* write = command("write", "Write one register (hex address and value, with or without 0x).",
                              "krvctl --simulate write 2 21 05");
    chipArg(write, false);
    write->add_option("REG", call.name, "register address in hex")->required();
    write->add_option("VALUE", call.value, "value in hex")->required();

    CLI::App* faults = command("faults", "Active faults by name and description; --watch prints each rise "
                                         "and recovery as it happens, until interrupted.",
                               "krvctl --simulate faults 2 --json");
    chipArg(faults, true);
    if (!inBatch) faults->add_flag("--watch", call.watch, "follow the faults every 500 ms until Ctrl-C");

    if (!inBatch) {
        CLI::App* sense = command("sense", "Sense data as CSV: time, seconds since start, one column per channel.",
                                  "krvctl --simulate sense 2 --source current --channels 1,2 --count 20 "
                                  "--output load.csv");
        chipArg(sense, false);
        sense->add_option("--source", call.source, "current, temperature or voltage")->required();
        sense->add_option("--channels", call.channels, "1, 1,3, 1-4 or all")->required();
        sense->add_option("--interval", call.interval, "milliseconds between samples (default 300)");
        sense->add_option_function<std::string>(
            "--count", [&call](const std::string& text) { call.count = text; },
            "number of rows, 1 or more; without it, until Ctrl-C");
        sense->add_option("--output", call.output, "CSV file instead of standard output");
    }

    CLI::App* save = command("save", "Save both chips' configuration to a file (the window's format).",
                             "krvctl --simulate save board.txt");
    save->add_option("FILE", call.name, "configuration file")->required();

    CLI::App* load = command("load", "Load a configuration file into both chips (refused while a channel is on).",
                             "krvctl --simulate load board.txt");
    load->add_option("FILE", call.name, "configuration file")->required();

    CLI::App* dfu = command("dfu", "Put the bridge into firmware-update mode.", "krvctl dfu --yes");
    dfu->add_flag("--yes", call.yes, "do not ask for confirmation");

    if (!inBatch) {
        command("reset", "Start the simulated board afresh (with --simulate).", "krvctl --simulate reset");
        CLI::App* batch = command("batch", "Run one command per line of FILE (- for standard input) on one "
                                           "open bridge, stopping at the first failure; # starts a comment.",
                                  "krvctl --simulate batch steps.txt");
        batch->add_option("FILE", call.name, "command file, or -")->required();
        batch->footer(BATCH_HELP);
    }
    app.require_subcommand(1);
}

// A batch line's first word, checked before the line is parsed, so that a
// mistake is named instead of reported as a missing command.
void checkBatchCommand(const std::vector<std::string>& words, CLI::App& batchLine) {
    const std::string& first = words.front();
    if (first.rfind('-', 0) == 0)
        usage("a line starts with a command, not \"" + first + "\" (krvctl's own options go before \"batch\")");
    const auto knows = [&](CLI::App& app) {
        try {
            app.get_subcommand(first);
            return true;
        } catch (const CLI::OptionNotFound&) {
            return false;
        }
    };
    if (!knows(batchLine)) {
        // Each of these wants the run to itself: a stream, the whole board, the bridges or another batch.
        Invocation unused;
        CLI::App program;
        addCommands(program, unused, false);
        if (knows(program)) usage(first + " is not available inside a batch; run it as a command of its own");
        usage("unknown command \"" + first + "\"");
    }
    if (first == "faults" && std::find(words.begin(), words.end(), "--watch") != words.end())
        usage("faults --watch is not available inside a batch; run it as a command of its own");
}

int Runner::run(const Invocation& call, bool inBatch) {
    const std::string& c = call.command;
    if (c == "list") list();
    else if (c == "status") status(call);
    else if (c == "get") get(call);
    else if (c == "set") set(call);
    else if (c == "switch") switchChannels(call);
    else if (c == "led") led(call);
    else if (c == "read") readRegister(call);
    else if (c == "write") writeRegister(call);
    else if (c == "faults") faults(call);
    else if (c == "sense") sense(call);
    else if (c == "save") save(call);
    else if (c == "load") load(call);
    else if (c == "dfu") dfu(call, inBatch);
    else if (c == "reset") reset();
    else if (c == "batch") batch(call);
    else usage("unknown command " + c);
    return EXIT_OK;
}

void Runner::batch(const Invocation& call) {
    std::string text;
    if (call.name == "-") {
        std::ostringstream all;
        all << in.rdbuf();
        text = all.str();
    } else {
        const ReadResult file = readConfigurationFile(call.name);  // regular files only, size-limited
        if (!file.contents) board(call.name + ": " + file.error);
        text = *file.contents;
    }
    if (text.size() > MAX_BATCH_FILE_SIZE) usage("batch file too large");

    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(std::move(line));
    const int last = static_cast<int>(lines.size());

    // A script that is stopped must not look as if it ran: the lines left are said.
    const auto interrupted = [&](int number) {
        const std::string notRun = number == last ? "line " + std::to_string(last) + " not run"
                                                  : "lines " + std::to_string(number) + " to " +
                                                        std::to_string(last) + " not run";
        return CommandError{EXIT_SIGNAL_BASE + interruptSignal(),
                            "interrupted at line " + std::to_string(number) + "; " + notRun};
    };
    for (int number = 1; number <= last; ++number) {
        try {
            std::vector<std::string> words = splitBatchLine(lines[number - 1]);
            if (words.empty()) continue;
            if (interruptRequested()) throw interrupted(number);
            Invocation step;
            CLI::App app{"krvctl batch line"};
            addCommands(app, step, true);
            checkBatchCommand(words, app);
            const std::string command = words.front();
            std::reverse(words.begin(), words.end());  // CLI11 takes them last first, and uses them up
            try {
                app.parse(words);
            } catch (const CLI::CallForHelp&) {
                usage("--help is not available inside a batch; run krvctl " + command + " --help");
            } catch (const CLI::ParseError& e) {
                usage(e.what());
            }
            run(step, true);
        } catch (const CommandError& e) {
            // A line cut short by the interrupt (a wait it ended) did not run either.
            if (interruptRequested()) throw interrupted(number);
            throw CommandError{e.code, "line " + std::to_string(number) + ": " + e.message};
        }
    }
}

}  // namespace

int runKrvctl(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, std::istream& in) {
    GlobalOptions options;
    Invocation call;
    CLI::App app{"krvctl: the KRV610H38 evaluation board from the command line.\n"
                 "Exit codes: 0 success, 1 the board refused, did not answer or is absent (or a file failed, "
                 "or the simulated board's state could not be kept), 2 usage error, 130 or 143 a batch "
                 "stopped by SIGINT or SIGTERM."};
    app.name("krvctl");
    app.set_version_flag("--version", std::string("krvctl ") + KRVCTL_VERSION, "print krvctl's version");
    app.add_flag("--simulate", options.simulate,
                 "use the built-in simulated board (kept between runs in a state file)");
    app.add_option("--device", options.device,
                   "the bridge as list names it: its hidraw node, or its interface path on Windows "
                   "(default: the first bridge found)");
    app.add_flag("--json", options.json,
                 "print results as JSON (a command that only changes the board prints nothing either way)");
    app.add_flag("--verbose", options.verbose, "print the link diagnostics on standard output");
    app.add_option("--trace", options.traceFile, "write every report to and from the bridge to FILE")
        ->type_name("FILE");
    app.fallthrough();
    app.footer("Run krvctl COMMAND --help for a command's arguments and an example.\n\nExample:\n"
               "  krvctl --simulate switch 2 1,2 on && krvctl --simulate --json status 2");
    addCommands(app, call, false);

    // An unknown command is named rather than reported as a missing one.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--device" || args[i] == "--trace") {
            ++i;
            continue;
        }
        if (args[i].rfind("-", 0) == 0) continue;
        try {
            app.get_subcommand(args[i]);
        } catch (const CLI::OptionNotFound&) {
            err << "krvctl: unknown command \"" << args[i] << "\" (krvctl --help lists them)\n";
            return EXIT_USAGE;
        }
        break;
    }

    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        // The help of the command asked about, else the program's.
        const std::vector<CLI::App*> asked = app.get_subcommands();
        out << (asked.empty() ? app.help() : asked.front()->help());
        return EXIT_OK;
    } catch (const CLI::CallForAllHelp&) {
        out << app.help("", CLI::AppFormatMode::All);
        return EXIT_OK;
    } catch (const CLI::CallForVersion& e) {
        out << e.what() << '\n';
        return EXIT_OK;
    } catch (const CLI::ParseError& e) {
        err << "krvctl: " << e.what() << '\n';
        return EXIT_USAGE;
    }

    if (!options.traceFile.empty()) {
        options.trace = std::make_shared<LinkTrace>();
        if (const std::optional<std::string> problem = options.trace->writeToFile(options.traceFile)) {
            err << "krvctl: " << *problem << '\n';
            return EXIT_BOARD;
        }
    }
    HSSCommunicationManager::setVerboseMode(options.verbose);
    installInterruptHandlers();
    Runner runner(options, out, err, in);
    std::optional<CommandError> failure;
    try {
        runner.run(call, false);
    } catch (const CommandError& e) {
        failure = e;
    }
    // Only a board that is kept has done what the run printed.
    if (const std::optional<std::string> lost = runner.finish()) {
        if (failure)
            failure->message += "; " + *lost;
        else
            failure = CommandError{EXIT_BOARD, *lost};
    } else {
        runner.releaseOutput();
    }
    out.flush();
    // The trace's problems are told once, after what the command said.
    std::optional<std::string> traceProblem;
    if (options.trace) traceProblem = options.trace->closeFile(outputStallLimit());
    if (failure) err << "krvctl: " << call.command << ": " << failure->message << '\n';
    if (traceProblem) err << "krvctl: " << *traceProblem << '\n';
    if (failure) return failure->code;
    return traceProblem ? EXIT_BOARD : EXIT_OK;
}

}  // namespace krvctl
