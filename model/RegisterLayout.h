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

// The largest value the field holds.
constexpr unsigned fieldMaximum(const BitField& field) { return (1u << field.width) - 1u; }

// Whether a one-bit field means its setText in this register value: a _DIS
// bit (activeLow) does when it is clear.
constexpr bool fieldReadsSet(const BitField& field, uint8_t registerValue) {
    return field.activeLow ? fieldValue(field, registerValue) == 0 : fieldValue(field, registerValue) != 0;
}

// The code of a one-bit field that means its setText (set true) or its clearText.
constexpr unsigned oneBitFieldCode(const BitField& field, bool set) { return set != field.activeLow ? 1u : 0u; }

// The register value with only the field's bits changed to fieldValue, so
// that one field is edited without the others; nullopt when fieldValue does
// not fit the field.
std::optional<uint8_t> withFieldValue(const BitField& field, uint8_t registerValue, unsigned fieldValue);

// What the field's value means: the text of its code, or what a one-bit
// field's state means; empty where the value is only a number.
std::string bitFieldMeaning(const BitField& field, uint8_t registerValue);

// "[7]" or "[3:0]"
std::string bitRangeText(const BitField& field);

// One field as the map lists it, e.g.
// "[3:0] Channels 1 and 2 Limit = 0x3: 0.6A (R/W, reset 0x0)" or
// "[2] Load Current 3 = 1: disabled (R/W, reset 0x0)".
std::string bitFieldLine(const BitField& field, uint8_t registerValue);

// The register's value in words, a line each: a control register in the
// settings page's words, a status byte as the faults it reports present.
std::vector<std::string> registerWords(const MapRegister& row, uint8_t value);

// One register as text: address, name, hex, binary, access and reset on the
// first line, separated by tabs, then one indented line per field.
std::string mapRegisterText(const MapRegister& row, uint8_t value);

// The whole map of one chip, with a heading naming the chip.
std::string registerMapText(uint8_t chip, const VardenRegisters& registers);

struct ChipRegisters {
    uint8_t chip = 0;
    VardenRegisters registers;
};
// The maps of several chips, one after the other with a blank line between:
// what the map window's Copy All and Export give, and what krvctl map prints.
std::string registerMapText(const std::vector<ChipRegisters>& chips);
