// The program's copy of one switch chip: its SPI address, its eighteen registers
// and the ten fault status bytes of the last fault read. Receive threads and the
// window thread share one image, so every access goes through one lock per image.
#pragma once

#include <cstdint>
#include <mutex>

// The plain fields of an image. Block updates, read-modify-writes and snapshots
// work on this struct while the image's lock is held.
struct VardenRegisters {
    uint8_t address = 0;
    uint8_t config1 = 0;
    uint8_t config2 = 0;
    uint8_t config3 = 0;
    uint8_t config4 = 0;
    uint8_t config5 = 0;
    uint8_t config6 = 0;
    uint8_t enable = 0;
    uint8_t led1 = 0;
    uint8_t led2 = 0;
    uint8_t wdFaultChannels = 0;
    uint8_t faultMask = 0;
    uint8_t wbOffMask = 0;
    uint8_t wbOnMask = 0;
    uint8_t shrtVsMask = 0;
    uint8_t isnsDis = 0;
    uint8_t vsnsDis = 0;
    uint8_t tsnsDis = 0;
    uint8_t adcConf = 0;
    uint8_t faultType = 0;
    uint8_t channelFault = 0;
    uint8_t globalFault = 0;
    uint8_t shortFault = 0;
    uint8_t wireOffStateFault = 0;
    uint8_t wireOnStateFault = 0;
    uint8_t ilimFault = 0;
    uint8_t thermalFault = 0;
    uint8_t overTempWarning = 0;
    uint8_t revCurrentFault = 0;

    bool operator==(const VardenRegisters&) const = default;
};

class VardenConfiguration {
public:
    static constexpr int CONFIG_BLOCK_SIZE = 18;
    static constexpr int FAULT_BLOCK_SIZE = 10;

    VardenConfiguration() = default;
    explicit VardenConfiguration(uint8_t addr);
    VardenConfiguration(const VardenConfiguration& other);
    VardenConfiguration& operator=(const VardenConfiguration& other);

    // Copies the 18-byte configuration block (block order, not address order).
    void updateFromBuffer(const uint8_t* buffer);
    // Copies the 10-byte fault block; no configuration field changes.
    void setFaultStatus(const uint8_t* faultBuffer);

    // A consistent copy of every field, taken under the lock.
    VardenRegisters snapshot() const;
    // Replaces every field except the address at once.
    void assignRegisters(const VardenRegisters& values);

    // Runs fn(VardenRegisters&) under the lock, so a read-modify-write never
    // interleaves with a block update from a receive thread.
    template <typename Fn>
    auto modify(Fn&& fn) {
        std::lock_guard lock(mutex);
        return fn(fields);
    }

    uint8_t getDeviceAddress() const;
    uint8_t getConfig1() const;
    uint8_t getConfig2() const;
    uint8_t getConfig3() const;
    uint8_t getConfig4() const;
    uint8_t getConfig5() const;
    uint8_t getConfig6() const;
    uint8_t getEnable() const;
    uint8_t getLED1() const;
    uint8_t getLED2() const;
    uint8_t getWDFaultChannels() const;
    uint8_t getFaultMask() const;
    uint8_t getWireBreakOff() const;
    uint8_t getWireBreakOn() const;
    uint8_t getVSShort() const;
    uint8_t getISNSConf() const;
    uint8_t getTSNSConf() const;
    uint8_t getVSNSConf() const;
    uint8_t getADCConf() const;

    uint8_t getFaultTypeStatus() const;
    uint8_t getChannelFaultStatus() const;
    uint8_t getGlobalFaultStatus() const;
    uint8_t getShortFaultStatus() const;
    uint8_t getWireBreakOffStatus() const;
    uint8_t getWireBreakOnStatus() const;
    uint8_t getCurrentLimitStatus() const;
    uint8_t getThermalFaultStatus() const;
    uint8_t getOverTempWarningStatus() const;
    uint8_t getReverseCurrentStatus() const;

    void setDeviceAddress(uint8_t value);
    void setConfig1(uint8_t value);
    void setConfig2(uint8_t value);
    void setConfig3(uint8_t value);
    void setConfig4(uint8_t value);
    void setConfig5(uint8_t value);
    void setConfig6(uint8_t value);
    void setEnable(uint8_t value);
    void setLED1(uint8_t value);
    void setLED2(uint8_t value);
    void setWDFaultChannels(uint8_t value);
    void setFaultMask(uint8_t value);
    void setWireBreakOff(uint8_t value);
    void setWireBreakOn(uint8_t value);
    void setVsShort(uint8_t value);
    void setISNSConf(uint8_t value);
    void setTSNSConf(uint8_t value);
    void setVSNSConf(uint8_t value);
    void setADCConf(uint8_t value);

    // Register access by chip address (0x1D..0x2E); false/0 for any other address.
    uint8_t getRegister(uint8_t registerAddress) const;
    bool setRegister(uint8_t registerAddress, uint8_t value);

private:
    uint8_t get(uint8_t VardenRegisters::*field) const;
    void set(uint8_t VardenRegisters::*field, uint8_t value);

    mutable std::mutex mutex;
    VardenRegisters fields;
};
