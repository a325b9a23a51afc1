/*
 * Turns a fault's name into one bit of the simulator's fault block. Each entry of FAULT_SOURCES
 * leads to its catalogue record, which is compared with the name, and also gives the bit and the
 * register member, which faultByteOf() translates into the simulator's byte numbering.
 */
#include "sim/SimulatedFaults.h"

#include <stdexcept>
#include <utility>

#include "model/FaultCatalogue.h"
#include "sim/BridgeSimulator.h"

namespace {

// The fault block byte a status bit lives in, as the simulator numbers them.
FaultByte faultByteOf(uint8_t VardenRegisters::*statusByte) {
    using R = VardenRegisters;
    static const std::pair<uint8_t R::*, FaultByte> bytes[] = {
        {&R::faultType, FaultByte::FaultType},
        {&R::channelFault, FaultByte::ChannelFault},
        {&R::globalFault, FaultByte::GlobalFault},
        {&R::shortFault, FaultByte::ShortFault},
        {&R::wireOffStateFault, FaultByte::WireOffStateFault},
        {&R::wireOnStateFault, FaultByte::WireOnStateFault},
        {&R::ilimFault, FaultByte::IlimFault},
        {&R::thermalFault, FaultByte::ThermalFault},
        {&R::overTempWarning, FaultByte::OverTempWarning},
        {&R::revCurrentFault, FaultByte::RevCurrentFault},
    };
    for (const auto& [member, byte] : bytes) {
        if (member == statusByte) return byte;
    }
    // Reached when a source points at a register member the table lacks, so a new fault byte needs
    // a row above.
    throw std::logic_error("fault source outside the fault block");
}

}  // namespace

bool setSimulatedFault(BridgeSimulator& simulator, uint8_t chip, std::string_view name, bool present) {
    for (const FaultSource& source : FAULT_SOURCES) {
        const FaultRecordInfo& record = FAULT_CATALOGUE[static_cast<std::size_t>(source.catalogueIndex)];
        // The first match ends the search, so one call changes at most one bit.
        if (record.name != name && record.field != name) continue;
        simulator.setFaultBit(chip, faultByteOf(source.statusByte), source.bit, present);
        return true;
    }
    return false;
}
