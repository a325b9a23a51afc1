// Every register the map shows, down to its bit fields: position, width,
// access, reset value and what the field's value means. Built from the
// register map, the setting fields and the fault sources, so the map window,
// its copied and exported text and krvctl share one description of the chip.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/RegisterMap.h"
#include "model/VardenConfiguration.h"

struct BitField {
    std::string name;            // in the settings page's or the fault view's words
    uint8_t shift = 0;           // lowest bit
    uint8_t width = 1;
    RegisterAccess access = RegisterAccess::ReadWrite;
    uint8_t resetValue = 0;      // of the field alone, shifted down
    // A set bit turns off what the name names (the _DIS bits and the
    // latch-disable bit): 0 reads "enabled".
    bool activeLow = false;
    // For a field of more than one bit, or a radio pair: the text of each
    // code (empty: the value is shown as a number).
    std::vector<std::string_view> codeTexts;
    std::string_view setText = "enabled";     // one-bit fields: what a set bit (or, activeLow, a clear bit) means
    std::string_view clearText = "disabled";
};

struct MapRegister {
    std::string addressText;               // "0x1D"; a fault block byte: "FB+2"
    std::optional<uint8_t> address;        // the chip register address; none for fault block bytes
    std::string_view name;
    uint8_t VardenRegisters::*field;
    RegisterAccess access;
    uint8_t resetValue;
    std::vector<BitField> fields;          // in bit order, lowest first
};

// The eighteen control registers in address order, then the ten bytes of
// the fault block in block order.
const std::vector<MapRegister>& registerMapRows();

// The bit fields of a control register (0x1D..0x2E) or of a fault block byte.
std::vector<BitField> controlRegisterFields(uint8_t address);

// The field of the control register at address with that name, or nullopt.
std::optional<BitField> findBitField(uint8_t address, std::string_view name);

// The field's value in a register value.
constexpr uint8_t fieldValue(const BitField& field, uint8_t registerValue) {
    return static_cast<uint8_t>((registerValue >> field.shift) & ((1u << field.width) - 1u));
}

// "[7]" or "[3:0]"
std::string bitRangeText(const BitField& field);

// One field as the map lists it, e.g.
// "[3:0] Channels 1 and 2 Limit = 0x3: 0.6A (R/W, reset 0x0)" or
// "[2] Load Current 3 = 1: disabled (R/W, reset 0x0)".
std::string bitFieldLine(const BitField& field, uint8_t registerValue);

// One register as text: address, name, hex, binary, access and reset on the
// first line, separated by tabs, then one indented line per field.
std::string mapRegisterText(const MapRegister& row, uint8_t value);

// The whole map of one chip, with a heading naming the chip.
std::string registerMapText(uint8_t chip, const VardenRegisters& registers);
