// The thirty-five watched faults as data: the records in the order they are
// created, and for each the status bit that drives it, the indicator it lights
// and the log lines of its edges. The fault view walks these tables.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

#include "model/HSSFault.h"
#include "model/VardenConfiguration.h"

// One entry of FAULT_CATALOGUE. The views own no text: they point at string literals, which live
// as long as the program, so an entry built from a temporary std::string would dangle.
// makeFaultRecords() copies the name and the description into its records; the field stays behind
// in the table as the key that catalogueIndexOf() searches for.
struct FaultRecordInfo {
    // Has to be unique within the catalogue, since the lookup stops at the first match and a
    // second entry of the same name would never be reached.
    std::string_view field;  // the window's member for the record, e.g. "porFault"
    // Handed to the HSSFault constructor ahead of the description. Both parameters are
    // std::string, so swapping the two texts would still compile.
    std::string_view name;
    std::string_view description;
};

// Sizes both tables and the record array, and bounds the loops over them: 7 global faults and 7
// groups of 4 channels give 7 + 7 * 4 = 35. A new fault needs this number raised together with one
// entry in each table. One entry too many fails to compile, but one too few does not: the rest of
// the array is value-initialised, which leaves empty texts in the catalogue and a null statusByte
// in the sources.
inline constexpr int FAULT_COUNT = 35;

// Creation order: the seven global faults, then seven groups of channels 1 to 4.
inline constexpr std::array<FaultRecordInfo, FAULT_COUNT> FAULT_CATALOGUE{{
    {"porFault", "Power on Reset (POR)",
     "Indicative of whether a power on reset has occurred."},
    {"uvFault", "Supply Undervoltage Fault",
     "Set if the device has seen an undervoltage supply fault."},
    {"uvWarnFault", "Supply Undervoltage Warning",
     "Set if the supply voltage is under the undervoltage warning."},
    {"tsdFault", "Chip Thermal Shutdown Fault",
     "Set if the chip thermal warning is triggered at any time."},
    {"spiFault", "SPI Communication Error",
     "Set by SPI communication error either from format, clock, or CRC errors."},
    {"wdFault", "SPI Watchdog Fault",
     "Set when watchdog timeout on SPI read or write occurs."},
    {"vdduvloFault", "VDD Undervoltage Lockout (UVLO)",
     "Set if the VDD supply is below the UVLO threshold at any time."},
    {"sht1Fault", "Short-to-Supply Fault (CH1)",
     "Supply (VS) has been detected to be shorted on output of channel 1."},
    {"sht2Fault", "Short-to-Supply Fault (CH2)",
     "Supply (VS) has been detected to be shorted on output of channel 2."},
    {"sht3Fault", "Short-to-Supply Fault (CH3)",
     "Supply (VS) has been detected to be shorted on output of channel 3."},
    {"sht4Fault", "Short-to-Supply Fault (CH4)",
     "Supply (VS) has been detected to be shorted on output of channel 4."},
    {"wbOff1Fault", "Wirebreak Off Fault (CH1)",
     "No load is detected on channel 1 (off-state)"},
    {"wbOff2Fault", "Wirebreak Off Fault (CH2)",
     "No load is detected on channel 2 (off-state)"},
    {"wbOff3Fault", "Wirebreak Off Fault (CH3)",
     "No load is detected on channel 3 (off-state)"},
    {"wbOff4Fault", "Wirebreak Off Fault (CH4)",
     "No load is detected on channel 4 (off-state)"},
    {"wbOn1Fault", "Wirebreak On Fault (CH1)",
     "No load is detected on channel 1 (on-state)"},
    {"wbOn2Fault", "Wirebreak On Fault (CH2)",
     "No load is detected on channel 2 (on-state)"},
    {"wbOn3Fault", "Wirebreak On Fault (CH3)",
     "No load is detected on channel 3 (on-state)"},
    {"wbOn4Fault", "Wirebreak On Fault (CH4)",
     "No load is detected on channel 4 (on-state)"},
    {"ilim1Fault", "Current Limit Fault (CH1)",
     "Set if a current limit has been hit on channel 1."},
    {"ilim2Fault", "Current Limit Fault (CH2)",
     "Set if a current limit has been hit on channel 2."},
    {"ilim3Fault", "Current Limit Fault (CH3)",
     "Set if a current limit has been hit on channel 3."},
    {"ilim4Fault", "Current Limit Fault (CH4)",
     "Set if a current limit has been hit on channel 4."},
    {"tsd1Fault", "Thermal Shutdown (CH1)",
     "The junction temperature of channel 1 has been exceeded and the channels has been shut off."},
    {"tsd2Fault", "Thermal Shutdown (CH2)",
     "The junction temperature of channel 2 has been exceeded and the channels has been shut off."},
    {"tsd3Fault", "Thermal Shutdown (CH3)",
     "The junction temperature of channel 3 has been exceeded and the channels has been shut off."},
    {"tsd4Fault", "Thermal Shutdown (CH4)",
     "The junction temperature of channel 4 has been exceeded and the channels has been shut off."},
    {"tw1Fault", "Thermal Warning (CH1)",
     "The junction temperature of channel 1 has triggered a thermal warning."},
    {"tw2Fault", "Thermal Warning (CH2)",
     "The junction temperature of channel 2 has triggered a thermal warning."},
    {"tw3Fault", "Thermal Warning (CH3)",
     "The junction temperature of channel 3 has triggered a thermal warning."},
    {"tw4Fault", "Thermal Warning (CH4)",
     "The junction temperature of channel 4 has triggered a thermal warning."},
    {"rvsr1Fault", "Reverse Current Fault (CH1)",
     "Triggers if reverse current has been detected and blocked on channel 1."},
    {"rvsr2Fault", "Reverse Current Fault (CH2)",
     "Triggers if reverse current has been detected and blocked on channel 2."},
    {"rvsr3Fault", "Reverse Current Fault (CH3)",
     "Triggers if reverse current has been detected and blocked on channel 3."},
    {"rvsr4Fault", "Reverse Current Fault (CH4)",
     "Triggers if reverse current has been detected and blocked on channel 4."},
}};

// Index of a record by its field name, or -1.
constexpr int catalogueIndexOf(std::string_view field) {
    // A linear search costs nothing at run time where FAULT_SOURCES uses it: that table is
    // constexpr, so the compiler does the searching and stores plain numbers. For "tsdFault" it
    // passes over porFault, uvFault and uvWarnFault and returns 3.
    for (int i = 0; i < FAULT_COUNT; ++i) {
        // Compares whole strings, case included, so "tsdFault" (the chip) does not match
        // "tsd1Fault" (channel 1).
        if (FAULT_CATALOGUE[i].field == field) return i;
    }
    // An ordinary constant to the compiler, so an unknown name in FAULT_SOURCES still builds.
    // applyFaultBlock() uses the result directly as a subscript, so every name given there must
    // exist in the catalogue.
    return -1;
}

// Ties one status bit to one record, one indicator and two log texts. The table fills it by
// position, so the order of these members must match the order within its entries; the three views
// at the end have the same type, and the compiler cannot tell them apart. The global faults stand
// in a different order here than in the catalogue: tsdFault is source 1 but record 3, and uvFault
// is source 6 but record 1. From index 7 on, the channel groups have the same index in both
// tables.
struct FaultSource {
    // Selects the record to update, as records[catalogueIndex]. Looking it up by name rather than
    // writing the number lets the catalogue be reordered without touching the sources.
    int catalogueIndex;                    // index into FAULT_CATALOGUE
    // A pointer to member, not the address of a byte: it says which field of VardenRegisters to
    // read and is joined to a real block as block.*statusByte, so one constant table serves every
    // block. Sources may share a byte; all seven global faults read globalFault.
    uint8_t VardenRegisters::*statusByte;  // fault block byte holding the bit
    // Counted from the least significant bit, because the test is (byte >> bit) & 1. With
    // globalFault at 0x21, bits 5 and 0 are set, so tsdFault and uvFault are present and the other
    // five global faults are not. In the per-channel bytes, channel n uses bit n - 1, and no
    // source reads bits 4 to 7.
    uint8_t bit;                           // bit number 0..7
    // Also the key of findFaultSourceByIndicator(), which returns the first match, so each source
    // needs a name of its own. It cannot be derived from the record's field: tsdFault goes with
    // thermalFaultBox, and tw1Fault with tWarnBoxCh1.
    std::string_view indicator;            // picture box objectName
    // Reached through FaultChange::sourceIndex, since a change carries no text itself.
    std::string_view detectionMessage;
    std::string_view recoveryMessage;
};

// In the order the update rule visits them; the messages are logged as they
// stand (some lack a final period, one says "deteched").
inline constexpr std::array<FaultSource, FAULT_COUNT> FAULT_SOURCES{{
    {catalogueIndexOf("porFault"), &VardenRegisters::globalFault, 6, "porFaultBox",
     "Global POR Fault detected.", "Global POR Fault recovered."},
    {catalogueIndexOf("tsdFault"), &VardenRegisters::globalFault, 5, "thermalFaultBox",
     "Global thermal shutdown fault deteched.", "Global thermal shutdown fault recovered."},
    {catalogueIndexOf("spiFault"), &VardenRegisters::globalFault, 4, "spiFaultBox",
     "Global SPI communication fault detected.", "Global SPI communication fault recovered."},
    {catalogueIndexOf("wdFault"), &VardenRegisters::globalFault, 3, "wdtFaultBox",
     "Global SPI watchdog fault detected.", "Global SPI watchdog fault recovered."},
    {catalogueIndexOf("vdduvloFault"), &VardenRegisters::globalFault, 2, "vddUVFaultBox",
     "Global VDD undervoltage fault detected.", "Global VDD undervoltage fault recovered."},
    {catalogueIndexOf("uvWarnFault"), &VardenRegisters::globalFault, 1, "uvWarnBox",
     "Supply undervoltage warning fault detected.", "Supply undervoltage warning fault recovered."},
    {catalogueIndexOf("uvFault"), &VardenRegisters::globalFault, 0, "uvFaultBox",
     "Supply undervoltage fault detected", "Supply undervoltage fault recovered"},
    {catalogueIndexOf("sht1Fault"), &VardenRegisters::shortFault, 0, "shtsFaultBoxCh1",
     "Short-to-supply (ch1) fault detected", "Short-to-supply (ch1) fault recovered"},
    {catalogueIndexOf("sht2Fault"), &VardenRegisters::shortFault, 1, "shtsFaultBoxCh2",
     "Short-to-supply (ch2) fault detected", "Short-to-supply (ch2) fault recovered"},
    {catalogueIndexOf("sht3Fault"), &VardenRegisters::shortFault, 2, "shtsFaultBoxCh3",
     "Short-to-supply (ch3) fault detected", "Short-to-supply (ch3) fault recovered"},
    {catalogueIndexOf("sht4Fault"), &VardenRegisters::shortFault, 3, "shtsFaultBoxCh4",
     "Short-to-supply (ch4) fault detected", "Short-to-supply (ch4) fault recovered"},
    {catalogueIndexOf("wbOff1Fault"), &VardenRegisters::wireOffStateFault, 0, "wbOffFaultCh1",
     "Open-load/Wirebreak (off-state) fault detected (ch1)", "Open-load/Wirebreak (off-state) fault recovered (ch1)"},
    {catalogueIndexOf("wbOff2Fault"), &VardenRegisters::wireOffStateFault, 1, "wbOffFaultCh2",
     "Open-load/Wirebreak (off-state) fault detected (ch2)", "Open-load/Wirebreak (off-state) fault recovered (ch2)"},
    {catalogueIndexOf("wbOff3Fault"), &VardenRegisters::wireOffStateFault, 2, "wbOffFaultCh3",
     "Open-load/Wirebreak (off-state) fault detected (ch3)", "Open-load/Wirebreak (off-state) fault recovered (ch3)"},
    {catalogueIndexOf("wbOff4Fault"), &VardenRegisters::wireOffStateFault, 3, "wbOffFaultCh4",
     "Open-load/Wirebreak (off-state) fault detected (ch4)", "Open-load/Wirebreak (off-state) fault recovered (ch4)"},
    {catalogueIndexOf("wbOn1Fault"), &VardenRegisters::wireOnStateFault, 0, "wbOnFaultCh1",
     "Open-load/Wirebreak (on-state) fault detected (ch1)", "Open-load/Wirebreak (on-state) fault recovered (ch1)"},
    {catalogueIndexOf("wbOn2Fault"), &VardenRegisters::wireOnStateFault, 1, "wbOnFaultCh2",
     "Open-load/Wirebreak (on-state) fault detected (ch2)", "Open-load/Wirebreak (on-state) fault recovered (ch2)"},
    {catalogueIndexOf("wbOn3Fault"), &VardenRegisters::wireOnStateFault, 2, "wbOnFaultCh3",
     "Open-load/Wirebreak (on-state) fault detected (ch3)", "Open-load/Wirebreak (on-state) fault recovered (ch3)"},
    {catalogueIndexOf("wbOn4Fault"), &VardenRegisters::wireOnStateFault, 3, "wbOnFaultCh4",
     "Open-load/Wirebreak (on-state) fault detected (ch4)", "Open-load/Wirebreak (on-state) fault recovered (ch4)"},
    {catalogueIndexOf("ilim1Fault"), &VardenRegisters::ilimFault, 0, "ilimFaultBoxCh1",
     "Current limit fault detected (ch1)", "Current limit fault recovered (ch1)"},
    {catalogueIndexOf("ilim2Fault"), &VardenRegisters::ilimFault, 1, "ilimFaultBoxCh2",
     "Current limit fault detected (ch2)", "Current limit fault recovered (ch2)"},
    {catalogueIndexOf("ilim3Fault"), &VardenRegisters::ilimFault, 2, "ilimFaultBoxCh3",
     "Current limit fault detected (ch3)", "Current limit fault recovered (ch3)"},
    {catalogueIndexOf("ilim4Fault"), &VardenRegisters::ilimFault, 3, "ilimFaultBoxCh4",
     "Current limit fault detected (ch4)", "Current limit fault recovered (ch4)"},
    {catalogueIndexOf("tsd1Fault"), &VardenRegisters::thermalFault, 0, "tsdFaultBoxCh1",
     "Thermal shutdown fault detected (ch1)", "Thermal shutdown fault recovered (ch1)"},
    {catalogueIndexOf("tsd2Fault"), &VardenRegisters::thermalFault, 1, "tsdFaultBoxCh2",
     "Thermal shutdown fault detected (ch2)", "Thermal shutdown fault recovered (ch2)"},
    {catalogueIndexOf("tsd3Fault"), &VardenRegisters::thermalFault, 2, "tsdFaultBoxCh3",
     "Thermal shutdown fault detected (ch3)", "Thermal shutdown fault recovered (ch3)"},
    {catalogueIndexOf("tsd4Fault"), &VardenRegisters::thermalFault, 3, "tsdFaultBoxCh4",
     "Thermal shutdown fault detected (ch4)", "Thermal shutdown fault recovered (ch4)"},
    {catalogueIndexOf("tw1Fault"), &VardenRegisters::overTempWarning, 0, "tWarnBoxCh1",
     "Thermal warning detected (ch1)", "Thermal warning recovered (ch1)"},
    {catalogueIndexOf("tw2Fault"), &VardenRegisters::overTempWarning, 1, "tWarnBoxCh2",
     "Thermal warning detected (ch2)", "Thermal warning recovered (ch2)"},
    {catalogueIndexOf("tw3Fault"), &VardenRegisters::overTempWarning, 2, "tWarnBoxCh3",
     "Thermal warning detected (ch3)", "Thermal warning recovered (ch3)"},
    {catalogueIndexOf("tw4Fault"), &VardenRegisters::overTempWarning, 3, "tWarnBoxCh4",
     "Thermal warning detected (ch4)", "Thermal warning recovered (ch4)"},
    {catalogueIndexOf("rvsr1Fault"), &VardenRegisters::revCurrentFault, 0, "rvsrBoxCh1",
     "Reverse current fault detected (ch1)", "Reverse current fault recovered (ch1)"},
    {catalogueIndexOf("rvsr2Fault"), &VardenRegisters::revCurrentFault, 1, "rvsrBoxCh2",
     "Reverse current fault detected (ch2)", "Reverse current fault recovered (ch2)"},
    {catalogueIndexOf("rvsr3Fault"), &VardenRegisters::revCurrentFault, 2, "rvsrBoxCh3",
     "Reverse current fault detected (ch3)", "Reverse current fault recovered (ch3)"},
    {catalogueIndexOf("rvsr4Fault"), &VardenRegisters::revCurrentFault, 3, "rvsrBoxCh4",
     "Reverse current fault detected (ch4)", "Reverse current fault recovered (ch4)"},
}};

// The thirty-five records, fresh, in catalogue order.
std::array<HSSFault, FAULT_COUNT> makeFaultRecords();

// The change of a source's bit against the state its record held before the block. If a record
// starts clear and three blocks bring globalFault as 0x40, 0x40 and 0x00, porFault reports Rose,
// None and Fell. Rose is also the case in which HSSFault raises its count and takes the new time,
// so a fault that persists is counted once and keeps the time of the block that first showed it. A
// fault that comes and goes between two blocks, without its bit showing in either, leaves no edge.
enum class FaultEdge { None, Rose, Fell };

// applyFaultBlock() returns one of these for every source, unchanged ones included, so the vector
// has 35 entries and entry i carries sourceIndex i. A caller can therefore set every indicator
// from one result and still log just the entries that have an edge.
struct FaultChange {
    // Not a position in the record array. For sourceIndex 1, which is tsdFault, the record is
    // records[FAULT_SOURCES[1].catalogueIndex], that is records[3].
    int sourceIndex;  // index into FAULT_SOURCES
    FaultEdge edge;
    // Needed beside the edge, because None alone does not tell a fault that is still there from
    // one that is still absent. It is true with Rose and false with Fell.
    bool present;     // the source bit in this block
};

// Feeds one fault block to the records (indexed in catalogue order), visiting
// the sources in their order, and reports per source whether it rose, fell or
// stayed. Logging and painting are the caller's: detection on Rose, recovery
// on Fell.
std::vector<FaultChange> applyFaultBlock(const VardenRegisters& block, std::array<HSSFault, FAULT_COUNT>& records,
                                         std::chrono::system_clock::time_point now);

// Index into FAULT_SOURCES of the source with that indicator, or -1.
int findFaultSourceByIndicator(std::string_view indicator);
