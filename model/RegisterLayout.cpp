/*
 * Turns the register, setting and fault tables into one list of described registers, and renders
 * register values against it as text. Control registers get their fields from the setting tables,
 * or from four numbered bits for the switch and LED registers; fault block bytes get theirs from
 * the fault sources. The list is built once and holds no live values: callers pass the register
 * byte in each time. The text functions stack up, from a field's meaning to its line, then a
 * register, a chip and several chips, so a change in a lower one shows in all the text above it.
 */
#include "model/RegisterLayout.h"

#include <algorithm>

#include "model/FaultCatalogue.h"
#include "model/RegisterWords.h"
#include "model/SettingCaptions.h"
#include "model/SettingFields.h"

namespace {

// Digits come out lowest first and are put in front: 31 gives F, then 1, so "0x1F". The loop tests
// at its end so that 0 still yields one digit, "0x0".
std::string hexDigitsText(unsigned value) {
    static constexpr std::string_view DIGITS = "0123456789ABCDEF";
    std::string text;
    do {
        text.insert(text.begin(), DIGITS[value % 16]);
        value /= 16;
    } while (value != 0);
    return "0x" + text;
}

// The mask is built in unsigned int, so a width of 8 works too (0x100 - 1 = 0xFF). A reset of 0x40
// with shift 6 and width 1 gives 1.
uint8_t fieldReset(uint8_t registerReset, uint8_t shift, uint8_t width) {
    return static_cast<uint8_t>((registerReset >> shift) & ((1u << width) - 1u));
}

// Four one-bit fields, "<prefix>1".."<prefix>4" from bit 0 up.
void addChannelBits(std::vector<BitField>& fields, std::string_view prefix, int first, RegisterAccess access,
                    uint8_t reset, std::string_view setText, std::string_view clearText) {
    for (uint8_t bit = 0; bit < 4; ++bit) {
        BitField field;
        field.name = std::string(prefix) + std::to_string(first + bit);
        field.shift = bit;
        field.access = access;
        field.resetValue = fieldReset(reset, bit, 1);
        // Both texts are stored as views, so callers must pass text that outlives the field, such
        // as literals.
        field.setText = setText;
        field.clearText = clearText;
        fields.push_back(std::move(field));
    }
}

// The same index reads both tables, so SETTING_FIELDS and SETTING_CAPTIONS must stay in step,
// entry for entry.
BitField fromSetting(size_t index, const RegisterInfo& info) {
    const SettingField& setting = SETTING_FIELDS[index];
    const SettingCaption& caption = SETTING_CAPTIONS[index];
    BitField field;
    field.name = settingDisplayName(caption);
    field.shift = setting.shift;
    field.width = setting.width;
    field.access = info.access;
    field.resetValue = fieldReset(info.resetValue, setting.shift, setting.width);
    field.activeLow = setting.encoding == FieldEncoding::CheckedClears;
    const auto items = settingItems(setting);
    field.codeTexts.assign(items.begin(), items.end());
    if (!caption.partner.empty()) {
        // A radio pair: the checked button is the clear bit when it clears it.
        field.codeTexts = field.activeLow ? std::vector<std::string_view>{caption.caption, caption.partner}
                                          : std::vector<std::string_view>{caption.partner, caption.caption};
        // The two texts already stand in the order of the raw bit, 0 then 1. Left set, the flag
        // would make fieldReadsSet and oneBitFieldCode invert the bit a second time.
        field.activeLow = false;
    }
    return field;
}

std::vector<BitField> statusFields(const StatusRegisterInfo& status) {
    std::vector<BitField> fields;
    // This byte is named by channel and returns before the fault sources are searched.
    if (status.field == &VardenRegisters::channelFault) {
        addChannelBits(fields, "Channel ", 1, status.access, status.resetValue, "fault", "no fault");
        return fields;
    }
    // Going bit by bit on the outside puts the fields lowest bit first, whatever the order of
    // FAULT_SOURCES. Sources that share a bit each get a field.
    for (int bit = 0; bit < 8; ++bit) {
        for (const FaultSource& source : FAULT_SOURCES) {
            if (source.statusByte != status.field || source.bit != bit) continue;
            BitField field;
            field.name = std::string(FAULT_CATALOGUE[static_cast<size_t>(source.catalogueIndex)].name);
            field.shift = source.bit;
            field.access = status.access;
            field.resetValue = fieldReset(status.resetValue, source.bit, 1);
            field.setText = "present";
            field.clearText = "absent";
            fields.push_back(std::move(field));
        }
    }
    if (fields.empty()) {
        // No view reads this byte bit by bit: shown whole.
        BitField whole;
        // With eight bits and no code texts the field has no meaning text, so its line shows just
        // the number.
        whole.name = "Fault type";
        whole.width = 8;
        whole.access = status.access;
        whole.resetValue = status.resetValue;
        fields.push_back(std::move(whole));
    }
    return fields;
}

std::vector<MapRegister> buildRows() {
    std::vector<MapRegister> rows;
    for (const RegisterInfo& info : REGISTER_MAP)
        rows.push_back({hexByteText(info.address), info.address, info.name, info.field, info.access, info.resetValue,
                        controlRegisterFields(info.address)});
    // The empty address marks a fault block row; registerWords relies on it to choose how to word
    // the value.
    for (const StatusRegisterInfo& status : STATUS_REGISTERS)
        rows.push_back({"FB+" + std::to_string(status.blockIndex), std::nullopt, status.name, status.field,
                        status.access, status.resetValue, statusFields(status)});
    return rows;
}

}  // namespace

std::vector<BitField> controlRegisterFields(uint8_t address) {
    const RegisterInfo* info = findRegister(address);
    if (info == nullptr) return {};
    std::vector<BitField> fields;
    if (address == 0x1D) {
        addChannelBits(fields, "Channel ", 1, info->access, info->resetValue, "on", "off");
    } else if (address == 0x1E || address == 0x1F) {
        // The second LED register carries on the numbering: bit 0 of 0x1F is LED5.
        addChannelBits(fields, "LED", address == 0x1E ? 1 : 5, info->access, info->resetValue, "on", "off");
    } else {
        for (size_t i = 0; i < SETTING_FIELDS.size(); ++i)
            if (SETTING_FIELDS[i].registerAddress == address) fields.push_back(fromSetting(i, *info));
    }
    // Setting fields are collected in table order, while the rows promise lowest bit first. Being
    // stable, the sort keeps table order for fields with the same shift.
    std::stable_sort(fields.begin(), fields.end(),
                     [](const BitField& a, const BitField& b) { return a.shift < b.shift; });
    return fields;
}

const std::vector<MapRegister>& registerMapRows() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::vector<MapRegister> rows = buildRows();
    return rows;
}

std::optional<BitField> findBitField(uint8_t address, std::string_view name) {
    // The list is a temporary that lives as long as the loop, so the match is moved out and
    // returned by value.
    for (BitField& field : controlRegisterFields(address))
        if (field.name == name) return std::move(field);
    return std::nullopt;
}

std::string bitRangeText(const BitField& field) {
    if (field.width == 1) return "[" + std::to_string(field.shift) + "]";
    return "[" + std::to_string(field.shift + field.width - 1) + ":" + std::to_string(field.shift) + "]";
}

std::optional<uint8_t> withFieldValue(const BitField& field, uint8_t registerValue, unsigned fieldValue) {
    // Checked before shifting, since a value too wide would spill into the neighbouring field's
    // bits.
    if (fieldValue > fieldMaximum(field)) return std::nullopt;
    // For shift 0 and width 4 the mask is 0x0F: writing 3 into 0xA5 keeps 0xA0 and gives 0xA3.
    const unsigned mask = fieldMaximum(field) << field.shift;
    return static_cast<uint8_t>((registerValue & ~mask) | (fieldValue << field.shift));
}

std::string bitFieldMeaning(const BitField& field, uint8_t registerValue) {
    const uint8_t value = fieldValue(field, registerValue);
    // Code texts win even for a one-bit field, which is how a radio pair shows its captions. A
    // value past the last text reads "code N" instead of indexing beyond the list.
    if (!field.codeTexts.empty())
        return value < field.codeTexts.size() ? std::string(field.codeTexts[value]) : "code " + std::to_string(value);
    if (field.width == 1) return std::string(fieldReadsSet(field, registerValue) ? field.setText : field.clearText);
    return {};
}

std::string bitFieldLine(const BitField& field, uint8_t registerValue) {
    const uint8_t value = fieldValue(field, registerValue);
    const std::string meaning = bitFieldMeaning(field, registerValue);
    std::string line = bitRangeText(field) + " " + field.name + " = " +
                       (field.width == 1 ? std::to_string(value) : hexDigitsText(value));
    if (!meaning.empty()) line += ": " + meaning;
    line += " (" + std::string(accessText(field.access)) + ", reset " + hexDigitsText(field.resetValue) + ")";
    return line;
}

std::vector<std::string> registerWords(const MapRegister& row, uint8_t value) {
    if (row.address) return describeRegister(*row.address, value);
    std::vector<std::string> lines;
    // Only one-bit fields name a fault; a byte shown whole adds no line here.
    for (const BitField& field : row.fields)
        if (field.width == 1 && fieldValue(field, value) != 0) lines.push_back(field.name);
    // A byte that is not zero but named nothing is given as hex, so that it is not reported as
    // "None present".
    if (lines.empty()) lines.push_back(value == 0 ? "None present" : hexByteText(value));
    return lines;
}

std::string mapRegisterText(const MapRegister& row, uint8_t value) {
    std::string text = row.addressText + "\t" + std::string(row.name) + "\t" + hexByteText(value) + "\t" +
                       binaryByteText(value) + "\t" + std::string(accessText(row.access)) + "\treset " +
                       hexByteText(row.resetValue) + "\n";
    for (const BitField& field : row.fields) text += "\t" + bitFieldLine(field, value) + "\n";
    return text;
}

std::string registerMapText(uint8_t chip, const VardenRegisters& registers) {
    std::string text = "Register map of the chip at " + hexByteText(chip) + "\n";
    for (const MapRegister& row : registerMapRows()) text += mapRegisterText(row, registers.*row.field);
    return text;
}

std::string registerMapText(const std::vector<ChipRegisters>& chips) {
    std::string text;
    for (const ChipRegisters& chip : chips) {
        // Each map already ends its last line, so one more line end makes the blank line between
        // chips, with none before the first.
        if (!text.empty()) text += "\n";
        text += registerMapText(chip.chip, chip.registers);
    }
    return text;
}
