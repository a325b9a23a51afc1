// Writes the seed corpora of the fuzz targets from the program's own parts:
// configuration files from the saver, the descriptor and the answers from the
// simulated bridge, console lines for the registers of the register map.
// Usage: make_fuzz_corpus <corpus directory>; one subdirectory per target.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "config/ConfigurationFile.h"
#include "link/CommandSet.h"
#include "model/RegisterMap.h"
#include "model/SenseData.h"
#include "model/SettingFields.h"
#include "model/SettingNames.h"
#include "sim/BridgeSimulator.h"
#include "sim/SimulatorStateFile.h"

namespace fs = std::filesystem;

namespace {

void write(const fs::path& dir, const std::string& name, const std::string& bytes) {
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary) << bytes;
}

std::string text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

void configSeeds(const fs::path& dir, const BridgeSimulator& board) {
    const std::string saved = writeConfigurationText(board.chipRegisters(UNIT_1_ADDR), board.chipRegisters(UNIT_2_ADDR));
    write(dir, "saved-crlf", saved);
    write(dir, "saved-blank", writeConfigurationText(VardenRegisters{}, VardenRegisters{}));

    std::string lf;
    for (char c : saved) {
        if (c != '\r') lf += c;
    }
    write(dir, "saved-lf", lf);
    write(dir, "saved-bom", "\xEF\xBB\xBF" + saved);
    write(dir, "saved-cut", saved.substr(0, saved.size() / 3));
}

void descriptorSeeds(const fs::path& dir) {
    const std::vector<uint8_t>& descriptor = BridgeSimulator::reportDescriptor();
    write(dir, "bridge", text(descriptor));
    // The same reports inside a Push/Pop pair and followed by a long item.
    std::vector<uint8_t> wrapped{0xA4};
    wrapped.insert(wrapped.end(), descriptor.begin(), descriptor.end());
    wrapped.insert(wrapped.end(), {0xB4, 0xFE, 0x01, 0x00, 0x00});
    write(dir, "bridge-wrapped", text(wrapped));
}

void consoleSeeds(const fs::path& dir) {
    int n = 0;
    for (const RegisterInfo& reg : {REGISTER_MAP.front(), REGISTER_MAP[4], REGISTER_MAP.back()}) {
        // The first byte picks the chip.
        const std::string chip(1, static_cast<char>(n % 2));
        char line[64];
        std::snprintf(line, sizeof line, "READ %02X", reg.address);
        write(dir, "read-" + std::to_string(n), chip + line);
        std::snprintf(line, sizeof line, "WRITE 0x%02x 0x%02X", reg.address, 0x5A);
        write(dir, "write-" + std::to_string(n), chip + line);
        ++n;
    }
    write(dir, "lower-read", std::string("\x01") + "read 0x1d");
    write(dir, "unknown", std::string("\x00", 1) + "HELLO  WORLD");
}

// One record per answer: the selector, then the 64-byte report as the bridge gives it.
class AnswerRecorder {
public:
    explicit AnswerRecorder(BridgeSimulator& board) : board(board) {}

    void command(const HSSCommand& command) {
        std::vector<uint8_t> report(BridgeSimulator::FEATURE_REPORT_LENGTH, 0);
        const std::vector<uint8_t> bytes = command.bytes();
        std::copy(bytes.begin(), bytes.end(), report.begin());
        board.setFeature(report.data(), report.size());
    }

    std::string answer(uint8_t reportId, bool secondChip, uint8_t sourceItem = 0) {
        std::string record(1, static_cast<char>(fuzzinput::answerSelector(reportId, secondChip, sourceItem)));
        std::vector<uint8_t> report(fuzzinput::ANSWER_LENGTH, 0);
        report[0] = reportId;
        board.getFeature(report.data(), report.size());
        return record + text(report);
    }

private:
    BridgeSimulator& board;
};

void answerSeeds(const fs::path& dir, BridgeSimulator& board) {
    AnswerRecorder bridge(board);
    std::string all;
    for (bool second : {false, true}) {
        const uint8_t chip = second ? UNIT_2_ADDR : UNIT_1_ADDR;
        const std::string suffix = second ? "-05" : "-02";
        bridge.command(commands::readConfig(chip));
        write(dir, "config" + suffix, bridge.answer(HSS_CONFIG_ID, second));
        bridge.command(commands::readFault(chip));
        const std::string fault = bridge.answer(HSS_FAULT_ID, second);
        write(dir, "fault" + suffix, fault);
        bridge.command(commands::readRegister(chip, 0x21));
        write(dir, "rawread" + suffix, bridge.answer(HSS_RAWREAD_ID, second));
        all += fault;
    }
    for (uint8_t item = 0; item < SENSE_SOURCES.size(); ++item) {
        bridge.command(commands::setSense(SENSE_SOURCES[item].code, true));
        board.advanceModelTime(std::chrono::milliseconds(500));
        const std::string sense = bridge.answer(HSS_SENSE_ID, false, item);
        write(dir, "sense-" + std::to_string(item), sense);
        all += sense;
    }
    // The faults cleared by the read: a second fault read gives falling edges.
    bridge.command(commands::readFault(UNIT_1_ADDR));
    all += bridge.answer(HSS_FAULT_ID, false);
    write(dir, "sequence", all);
}

void simulatorStateSeeds(const fs::path& dir, const BridgeSimulator& board) {
    write(dir, "fresh", serializeSimulatorState(freshSimulatorState()));
    const std::string demo = serializeSimulatorState(board.saveState());
    write(dir, "demo", demo);
    write(dir, "demo-cut", demo.substr(0, demo.size() / 2));
}

// The field, the register value, the switch state, the value written over
// it, the address selector, then a value word as the settings show it.
void settingSeeds(const fs::path& dir, const BridgeSimulator& board) {
    const VardenRegisters chip = board.chipRegisters(UNIT_1_ADDR);
    for (uint8_t index : {0, 4, 9, 12, 17, 22, 63}) {
        if (index >= SETTING_FIELDS.size()) continue;
        const SettingField& field = SETTING_FIELDS[index];
        const RegisterInfo* info = findRegister(field.registerAddress);
        const uint8_t value = info ? uint8_t(chip.*info->field) : uint8_t(0);
        const std::string head{char(index), char(value), char(chip.enable), char(value ^ 0x30), 0};
        write(dir, "value-" + std::to_string(index), head + settingValueText(field, value));
    }
    write(dir, "name", std::string{4, 0x2B, 0x05, 0x10, 0} + std::string(SETTING_NAMES[4].name));
    write(dir, "hex", std::string{1, 0x21, 0x00, 0x05, char(0x80 | 0x21)} + " 0x3c ");
}

// krvctl's lists: the channel or LED selector, then the list as its help shows it.
void channelSeeds(const fs::path& dir) {
    write(dir, "one", std::string(1, 0) + "1");
    write(dir, "two", std::string(1, 0) + "1,3");
    write(dir, "range", std::string(1, 0) + "1-4");
    write(dir, "all", std::string(1, 0) + "ALL");
    write(dir, "leds", std::string(1, 1) + "1,5-8");
}

// krvctl batch files made of the examples its help gives.
void batchSeeds(const fs::path& dir) {
    write(dir, "steps", "# board bring-up\nswitch 2 1,2 on\nstatus both\nset 2 current-limit-ch12 1.2A\n");
    write(dir, "registers", "write 2 21 05\r\nread 2 0x2e\r\nled 5 1-8 on\r\nfaults 2\r\n");
    write(dir, "quoted",
          "set 5 inrush-limit \"Current limit 2x level during \\\"duration\\\"\"\n"
          "set 2 inrush-limit 'Current limit 0.5x level during \"duration\"'\nget both inrush-limit\n");
    write(dir, "refused", "switch 2 1 on\nset 2 parallel-ch12 checked\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
        return 2;
    }
    const fs::path root(argv[1]);

    // The simulated board as the demo starts it: powered up, channels on with
    // loads, one open load, so the answers carry faults and moving readings.
    BridgeSimulator board;
    board.powerUp();
    AnswerRecorder(board).command(commands::setEnable(UNIT_1_ADDR, 0x07));
    AnswerRecorder(board).command(commands::writeRegister(UNIT_2_ADDR, 0x21, 0x3C));
    board.setChannelLoad(UNIT_1_ADDR, 2, 0.0);
    board.advanceModelTime(std::chrono::milliseconds(2000));

    configSeeds(root / "config", board);
    descriptorSeeds(root / "descriptor");
    consoleSeeds(root / "console");
    answerSeeds(root / "answers", board);
    simulatorStateSeeds(root / "simstate", board);
    settingSeeds(root / "settings", board);
    channelSeeds(root / "channels");
    batchSeeds(root / "batch");
    return 0;
}
