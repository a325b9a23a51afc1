/*
 * Keeps one chip's register image behind a mutex. Block updates and whole-image copies hold the
 * lock for their full length, while the named accessors go through get and set, which lock for a
 * single field. getRegister and setRegister first turn a chip address into a field with
 * findRegister, then use the same two. Nothing here talks to the chip; the methods change or read
 * only the image in memory.
 */
#include "model/VardenConfiguration.h"

#include "model/RegisterMap.h"

// Every field but the address starts at 0. No lock is needed, as no other thread can know the
// object yet.
VardenConfiguration::VardenConfiguration(uint8_t addr) { fields.address = addr; }

// A mutex cannot be copied, so the new image gets its own and takes only the fields, read under
// the other image's lock.
VardenConfiguration::VardenConfiguration(const VardenConfiguration& other) : fields(other.snapshot()) {}

VardenConfiguration& VardenConfiguration::operator=(const VardenConfiguration& other) {
    // Without this test a self-assignment could write back a snapshot that another thread had
    // meanwhile made out of date.
    if (this != &other) {
        // The other image's lock is released again before this one's is taken. The two are never
        // held together, so a = b in one thread and b = a in another cannot deadlock. The address
        // is copied too, unlike in assignRegisters.
        const VardenRegisters copy = other.snapshot();
        std::lock_guard lock(mutex);
        fields = copy;
    }
    return *this;
}

// The buffer's length is not checked: it must reach the highest blockIndex in REGISTER_MAP. One
// lock spans the loop, so a snapshot sees either the old block or the new one, never a mixture.
void VardenConfiguration::updateFromBuffer(const uint8_t* buffer) {
    std::lock_guard lock(mutex);
    for (const RegisterInfo& info : REGISTER_MAP) fields.*info.field = buffer[info.blockIndex];
}

void VardenConfiguration::setFaultStatus(const uint8_t* faultBuffer) {
    std::lock_guard lock(mutex);
    // Byte i belongs to entry i of FAULT_BLOCK_FIELDS, so that table's order has to match the
    // order of the bytes in the buffer.
    for (size_t i = 0; i < FAULT_BLOCK_FIELDS.size(); ++i) fields.*FAULT_BLOCK_FIELDS[i] = faultBuffer[i];
}

VardenRegisters VardenConfiguration::snapshot() const {
    std::lock_guard lock(mutex);
    // The copy is made before the lock is released, so the caller can read it at leisure without
    // holding anything.
    return fields;
}

// Takes over the fault status bytes along with the configuration. Only the address stays: an image
// at address 2 given values with address 5 remains at 2.
void VardenConfiguration::assignRegisters(const VardenRegisters& values) {
    std::lock_guard lock(mutex);
    const uint8_t address = fields.address;
    fields = values;
    fields.address = address;
}

// The member pointer selects the field, which lets one locked read serve all the named getters.
// The mutex is not recursive, so neither this nor set may be reached from inside a function passed
// to modify on the same image.
uint8_t VardenConfiguration::get(uint8_t VardenRegisters::*field) const {
    std::lock_guard lock(mutex);
    return fields.*field;
}

// A get followed by a set takes the lock twice, and an update arriving in between would be lost;
// use modify when the new value depends on the old one.
void VardenConfiguration::set(uint8_t VardenRegisters::*field, uint8_t value) {
    std::lock_guard lock(mutex);
    fields.*field = value;
}

uint8_t VardenConfiguration::getRegister(uint8_t registerAddress) const {
    const RegisterInfo* info = findRegister(registerAddress);
    // The 0 for an unknown address looks the same as a register that holds 0. No lock is held
    // here, because get takes it itself.
    return info ? get(info->field) : 0;
}

bool VardenConfiguration::setRegister(uint8_t registerAddress, uint8_t value) {
    const RegisterInfo* info = findRegister(registerAddress);
    // An unknown address leaves the image untouched.
    if (!info) return false;
    set(info->field, value);
    return true;
}

// Each getter locks on its own, so values from several calls may straddle a block update. Take a
// snapshot when they must belong together.
uint8_t VardenConfiguration::getDeviceAddress() const { return get(&VardenRegisters::address); }
uint8_t VardenConfiguration::getConfig1() const { return get(&VardenRegisters::config1); }
uint8_t VardenConfiguration::getConfig2() const { return get(&VardenRegisters::config2); }
uint8_t VardenConfiguration::getConfig3() const { return get(&VardenRegisters::config3); }
uint8_t VardenConfiguration::getConfig4() const { return get(&VardenRegisters::config4); }
uint8_t VardenConfiguration::getConfig5() const { return get(&VardenRegisters::config5); }
uint8_t VardenConfiguration::getConfig6() const { return get(&VardenRegisters::config6); }
uint8_t VardenConfiguration::getEnable() const { return get(&VardenRegisters::enable); }
uint8_t VardenConfiguration::getLED1() const { return get(&VardenRegisters::led1); }
uint8_t VardenConfiguration::getLED2() const { return get(&VardenRegisters::led2); }
uint8_t VardenConfiguration::getWDFaultChannels() const { return get(&VardenRegisters::wdFaultChannels); }
uint8_t VardenConfiguration::getFaultMask() const { return get(&VardenRegisters::faultMask); }
// The configured mask; the fault bytes read from the chip are behind getWireBreakOffStatus and
// getWireBreakOnStatus.
uint8_t VardenConfiguration::getWireBreakOff() const { return get(&VardenRegisters::wbOffMask); }
uint8_t VardenConfiguration::getWireBreakOn() const { return get(&VardenRegisters::wbOnMask); }
uint8_t VardenConfiguration::getVSShort() const { return get(&VardenRegisters::shrtVsMask); }
uint8_t VardenConfiguration::getISNSConf() const { return get(&VardenRegisters::isnsDis); }
uint8_t VardenConfiguration::getTSNSConf() const { return get(&VardenRegisters::tsnsDis); }
uint8_t VardenConfiguration::getVSNSConf() const { return get(&VardenRegisters::vsnsDis); }
uint8_t VardenConfiguration::getADCConf() const { return get(&VardenRegisters::adcConf); }

// The fault getters return what setFaultStatus last stored, or 0 before that, unless a whole-image
// copy or modify changed it. They have no named setters.
uint8_t VardenConfiguration::getFaultTypeStatus() const { return get(&VardenRegisters::faultType); }
uint8_t VardenConfiguration::getChannelFaultStatus() const { return get(&VardenRegisters::channelFault); }
uint8_t VardenConfiguration::getGlobalFaultStatus() const { return get(&VardenRegisters::globalFault); }
uint8_t VardenConfiguration::getShortFaultStatus() const { return get(&VardenRegisters::shortFault); }
uint8_t VardenConfiguration::getWireBreakOffStatus() const { return get(&VardenRegisters::wireOffStateFault); }
uint8_t VardenConfiguration::getWireBreakOnStatus() const { return get(&VardenRegisters::wireOnStateFault); }
uint8_t VardenConfiguration::getCurrentLimitStatus() const { return get(&VardenRegisters::ilimFault); }
uint8_t VardenConfiguration::getThermalFaultStatus() const { return get(&VardenRegisters::thermalFault); }
uint8_t VardenConfiguration::getOverTempWarningStatus() const { return get(&VardenRegisters::overTempWarning); }
uint8_t VardenConfiguration::getReverseCurrentStatus() const { return get(&VardenRegisters::revCurrentFault); }

// Changes the address alone and leaves the registers as they were, so they are not reloaded for
// the new address.
void VardenConfiguration::setDeviceAddress(uint8_t value) { set(&VardenRegisters::address, value); }
void VardenConfiguration::setConfig1(uint8_t value) { set(&VardenRegisters::config1, value); }
void VardenConfiguration::setConfig2(uint8_t value) { set(&VardenRegisters::config2, value); }
void VardenConfiguration::setConfig3(uint8_t value) { set(&VardenRegisters::config3, value); }
void VardenConfiguration::setConfig4(uint8_t value) { set(&VardenRegisters::config4, value); }
void VardenConfiguration::setConfig5(uint8_t value) { set(&VardenRegisters::config5, value); }
void VardenConfiguration::setConfig6(uint8_t value) { set(&VardenRegisters::config6, value); }
void VardenConfiguration::setEnable(uint8_t value) { set(&VardenRegisters::enable, value); }
void VardenConfiguration::setLED1(uint8_t value) { set(&VardenRegisters::led1, value); }
void VardenConfiguration::setLED2(uint8_t value) { set(&VardenRegisters::led2, value); }
void VardenConfiguration::setWDFaultChannels(uint8_t value) { set(&VardenRegisters::wdFaultChannels, value); }
void VardenConfiguration::setFaultMask(uint8_t value) { set(&VardenRegisters::faultMask, value); }
void VardenConfiguration::setWireBreakOff(uint8_t value) { set(&VardenRegisters::wbOffMask, value); }
void VardenConfiguration::setWireBreakOn(uint8_t value) { set(&VardenRegisters::wbOnMask, value); }
void VardenConfiguration::setVsShort(uint8_t value) { set(&VardenRegisters::shrtVsMask, value); }
void VardenConfiguration::setISNSConf(uint8_t value) { set(&VardenRegisters::isnsDis, value); }
void VardenConfiguration::setTSNSConf(uint8_t value) { set(&VardenRegisters::tsnsDis, value); }
void VardenConfiguration::setVSNSConf(uint8_t value) { set(&VardenRegisters::vsnsDis, value); }
void VardenConfiguration::setADCConf(uint8_t value) { set(&VardenRegisters::adcConf, value); }
