/*
 * Simulates in memory a USB HID bridge with two four-channel switch chips, including a small
 * electrical and thermal model of their loads. Commands arrive through setFeature, which checks
 * them, brings the model up to date and lets execute change registers or prepare an answer;
 * getFeature later hands out that answer or computes live sense readings. The remaining public
 * methods set up, inspect, save or disturb the same state, which one mutex in Impl guards. Plug
 * changes are announced through a listener, called after that mutex is released.
 */
#include "sim/BridgeSimulator.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <numbers>
#include <optional>
#include <thread>

#include "model/RegisterMap.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint8_t COMMAND_REPORT = 0x3F;
constexpr uint8_t RAWREAD_REPORT = 0x3B;
constexpr uint8_t FAULT_REPORT = 0x3C;
constexpr uint8_t SENSE_REPORT = 0x3D;
constexpr uint8_t CONFIG_REPORT = 0x3E;
constexpr std::array<uint8_t, 4> MARKER{0xEF, 0xBE, 0xFE, 0xCA};
constexpr size_t HEADER_SIZE = 7;   // report ID, marker, opcode, address

// The position here is also the index into Impl::chips and fixes the order of the sense bytes: the
// chip at 0x02 fills bytes 0 to 3, the one at 0x05 bytes 4 to 7.
constexpr uint8_t CHIP_ADDRESSES[2] = {0x02, 0x05};
constexpr int CHANNELS = 4;

// Sense source codes, as the program sends them.
constexpr uint8_t SOURCE_CURRENT = 0x00;
constexpr uint8_t SOURCE_TEMPERATURE = 0x08;
constexpr uint8_t SOURCE_VOLTAGE = 0x0C;

// The physical model. Junction temperature settles at ambient plus
// HEATING_PER_AMP_SQUARED * I^2 with a first-order lag; a channel held at its
// current limit burns the voltage its load does not take in the switch, and
// heats by LIMITING_KELVIN_PER_WATT for every watt of that.
constexpr double AMBIENT_C = 25.0;
constexpr double HEATING_PER_AMP_SQUARED = 40.0;
constexpr double LIMITING_KELVIN_PER_WATT = 45.0;
constexpr double THERMAL_TIME_CONSTANT_S = 3.0;
constexpr double THERMAL_WARNING_C = 150.0;
constexpr double THERMAL_SHUTDOWN_C = 175.0;
constexpr double ON_RESISTANCE_OHMS = 0.05;
constexpr double UNDERVOLTAGE_FAULT_V = 6.0;
constexpr double UNDERVOLTAGE_WARNING_V = 8.0;
// Indexed by the low four bits of a config register, so it must keep 16 entries; setting 0x07
// selects 1.0 A.
constexpr std::array<double, 16> CURRENT_LIMITS_A{0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0,
                                                  1.2, 1.4, 1.6, 1.8, 2.0, 2.2, 2.4, 2.6};
constexpr std::array<double, CHANNELS> DEFAULT_LOADS_OHMS{12.0, 24.0, 48.0, 100.0};
constexpr double DEFAULT_SUPPLY_V = 13.5;
// KRV610H38_DEV_CONFIG1 of the demo board: 1 A, the default duration.
constexpr uint8_t DEMO_CURRENT_LIMIT_1A = 0x07;

// Fault bits the chip derives itself.
constexpr uint8_t GLOBAL_UNDERVOLTAGE = 0x01;
constexpr uint8_t GLOBAL_UNDERVOLTAGE_WARNING = 0x02;
constexpr uint8_t GLOBAL_POWER_ON_RESET = 0x40;
constexpr uint8_t CONFIG3_SEPARATE_LIMITS = 0x40;

// Payload bytes after the address, per opcode.
std::optional<size_t> payloadLength(uint8_t opCode) {
    switch (opCode) {
        case 1: case 6: case 8: return 1;
        case 2: case 4: case 7: return 2;
        case 3: case 5: return 0;
        default: return std::nullopt;
    }
}

uint8_t toRaw(double value) {
    // Rounding a NaN or an infinity has no defined result, so those become 0 before the clamp to
    // one byte.
    if (!std::isfinite(value)) return 0;
    return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// The inverse of the program's conversions, so the values it shows are the model's.
uint8_t currentToRaw(double amps) { return toRaw(amps * 255000.0 / 3360.0); }
// Falls as the junction heats: 25 °C gives 210 - 14.25 = 195.75, stored as 196, and 175 °C gives
// 110.
uint8_t temperatureToRaw(double celsius) { return toRaw(210.0 - 0.57 * celsius); }
// 8.5 counts per volt, so 13.5 V gives 114.75, stored as 115, and everything from 30 V up reads
// 255.
uint8_t voltageToRaw(double volts) { return toRaw(volts * 17.0 / 2.0); }

}  // namespace

// All state behind the public class. Apart from notify, the methods here take no lock themselves;
// the caller must already hold mutex, which is not recursive, so a method here must not call back
// into the public interface.
struct BridgeSimulator::Impl {
    struct Chip {
        VardenRegisters registers;
        // Fault bits set from outside. They stay until cleared from outside, whatever the model
        // derives.
        std::array<uint8_t, VardenConfiguration::FAULT_BLOCK_SIZE> injected{};
        bool powerOnResetPending = false;
        // Ohms per channel; 0 stands for an open load, through which no current flows.
        std::array<double, CHANNELS> loads = DEFAULT_LOADS_OHMS;
        // Degrees Celsius, valid as of lastModelUpdate; call updateModel before reading or saving
        // them.
        std::array<double, CHANNELS> junction{AMBIENT_C, AMBIENT_C, AMBIENT_C, AMBIENT_C};
    };

    // Mutable, like the condition variable, so that const methods can lock and wait.
    mutable std::mutex mutex;
    mutable std::condition_variable commandsChanged;
    std::array<Chip, 2> chips;
    double supply = DEFAULT_SUPPLY_V;

    // The answer each request report offers, from byte 1 on; none until requested.
    std::map<uint8_t, std::vector<uint8_t>> prepared;
    bool sensing = false;
    uint8_t source = SOURCE_CURRENT;

    // Number of coming reads that still answer "not ready"; the count is shared by all readable
    // reports.
    int notReadyPolls = 0;
    bool transfersFail = false;
    std::chrono::milliseconds responseDelay{0};
    bool plugged = true;
    bool dfu = false;
    std::string serial = BridgeSimulator::serialNumber();
    // Goes up by one at each successful plug, so a caller can tell a replugged board from one that
    // never left.
    uint64_t generation = 1;

    // The latest commands, for tests that look at their bytes; counted in
    // full, so that a board that runs for days (a demo, the agent's
    // simulated rack) holds no more than these.
    std::deque<ReceivedCommand> commands;
    size_t commandTotal = 0;
    std::array<size_t, 256> opCodeTotals{};
    std::map<uint8_t, int> readCounts;

    Clock::time_point start = Clock::now();
    // Added to the real clock by advanceModelTime, so model time can jump ahead without waiting.
    Clock::duration timeOffset{0};
    Clock::time_point lastModelUpdate = start;

    // Separate from `mutex` so that a listener may call back into the simulator.
    std::mutex listenerMutex;
    std::function<void(bool)> listener;

    Clock::time_point now() const { return Clock::now() + timeOffset; }
    double seconds() const { return std::chrono::duration<double>(now() - start).count(); }

    // Null for an address neither chip has; callers treat that as a request to ignore.
    Chip* chip(uint8_t address) {
        for (int i = 0; i < 2; ++i)
            if (CHIP_ADDRESSES[i] == address) return &chips[static_cast<size_t>(i)];
        return nullptr;
    }
    const Chip* chip(uint8_t address) const { return const_cast<Impl*>(this)->chip(address); }

    // Channels are counted from 0 inside Impl, bit 0 being the first; the public methods that take
    // a channel count from 1.
    static bool isOn(const Chip& c, int channel) { return (c.registers.enable >> channel) & 1; }

    // The current the load would draw through a fully on switch, without ripple.
    double nominalCurrent(const Chip& c, int channel) const {
        const double load = c.loads[static_cast<size_t>(channel)];
        // An open load must return here, since otherwise 0 ohms would be computed as a short
        // circuit through the switch alone.
        if (!isOn(c, channel) || load <= 0.0) return 0.0;
        // With 13.5 V and 12 ohms this is 13.5 / 12.05, about 1.12 A.
        return supply / (load + ON_RESISTANCE_OHMS);
    }

    // What actually flows: the chip clamps a load that wants more than the set limit.
    double deliveredCurrent(const Chip& c, int channel) const {
        return std::min(nominalCurrent(c, channel), currentLimit(c, channel));
    }

    // Where the junction settles for the present current.
    double settlingTemperature(const Chip& c, int channel) const {
        const double current = deliveredCurrent(c, channel);
        // Not limited, so only the square of the current counts: 24 ohms at 13.5 V draws about
        // 0.56 A and settles near 37.6 °C. Off and open channels carry 0 A and settle at ambient.
        if (nominalCurrent(c, channel) <= current) return AMBIENT_C + HEATING_PER_AMP_SQUARED * current * current;
        // Limited, so the switch takes the rest of the supply voltage. A 12 ohm load held at 1 A
        // takes 12 V of 13.5 V, which leaves 1.5 W in the switch and a target of 25 + 45 * 1.5 =
        // 92.5 °C.
        const double loadVoltage = current * c.loads[static_cast<size_t>(channel)];
        return AMBIENT_C + LIMITING_KELVIN_PER_WATT * (supply - loadVoltage) * current;
    }

    // A slow, deterministic wobble in [-1, 1], so that the curves move like real readings.
    double wobble(int chipIndex, int channel) const {
        // The phase offsets keep the channels from moving in step; one full swing takes 1.7 s of
        // model time.
        const double phase = 0.9 * channel + 0.4 * chipIndex;
        return std::sin(2.0 * std::numbers::pi * seconds() / 1.7 + phase);
    }

    // Moves the junction temperatures from lastModelUpdate to now, using the present registers,
    // loads and supply. Whoever changes one of these must call this first, or the time already
    // passed would be charged to the new values.
    void updateModel() {
        const Clock::time_point t = now();
        const double dt = std::chrono::duration<double>(t - lastModelUpdate).count();
        if (dt <= 0.0) return;
        lastModelUpdate = t;
        // The exact solution for a constant target, so the result does not depend on how often
        // this runs. After 3 s a junction has covered about 63 % of the way: from 25 °C towards
        // 92.5 °C it reaches about 67.7 °C.
        const double approach = 1.0 - std::exp(-dt / THERMAL_TIME_CONSTANT_S);
        for (Chip& c : chips) {
            for (int ch = 0; ch < CHANNELS; ++ch) {
                const double target = settlingTemperature(c, ch);
                double& junction = c.junction[static_cast<size_t>(ch)];
                junction += (target - junction) * approach;
            }
        }
    }

    double currentLimit(const Chip& c, int channel) const {
        const bool separate = (c.registers.config3 & CONFIG3_SEPARATE_LIMITS) != 0;
        // Channels 0 and 1 always follow config1; 2 and 3 follow config2 only while the
        // separate-limits bit is set.
        const uint8_t setting = (separate && channel >= 2) ? c.registers.config2 : c.registers.config1;
        // The mask keeps the index within the 16 entries whatever the upper bits hold.
        return CURRENT_LIMITS_A[setting & 0x0F];
    }

    // The fault block as the chip reports it now: what it derives from the
    // model, OR'ed with what a test injected.
    std::array<uint8_t, 10> faultBlock(Chip& c) {
        // Starting from a copy lets derived bits vanish once their cause is gone, while injected
        // bits remain. The chip itself changes in one respect only, the power-on reset flag, which
        // is why the parameter is not const.
        std::array<uint8_t, 10> block = c.injected;
        auto setBit = [&block](FaultByte byte, int bit) { block[static_cast<size_t>(byte)] |= uint8_t(1u << bit); };
        for (int ch = 0; ch < CHANNELS; ++ch) {
            const bool on = isOn(c, ch);
            const bool openLoad = c.loads[static_cast<size_t>(ch)] <= 0.0;
            if (on && openLoad && ((c.registers.wbOnMask >> ch) & 1)) setBit(FaultByte::WireOnStateFault, ch);
            if (!on && openLoad && ((c.registers.wbOffMask >> ch) & 1)) setBit(FaultByte::WireOffStateFault, ch);
            // Compares the wish, not the delivered current, which can never exceed the limit. A 12
            // ohm load wanting 1.12 A at a 1 A limit sets the bit.
            if (nominalCurrent(c, ch) > currentLimit(c, ch)) setBit(FaultByte::IlimFault, ch);
            const double junction = c.junction[static_cast<size_t>(ch)];
            if (junction > THERMAL_WARNING_C) setBit(FaultByte::OverTempWarning, ch);
            // Tested separately from the warning, so a junction above 175 °C reports both bits.
            if (junction > THERMAL_SHUTDOWN_C) setBit(FaultByte::ThermalFault, ch);
        }
        uint8_t& global = block[static_cast<size_t>(FaultByte::GlobalFault)];
        // Below 6 V both undervoltage bits are set, between 6 V and 8 V only the warning.
        if (supply < UNDERVOLTAGE_FAULT_V) global |= GLOBAL_UNDERVOLTAGE;
        if (supply < UNDERVOLTAGE_WARNING_V) global |= GLOBAL_UNDERVOLTAGE_WARNING;
        if (c.powerOnResetPending) {
            global |= GLOBAL_POWER_ON_RESET;
            // Read-to-clear, like the chip's own flag.
            c.powerOnResetPending = false;
        }
        // Summarises the bytes from ShortFault to the end of the block: a channel's bit is set if
        // it appears in at least one of them. This has to follow the loop above, so that derived
        // faults count as well as injected ones.
        uint8_t perChannel = 0;
        for (size_t byte = static_cast<size_t>(FaultByte::ShortFault); byte < block.size(); ++byte)
            perChannel |= block[byte];
        block[static_cast<size_t>(FaultByte::ChannelFault)] |= perChannel & 0x0F;
        return block;
    }

    // The chip's per-channel sense-disable registers, one per source.
    bool senseDisabled(const Chip& c, int channel) const {
        uint8_t disabled = 0;
        switch (source) {
            case SOURCE_CURRENT: disabled = c.registers.isnsDis; break;
            case SOURCE_TEMPERATURE: disabled = c.registers.tsnsDis; break;
            case SOURCE_VOLTAGE: disabled = c.registers.vsnsDis; break;
            // For an unknown source no channel counts as disabled; senseReadings then leaves the
            // channel bytes at 0.
            default: break;
        }
        return (disabled >> channel) & 1u;
    }

    std::array<uint8_t, 9> senseReadings() const {
        // Four bytes for each chip in the order of CHIP_ADDRESSES, then the supply voltage as the
        // ninth. While sensing is off all nine are 0, the supply included.
        std::array<uint8_t, 9> readings{};
        if (!sensing) return readings;
        for (int chipIndex = 0; chipIndex < 2; ++chipIndex) {
            const Chip& c = chips[static_cast<size_t>(chipIndex)];
            for (int ch = 0; ch < CHANNELS; ++ch) {
                // A channel whose sensing of this source is switched off is
                // not converted: its byte stays 0, as while sensing is off.
                if (senseDisabled(c, ch)) continue;
                uint8_t raw = 0;
                switch (source) {
                    case SOURCE_CURRENT:
                        // The ripple is 3 % either way, so a steady 1 A reads between 74 and 78.
                        raw = currentToRaw(deliveredCurrent(c, ch) * (1.0 + 0.03 * wobble(chipIndex, ch)));
                        break;
                    case SOURCE_TEMPERATURE:
                        raw = temperatureToRaw(c.junction[static_cast<size_t>(ch)] + 0.5 * wobble(chipIndex, ch));
                        break;
                    case SOURCE_VOLTAGE:
                        // A channel that is off keeps 0, as no current reaches its load.
                        if (isOn(c, ch)) {
                            const double output = deliveredCurrent(c, ch) * c.loads[static_cast<size_t>(ch)];
                            raw = voltageToRaw(output * (1.0 + 0.005 * wobble(chipIndex, ch)));
                        }
                        break;
                    default:
                        break;
                }
                readings[static_cast<size_t>(chipIndex * CHANNELS + ch)] = raw;
            }
        }
        // Independent of the selected source and of the sense-disable registers.
        readings[8] = voltageToRaw(supply);
        return readings;
    }

    // Carries out one well-formed command. Returns true when the bridge left the bus.
    bool execute(const ReceivedCommand& command) {
        // May be null. Commands for one chip then do nothing, and an answer prepared earlier stays
        // in place; opcodes 4 and 8 concern the bridge and work with any address.
        Chip* c = chip(command.address);
        // setFeature has cut the payload to exactly the length payloadLength gives, so the
        // indexing below stays in range for every opcode handled here.
        const std::vector<uint8_t>& p = command.payload;
        switch (command.opCode) {
            case 1:
                if (c) c->registers.enable = p[0] & 0x0F;
                break;
            case 2:
                if (c) {
                    c->registers.led1 = p[0];
                    c->registers.led2 = p[1];
                }
                break;
            case 3:
                if (c) {
                    // The leading 0 lands in byte 1 of the report, behind the ready flag, so the
                    // block itself starts at byte 2. The fault and raw-read answers are laid out
                    // the same way.
                    std::vector<uint8_t> answer(1 + VardenConfiguration::CONFIG_BLOCK_SIZE, 0);
                    for (const RegisterInfo& info : REGISTER_MAP)
                        answer[1 + static_cast<size_t>(info.blockIndex)] = c->registers.*info.field;
                    // A snapshot: register writes after this request do not show until the block
                    // is requested again.
                    prepared[CONFIG_REPORT] = std::move(answer);
                }
                break;
            case 4:
                source = p[0];
                sensing = p[1] != 0;
                break;
            case 5:
                if (c) {
                    // Building the block uses up the power-on reset flag, so the bit appears in
                    // this answer and not in the next request's, unless powerUp is called in
                    // between.
                    const std::array<uint8_t, 10> block = faultBlock(*c);
                    std::vector<uint8_t> answer(1, 0);
                    answer.insert(answer.end(), block.begin(), block.end());
                    prepared[FAULT_REPORT] = std::move(answer);
                }
                break;
            case 6:
                if (c) {
                    const RegisterInfo* info = findRegister(p[0]);
                    // An unknown register still gets an answer, with the value 0, so the caller
                    // does not poll forever.
                    prepared[RAWREAD_REPORT] = {0, info ? uint8_t(c->registers.*info->field) : uint8_t(0)};
                }
                break;
            case 7:
                if (c) {
                    // Writes to an unknown register are dropped without an error.
                    if (const RegisterInfo* info = findRegister(p[0])) c->registers.*info->field = p[1];
                }
                break;
            case 8:
                // Set before leaving the bus and kept until the next plug, so inDfuMode can tell
                // this departure from a plain unplug.
                dfu = true;
                return leaveBus();
            default:
                break;
        }
        return false;
    }

    // True only for the change from plugged to unplugged, so the listener hears of each departure
    // once.
    bool leaveBus() {
        if (!plugged) return false;
        plugged = false;
        return true;
    }

    // A re-enumerated bridge starts afresh; the chips keep their registers.
    void resetBridge() {
        // With the answers gone, a report reads as not ready until it is requested again. The
        // selected source, the response delay and the failure switch survive a replug.
        prepared.clear();
        sensing = false;
        notReadyPolls = 0;
    }

    void notify(bool pluggedNow) {
        // Call this without holding mutex. The listener runs under listenerMutex, so replacing it
        // from another thread waits until a running call has returned.
        std::lock_guard lock(listenerMutex);
        if (listener) listener(pluggedNow);
    }
};

BridgeSimulator::BridgeSimulator() : impl(std::make_unique<Impl>()) {}

BridgeSimulator::~BridgeSimulator() = default;

const std::vector<uint8_t>& BridgeSimulator::reportDescriptor() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::vector<uint8_t> descriptor = [] {
        std::vector<uint8_t> d{
            0x06, 0x00, 0xFF,   // Usage Page (vendor-defined 0xFF00)
            0x09, 0x01,         // Usage (1)
            0xA1, 0x01,         // Collection (Application)
            0x15, 0x00,         //   Logical Minimum (0)
            0x26, 0xFF, 0x00,   //   Logical Maximum (255)
            0x75, 0x08,         //   Report Size (8)
            0x95, static_cast<uint8_t>(FEATURE_REPORT_LENGTH - 1),   //   Report Count
        };
        uint8_t usage = 0x02;
        // Declares the five report IDs 0x3B to 0x3F with usages 2 to 6. The IDs must stay
        // consecutive for this loop to cover them.
        for (uint8_t reportId = RAWREAD_REPORT; reportId <= COMMAND_REPORT; ++reportId) {
            // Report ID, Usage, Feature (Data, Variable, Absolute)
            d.insert(d.end(), {0x85, reportId, 0x09, usage++, 0xB1, 0x02});
        }
        d.push_back(0xC0);      // End Collection
        return d;
    }();
    return descriptor;
}

std::string BridgeSimulator::hardwareId() {
    char text[48];
    std::snprintf(text, sizeof text, "HID\\VID_%04X&PID_%04X&REV_%04X", VENDOR_ID, PRODUCT_ID, RELEASE);
    return text;
}

std::string BridgeSimulator::manufacturer() { return "KRV Evaluation Boards"; }
std::string BridgeSimulator::product() { return "KRV610H38 USB Bridge (simulated)"; }
std::string BridgeSimulator::serialNumber() { return "SIM00001"; }

std::string BridgeSimulator::boardSerialNumber() const {
    std::lock_guard lock(impl->mutex);
    return impl->serial;
}

void BridgeSimulator::setBoardSerialNumber(std::string serial) {
    std::lock_guard lock(impl->mutex);
    impl->serial = std::move(serial);
}

// Returns the full length on success or a negative errno value. Rejected transfers change nothing
// and are not counted, whereas a well-formed command for an unknown chip or opcode is recorded and
// succeeds.
long BridgeSimulator::setFeature(const uint8_t* data, size_t length) {
    bool leftBus = false;
    {
        std::lock_guard lock(impl->mutex);
        if (!impl->plugged) return -ENODEV;
        if (impl->transfersFail) return -EIO;
        if (data == nullptr || length < HEADER_SIZE || length > FEATURE_REPORT_LENGTH) return -EINVAL;
        if (data[0] != COMMAND_REPORT || !std::equal(MARKER.begin(), MARKER.end(), data + 1)) return -EINVAL;

        ReceivedCommand command;
        command.opCode = data[5];
        command.address = data[6];
        command.raw.assign(data, data + length);
        if (const std::optional<size_t> expected = payloadLength(command.opCode)) {
            // Checked before copying, so a report too short for its opcode is refused instead of
            // read past its end.
            if (HEADER_SIZE + *expected > length) return -EINVAL;
            command.payload.assign(data + HEADER_SIZE, data + HEADER_SIZE + *expected);
        } else {
            // An opcode the bridge does not know: keep what precedes the padding.
            size_t end = length;
            while (end > HEADER_SIZE && data[end - 1] == 0xBE) --end;
            command.payload.assign(data + HEADER_SIZE, data + end);
        }

        // Heats or cools under the old settings up to this moment, before the command changes
        // them.
        impl->updateModel();
        leftBus = impl->execute(command);
        // Counted after execution and under the same lock, so a thread woken by
        // waitForCommandCount finds the command's effect in place.
        ++impl->commandTotal;
        ++impl->opCodeTotals[command.opCode];
        impl->commands.push_back(std::move(command));
        if (impl->commands.size() > RECENT_COMMANDS_KEPT) impl->commands.pop_front();
    }
    impl->commandsChanged.notify_all();
    // Outside the lock, since the listener may call methods that take mutex.
    if (leftBus) impl->notify(false);
    return static_cast<long>(length);
}

// On entry byte 0 names the report; on return it is the ready flag, 1 with data or 0 for "ask
// again". A return value of count alone therefore does not mean that data arrived.
long BridgeSimulator::getFeature(uint8_t* data, size_t length) {
    if (data == nullptr || length == 0) return -EINVAL;
    // Must be read before the buffer is cleared below.
    const uint8_t reportId = data[0];
    if (reportId < RAWREAD_REPORT || reportId > CONFIG_REPORT) return -EINVAL;

    std::chrono::milliseconds delay;
    {
        std::lock_guard lock(impl->mutex);
        delay = impl->responseDelay;
    }
    // Outside the lock: other transfers and the test API go on meanwhile.
    if (delay.count() > 0) std::this_thread::sleep_for(delay);

    std::lock_guard lock(impl->mutex);
    // Counts failing and not-ready reads as well, but not those refused above for a bad buffer or
    // report ID.
    ++impl->readCounts[reportId];
    // Checked only after the delay, so a board unplugged while a read is waiting makes that read
    // fail.
    if (!impl->plugged) return -ENODEV;
    if (impl->transfersFail) return -EIO;

    const size_t count = std::min(length, FEATURE_REPORT_LENGTH);
    std::fill_n(data, count, uint8_t{0});
    if (impl->notReadyPolls > 0) {
        --impl->notReadyPolls;
        return static_cast<long>(count);
    }

    impl->updateModel();
    if (reportId == SENSE_REPORT) {
        const std::array<uint8_t, 9> readings = impl->senseReadings();
        data[0] = 1;
        // count is at least 1 here, so count - 1 cannot wrap around; a short buffer gets a
        // truncated answer.
        std::copy_n(readings.begin(), std::min(readings.size(), count - 1), data + 1);
        return static_cast<long>(count);
    }
    const auto answer = impl->prepared.find(reportId);
    if (answer == impl->prepared.end()) return static_cast<long>(count);   // not requested: never ready
    data[0] = 1;
    // The answer is not removed, so repeated reads return the same data until a new request
    // replaces it.
    std::copy_n(answer->second.begin(), std::min(answer->second.size(), count - 1), data + 1);
    return static_cast<long>(count);
}

// Returns copies of the most recent commands only; after a long run commandCount can be larger
// than this list.
std::vector<ReceivedCommand> BridgeSimulator::receivedCommands() const {
    std::lock_guard lock(impl->mutex);
    return {impl->commands.begin(), impl->commands.end()};
}

size_t BridgeSimulator::commandCount() const {
    std::lock_guard lock(impl->mutex);
    return impl->commandTotal;
}

size_t BridgeSimulator::commandCount(uint8_t opCode) const {
    std::lock_guard lock(impl->mutex);
    return impl->opCodeTotals[opCode];
}

void BridgeSimulator::clearReceivedCommands() {
    std::lock_guard lock(impl->mutex);
    impl->commands.clear();
    impl->commandTotal = 0;
    impl->opCodeTotals.fill(0);
}

// Counts from the last clearReceivedCommands, not from the call, so it returns at once if the
// number has already been reached. False means the timeout passed first.
bool BridgeSimulator::waitForCommandCount(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl->mutex);
    return impl->commandsChanged.wait_for(lock, timeout, [this, count] { return impl->commandTotal >= count; });
}

int BridgeSimulator::featureReadCount(uint8_t reportId) const {
    std::lock_guard lock(impl->mutex);
    const auto found = impl->readCounts.find(reportId);
    return found == impl->readCounts.end() ? 0 : found->second;
}

void BridgeSimulator::clearFeatureReadCounts() {
    std::lock_guard lock(impl->mutex);
    impl->readCounts.clear();
}

VardenRegisters BridgeSimulator::chipRegisters(uint8_t chip) const {
    std::lock_guard lock(impl->mutex);
    const Impl::Chip* c = impl->chip(chip);
    if (!c) return {};
    VardenRegisters result = c->registers;
    result.address = chip;
    // Shows the injected fault bytes only. Faults derived from the model are left out, and the
    // power-on reset flag is not used up.
    for (size_t i = 0; i < FAULT_BLOCK_FIELDS.size(); ++i) result.*FAULT_BLOCK_FIELDS[i] = c->injected[i];
    return result;
}

void BridgeSimulator::setChipRegister(uint8_t chip, uint8_t registerAddress, uint8_t value) {
    std::lock_guard lock(impl->mutex);
    Impl::Chip* c = impl->chip(chip);
    const RegisterInfo* info = findRegister(registerAddress);
    if (!c || !info) return;
    // The register may switch a channel or alter its limit, so the elapsed time is settled first.
    impl->updateModel();
    c->registers.*info->field = value;
}

void BridgeSimulator::setFaultBit(uint8_t chip, FaultByte byte, int bit, bool present) {
    const auto index = static_cast<size_t>(byte);
    if (bit < 0 || bit > 7 || index >= VardenConfiguration::FAULT_BLOCK_SIZE) return;
    std::lock_guard lock(impl->mutex);
    Impl::Chip* c = impl->chip(chip);
    if (!c) return;
    const auto mask = static_cast<uint8_t>(1u << bit);
    c->injected[index] = present ? uint8_t(c->injected[index] | mask) : uint8_t(c->injected[index] & ~mask);
}

void BridgeSimulator::setFaultByte(uint8_t chip, FaultByte byte, uint8_t value) {
    const auto index = static_cast<size_t>(byte);
    if (index >= VardenConfiguration::FAULT_BLOCK_SIZE) return;
    std::lock_guard lock(impl->mutex);
    if (Impl::Chip* c = impl->chip(chip)) c->injected[index] = value;
}

void BridgeSimulator::clearFaults(uint8_t chip) {
    std::lock_guard lock(impl->mutex);
    if (Impl::Chip* c = impl->chip(chip)) {
        // Faults the model derives, such as those of an open load, come back in the next fault
        // block while their cause lasts.
        c->injected.fill(0);
        c->powerOnResetPending = false;
    }
}

BridgeSimulatorState BridgeSimulator::saveState() const {
    std::lock_guard lock(impl->mutex);
    // Brings the junctions up to now, so that the saved temperatures belong to the moment of
    // saving.
    impl->updateModel();
    BridgeSimulatorState state;
    for (size_t i = 0; i < state.chips.size(); ++i) {
        const Impl::Chip& c = impl->chips[i];
        BridgeSimulatorState::Chip& out = state.chips[i];
        for (const RegisterInfo& info : REGISTER_MAP) out.registers.*info.field = c.registers.*info.field;
        out.faultBytes = c.injected;
        out.powerOnResetPending = c.powerOnResetPending;
        out.loadsOhms = c.loads;
        out.junctionC = c.junction;
    }
    state.supplyVolts = impl->supply;
    return state;
}

void BridgeSimulator::restoreState(const BridgeSimulatorState& state) {
    std::lock_guard lock(impl->mutex);
    // Its temperatures are overwritten below; what matters is that lastModelUpdate moves to now.
    // Otherwise the time before the restore would be applied to the restored junctions.
    impl->updateModel();
    for (size_t i = 0; i < state.chips.size(); ++i) {
        Impl::Chip& c = impl->chips[i];
        const BridgeSimulatorState::Chip& in = state.chips[i];
        for (const RegisterInfo& info : REGISTER_MAP) c.registers.*info.field = in.registers.*info.field;
        c.injected = in.faultBytes;
        c.powerOnResetPending = in.powerOnResetPending;
        c.loads = in.loadsOhms;
        c.junction = in.junctionC;
    }
    impl->supply = state.supplyVolts;
}

void BridgeSimulator::setChannelLoad(uint8_t chip, int channel, double ohms) {
    if (channel < 1 || channel > CHANNELS) return;
    std::lock_guard lock(impl->mutex);
    Impl::Chip* c = impl->chip(chip);
    if (!c) return;
    impl->updateModel();
    // Zero, negative and non-finite values all become 0, the mark for an open load.
    c->loads[static_cast<size_t>(channel - 1)] = (std::isfinite(ohms) && ohms > 0.0) ? ohms : 0.0;
}

void BridgeSimulator::setSupplyVoltage(double volts) {
    if (!std::isfinite(volts)) return;
    std::lock_guard lock(impl->mutex);
    impl->updateModel();
    impl->supply = std::max(0.0, volts);
}

// Only raises the flag that the next fault block reports; registers and temperatures stay as they
// are.
void BridgeSimulator::powerUp() {
    std::lock_guard lock(impl->mutex);
    for (Impl::Chip& c : impl->chips) c.powerOnResetPending = true;
}

void BridgeSimulator::advanceModelTime(std::chrono::milliseconds step) {
    if (step.count() <= 0) return;
    std::lock_guard lock(impl->mutex);
    // Settles the real time passed so far, then the second call carries the model through the
    // added step.
    impl->updateModel();
    impl->timeOffset += step;
    impl->updateModel();
}

double BridgeSimulator::junctionTemperature(uint8_t chip, int channel) const {
    if (channel < 1 || channel > CHANNELS) return 0.0;
    std::lock_guard lock(impl->mutex);
    impl->updateModel();
    const Impl::Chip* c = impl->chip(chip);
    return c ? c->junction[static_cast<size_t>(channel - 1)] : 0.0;
}

void BridgeSimulator::setNotReadyPolls(int n) {
    std::lock_guard lock(impl->mutex);
    impl->notReadyPolls = std::max(0, n);
}

void BridgeSimulator::setTransfersFail(bool fail) {
    std::lock_guard lock(impl->mutex);
    impl->transfersFail = fail;
}

void BridgeSimulator::setResponseDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(impl->mutex);
    impl->responseDelay = std::max(std::chrono::milliseconds(0), delay);
}

bool BridgeSimulator::isSensing() const {
    std::lock_guard lock(impl->mutex);
    return impl->sensing;
}

uint8_t BridgeSimulator::senseSource() const {
    std::lock_guard lock(impl->mutex);
    return impl->source;
}

void BridgeSimulator::unplug() {
    bool changed = false;
    {
        std::lock_guard lock(impl->mutex);
        changed = impl->leaveBus();
    }
    if (changed) impl->notify(false);
}

// Does nothing on a board already plugged, so neither the generation nor the prepared answers
// change and the listener is not called.
void BridgeSimulator::plug() {
    {
        std::lock_guard lock(impl->mutex);
        if (impl->plugged) return;
        impl->plugged = true;
        impl->dfu = false;
        ++impl->generation;
        impl->resetBridge();
    }
    impl->notify(true);
}

bool BridgeSimulator::isPlugged() const {
    std::lock_guard lock(impl->mutex);
    return impl->plugged;
}

uint64_t BridgeSimulator::plugGeneration() const {
    std::lock_guard lock(impl->mutex);
    return impl->generation;
}

void BridgeSimulator::setPlugListener(std::function<void(bool plugged)> listener) {
    std::lock_guard lock(impl->listenerMutex);
    impl->listener = std::move(listener);
}

bool BridgeSimulator::inDfuMode() const {
    std::lock_guard lock(impl->mutex);
    return impl->dfu;
}

void prepareDemoBoard(BridgeSimulator& simulator) {
    simulator.powerUp();
    // Set directly rather than by a command, so the received-command list and its counts stay
    // untouched.
    for (const uint8_t chip : CHIP_ADDRESSES) simulator.setChipRegister(chip, 0x21, DEMO_CURRENT_LIMIT_1A);
}
