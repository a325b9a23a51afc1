// A stand-in for the bridge board and its two switch chips, as the program
// sees them over HID: it takes command reports 0x3F and answers feature
// reports 0x3B to 0x3E with the ready flag in byte 0. It holds both chips'
// registers and fault bytes and a small physical model (loads, junction
// temperatures, supply) so that sensing shows moving, plausible data.
// One object serves the unit tests, the GUI tests, the umockdev end-to-end
// tests and the demo mode. Every method is safe to call from any thread.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "model/VardenConfiguration.h"

// One command as the bridge received it.
struct ReceivedCommand {
    uint8_t opCode = 0;
    uint8_t address = 0;
    std::vector<uint8_t> payload;   // bytes after the address, up to the first padding-only tail
    std::vector<uint8_t> raw;       // the whole feature report as received, padding included
};

// Fault block byte positions, for the fault API.
enum class FaultByte : int {
    FaultType = 0, ChannelFault, GlobalFault, ShortFault, WireOffStateFault,
    WireOnStateFault, IlimFault, ThermalFault, OverTempWarning, RevCurrentFault,
};

// What a simulated board keeps between two runs of a program, as a real one
// keeps its registers while it stays powered: each chip's registers, its
// injected fault bytes, its loads and junction temperatures, and the supply.
// Answers in flight, the sense stream and the test knobs are not kept.
struct BridgeSimulatorState {
    struct Chip {
        VardenRegisters registers;  // configuration fields; address and fault fields unused
        std::array<uint8_t, 10> faultBytes{};
        bool powerOnResetPending = false;
        std::array<double, 4> loadsOhms{};
        std::array<double, 4> junctionC{};
        bool operator==(const Chip&) const = default;
    };
    std::array<Chip, 2> chips;  // 0x02, then 0x05
    double supplyVolts = 0.0;
    bool operator==(const BridgeSimulatorState&) const = default;
};

class BridgeSimulator {
public:
    static constexpr uint16_t VENDOR_ID = 0x5A3C;
    static constexpr uint16_t PRODUCT_ID = 0x000D;
    static constexpr uint16_t RELEASE = 0x0100;
    static constexpr size_t FEATURE_REPORT_LENGTH = 64;   // report ID byte included

    BridgeSimulator();
    ~BridgeSimulator();

    // What the bridge declares: vendor usage page 0xFF00, usage 1, feature
    // reports 0x3B..0x3F of FEATURE_REPORT_LENGTH - 1 data bytes each.
    static const std::vector<uint8_t>& reportDescriptor();
    static std::string hardwareId();          // "HID\VID_5A3C&PID_000D&REV_0100"
    static std::string manufacturer();
    static std::string product();
    static std::string serialNumber();         // what every board reports unless told otherwise
    // This board's serial number, so that two simulated bridges can be told apart.
    std::string boardSerialNumber() const;
    void setBoardSerialNumber(std::string serial);

    // --- HID side, as a backend calls it. Return the byte count, or -errno
    // (-ENODEV while unplugged, -EIO while transfers fail, -EINVAL for a bad report).
    // Answers are [ready flag, byte 1, data...], zero-padded to the asked length.
    // Reports 0x3B, 0x3C and 0x3E stay not ready until their command has come
    // once and then keep the last answer; 0x3D is always ready and carries
    // zero readings while sensing is off, and a zero reading for each channel
    // whose sensing of the chosen source is disabled (registers 0x2B to 0x2D).
    long setFeature(const uint8_t* data, size_t length);
    long getFeature(uint8_t* data, size_t length);

    // --- Test and demo API.
    // The commands received since the last clear, oldest first: the latest
    // RECENT_COMMANDS_KEPT of them, the older ones counted only.
    static constexpr size_t RECENT_COMMANDS_KEPT = 1024;
    std::vector<ReceivedCommand> receivedCommands() const;
    // How many commands were received since the last clear, of all opcodes or of one.
    size_t commandCount() const;
    size_t commandCount(uint8_t opCode) const;
    void clearReceivedCommands();
    // Waits until at least count commands have been received; false on timeout.
    bool waitForCommandCount(size_t count, std::chrono::milliseconds timeout) const;
    // Number of get-feature calls for one report ID since the last clear.
    int featureReadCount(uint8_t reportId) const;
    void clearFeatureReadCounts();

    // The chip at address 0x02 or 0x05; other addresses are ignored. The fault
    // fields of chipRegisters() hold the injected faults only; the chip derives
    // the rest (open load, current limit, temperature, supply) when a fault
    // read is requested.
    VardenRegisters chipRegisters(uint8_t chip) const;
    void setChipRegister(uint8_t chip, uint8_t registerAddress, uint8_t value);
    void setFaultBit(uint8_t chip, FaultByte byte, int bit, bool present);
    void setFaultByte(uint8_t chip, FaultByte byte, uint8_t value);
    void clearFaults(uint8_t chip);

    // The board as it stands, and the same board restored. restoreState()
    // takes the values as they are; a state read from outside is checked by
    // parseSimulatorState() first (sim/SimulatorStateFile.h).
    BridgeSimulatorState saveState() const;
    void restoreState(const BridgeSimulatorState& state);

    // Physical model: load resistance in ohms per channel (0 = open load),
    // and the board's supply voltage.
    void setChannelLoad(uint8_t chip, int channel, double ohms);
    void setSupplyVoltage(double volts);
    // The power-on reset flag both chips raise at power-up, as a real chip does.
    // It clears once a fault read has reported it.
    void powerUp();
    // Moves the model's clock on, so that tests see a junction heat up
    // without waiting for it.
    void advanceModelTime(std::chrono::milliseconds step);
    // The model's junction temperature of a channel (1..4), in degrees C.
    double junctionTemperature(uint8_t chip, int channel) const;

    // The next n reads of any report return a report whose ready flag is 0.
    void setNotReadyPolls(int n);
    // While set, every HID transfer fails with -EIO.
    void setTransfersFail(bool fail);
    // Every get-feature answer is delayed by this long (to keep transfers in flight).
    void setResponseDelay(std::chrono::milliseconds delay);

    bool isSensing() const;
    uint8_t senseSource() const;

    // Hot-plug: while unplugged every transfer fails with -ENODEV. The listener
    // hears true on plug and false on unplug (the simulated notification source),
    // on the thread that caused the change: for the enter-DFU command that is
    // the thread inside the link's send, so the listener must only queue the
    // news and never call into the link itself. A replugged bridge has restarted: no
    // answers prepared and sensing off; the chips keep their registers.
    void unplug();
    void plug();
    bool isPlugged() const;
    // Counts plugs, so that a handle opened before an unplug stays dead after
    // the replug, as a hidraw file descriptor does.
    uint64_t plugGeneration() const;
    void setPlugListener(std::function<void(bool plugged)> listener);
    // Enter-DFU makes the bridge leave the bus, as the real one does.
    bool inDfuMode() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

// The board that both programs show with --simulate, so that the window and
// krvctl start from the same one: just switched on (both chips report their
// power-on reset), with limits of 1 A on both chips, which channel 1's
// 12 ohm load exceeds a little, so that one channel is held at its limit.
void prepareDemoBoard(BridgeSimulator& simulator);
