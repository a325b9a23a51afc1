// The bridge's vocabulary in one place: how each of the eight commands is
// built, which report each request is answered with, and where the data sits
// in each response. Views never index a report buffer themselves.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "link/HSSCommand.h"
#include "link/HSSCommunicationManager.h"

class VardenConfiguration;

inline constexpr uint8_t UNIT_1_ADDR = 0x02;
inline constexpr uint8_t UNIT_2_ADDR = 0x05;
inline constexpr uint8_t SENSE_SETUP_ADDR = 0x00;

enum HSSCommandCode : uint8_t {
    HSS_CMD_SET_ENABLE = 1,
    HSS_CMD_SET_LED = 2,
    HSS_CMD_READ_CONFIG = 3,
    HSS_CMD_SET_SENSE = 4,
    HSS_CMD_READ_FAULT = 5,
    HSS_CMD_READ_REGISTER = 6,
    HSS_CMD_WRITE_REGISTER = 7,
    HSS_CMD_ENTER_DFU = 8,
};

// Response sizes, ready flag in byte 0.
inline constexpr uint8_t RAWREAD_RESPONSE_SIZE = 3;
inline constexpr uint8_t FAULT_RESPONSE_SIZE = 12;
inline constexpr uint8_t SENSE_RESPONSE_SIZE = 10;
inline constexpr uint8_t CONFIG_RESPONSE_SIZE = 20;

namespace commands {

HSSCommand setEnable(uint8_t chip, uint8_t enableBits);
HSSCommand setLed(uint8_t chip, uint8_t led1to4, uint8_t led5to8);
HSSCommand readConfig(uint8_t chip);
HSSCommand setSense(uint8_t sourceCode, bool start);
HSSCommand readFault(uint8_t chip);
HSSCommand readRegister(uint8_t chip, uint8_t registerAddress);
HSSCommand writeRegister(uint8_t chip, uint8_t registerAddress, uint8_t value);
HSSCommand enterDfu();

// The eighteen commands that write a whole image to its chip: seventeen
// register writes, then the switch state through HSS_CMD_SET_ENABLE, so that
// channels come on only after everything else is written.
std::vector<HSSCommand> writeWholeImage(const VardenConfiguration& image);

// Transactions with the default attempts and delays and a fresh zeroed
// RECEIVE_BUFFER_SIZE-byte buffer.
sHSSReceiveTransaction configRead(uint8_t chip);
sHSSReceiveTransaction faultRead(uint8_t chip);
sHSSReceiveTransaction senseRead();
sHSSReceiveTransaction registerRead(uint8_t chip);

// Sends one command through the link; the link's verdict is passed on.
bool send(HSSCommunicationManager& link, const HSSCommand& command);

// The configuration load's write of one image: writeWholeImage() sent in
// order, every command even after a refusal; true when all were accepted.
bool sendWholeImage(HSSCommunicationManager& link, const VardenConfiguration& image);
// The command's name, e.g. "HSS_CMD_READ_CONFIG"; empty for an unknown opcode.
std::string_view commandName(uint8_t opCode);

// A command report taken apart: untrusted bytes, so the payload is whatever
// follows the address byte, however short.
struct CommandParts {
    uint8_t opCode = 0;
    uint8_t address = 0;
    std::span<const uint8_t> payload;
};
// The parts of a framed command (report ID, marker, opcode, address byte);
// nullopt for anything else.
std::optional<CommandParts> parseCommand(std::span<const uint8_t> report);
// Whether the address byte names a chip: it does for every command but the
// sense setup (both chips at once) and the firmware update (the bridge's own).
bool addressesChip(uint8_t opCode);
// The answer report a command has the bridge prepare: the read's answer, or
// for a sense start the readings it streams from then on; nullopt otherwise.
std::optional<uint8_t> answerReportFor(const CommandParts& command);
// A command report as it goes on the wire (framing included, padding
// optional), in words: its name, chip and payload, e.g.
// "HSS_CMD_WRITE_REGISTER chip 0x02 KRV610H38_DEV_CONFIG1 (0x21) = 0x05".
// Untrusted bytes: anything that is not a framed command says so.
std::string describeCommand(std::span<const uint8_t> report);

}  // namespace commands

namespace responses {

// Each returns nullopt when the transaction's buffer is too short for the layout.
std::optional<std::array<uint8_t, 18>> configBlock(const sHSSReceiveTransaction& trans);   // bytes 2..19
std::optional<std::array<uint8_t, 10>> faultBlock(const sHSSReceiveTransaction& trans);    // bytes 2..11
std::optional<uint8_t> rawReadValue(const sHSSReceiveTransaction& trans);                  // byte 2
// Raw reading of one channel (1..4) of one chip (UNIT_1_ADDR or UNIT_2_ADDR).
std::optional<uint8_t> senseReading(const sHSSReceiveTransaction& trans, uint8_t chip, int channel);
std::optional<uint8_t> inputVoltageReading(const sHSSReceiveTransaction& trans);           // byte 9

// The same on an answer's bytes as the trace keeps them (ready flag in byte 0).
std::optional<std::array<uint8_t, 18>> configBlock(std::span<const uint8_t> answer);
std::optional<std::array<uint8_t, 10>> faultBlock(std::span<const uint8_t> answer);
std::optional<uint8_t> rawReadValue(std::span<const uint8_t> answer);
std::optional<uint8_t> senseReading(std::span<const uint8_t> answer, uint8_t chip, int channel);
std::optional<uint8_t> inputVoltageReading(std::span<const uint8_t> answer);

// A sense answer's readings: both chips' four channels and the input
// voltage, raw as the bridge sends them. The one decoding of the sense
// layout: the board, the window and the traffic view all read it here.
struct SenseReadings {
    std::array<std::array<uint8_t, 4>, 2> raw{};   // [0]: chip UNIT_1_ADDR, [1]: UNIT_2_ADDR; channels 1..4
    uint8_t supplyRaw = 0;
    // Raw reading of chip's channel (1..4); 0 for anything else.
    uint8_t reading(uint8_t chip, int channel) const;
};
// nullopt when the answer is too short for the layout.
std::optional<SenseReadings> senseReadings(std::span<const uint8_t> answer);
std::optional<SenseReadings> senseReadings(const sHSSReceiveTransaction& trans);

// The answer report's name, e.g. "HSS_CONFIG_ID"; empty for an unknown ID.
std::string_view answerName(uint8_t reportId);
// An answer as the receiver gets it (ready flag in byte 0), in words, for the
// chip the transaction named, e.g. "HSS_RAWREAD_ID chip 0x02 value 0x05".
std::string describeAnswer(uint8_t reportId, uint8_t addr, std::span<const uint8_t> answer);

}  // namespace responses
