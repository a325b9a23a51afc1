// map: every register of the chips down to its bit fields, read from the
// board first, in the text the window's register map copies and exports, or
// as JSON rows and fields.
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "model/RegisterLayout.h"
#include "model/RegisterMap.h"
#include "model/RegisterWords.h"
#include "tools/ArgumentValues.h"
#include "tools/CommandError.h"
#include "tools/Handlers.h"
#include "tools/Runner.h"

namespace krvctl {

namespace {

// The control registers as they read back, with the fault block as it reads now.
VardenRegisters chipImage(Runner& runner, uint8_t chip) {
    // Starts from a copy of the chip's configuration and overwrites just the fields listed in
    // FAULT_BLOCK_FIELDS with a new read; the other registers keep their configuration values.
    VardenRegisters image = runner.configuration(chip);
    BoardError error;
    const std::optional<VardenRegisters> faults = runner.session().readFaults(chip, error);
    // Nothing may follow a failed read here: the loop below dereferences faults, so fail() has to
    // leave the function.
    if (!faults) fail(error, "chip " + std::to_string(chip) + ": fault read failed: ");
    for (uint8_t VardenRegisters::*field : FAULT_BLOCK_FIELDS) image.*field = (*faults).*field;
    return image;
}

// The value passed in is the whole register byte, not the field's bits; fieldValue() and
// bitFieldMeaning() each take the field along to pick out their part.
json fieldJson(const BitField& field, uint8_t value) {
    return json{{"name", field.name},
                {"bits", bitRangeText(field)},
                {"shift", field.shift},
                {"width", field.width},
                {"value", fieldValue(field, value)},
                {"meaning", bitFieldMeaning(field, value)},
                {"access", std::string(accessText(field.access))},
                {"reset", field.resetValue}};
}

json chipMapJson(const ChipRegisters& chip) {
    json registers = json::array();
    for (const MapRegister& row : registerMapRows()) {
        // The rows are the same for both chips; row.field is a pointer to a member, which selects
        // this row's byte in the given chip's registers.
        const uint8_t value = chip.registers.*row.field;
        json fields = json::array();
        for (const BitField& field : row.fields) fields.push_back(fieldJson(field, value));
        // A row without a single numeric address gets null under "register", so the key is present
        // in each row and a script need not test for it; "address" carries the row's text either
        // way.
        registers.push_back(json{{"address", row.addressText},
                                 {"register", row.address ? json(*row.address) : json(nullptr)},
                                 {"name", std::string(row.name)},
                                 {"value", value},
                                 {"hex", hexByteText(value)},
                                 {"binary", binaryByteText(value)},
                                 {"access", std::string(accessText(row.access))},
                                 {"reset", row.resetValue},
                                 {"words", registerWords(row, value)},
                                 {"fields", fields}});
    }
    return json{{"chip", chip.chip}, {"registers", registers}};
}

}  // namespace

void showRegisterMap(Runner& runner, const Invocation& call) {
    // Without a CHIP argument the map covers both chips.
    const std::vector<uint8_t> chips = parseChips(call.chip.empty() ? "both" : call.chip, true);
    std::vector<ChipRegisters> maps;
    // All reads come before any output, so a chip that fails leaves no partial map, in text or in
    // JSON.
    for (const uint8_t chip : chips) maps.push_back({chip, chipImage(runner, chip)});
    if (!runner.globals().json) {
        runner.out() << registerMapText(maps);
        return;
    }
    json all = json::array();
    for (const ChipRegisters& chip : maps) all.push_back(chipMapJson(chip));
    // One chip prints as a plain object, two as an array of two objects.
    runner.print(oneOrAll(all));
}

}  // namespace krvctl
