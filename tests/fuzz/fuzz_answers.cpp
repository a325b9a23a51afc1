// The answer path on arbitrary bridge reports: each input is a run of 64-byte
// answers to reports 0x3B..0x3E, read into a transaction as the link does and
// handed on as the window does, to the images, the fault records and the sense
// conversion. Images change only where the answer says, fault records follow
// the bits with consistent edges and counts, sense values are finite and in
// their source's range, and every settings control gets a value it can show.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>

#include "FuzzCheck.h"
#include "link/CommandSet.h"
#include "link/RegisterConsole.h"
#include "model/FaultCatalogue.h"
#include "model/RegisterMap.h"
#include "model/SenseData.h"
#include "model/SettingFields.h"

namespace {

using fuzzinput::ANSWER_LENGTH;
using fuzzinput::ANSWER_RECORD;

// What one chip carries from record to record within an input. expectedCounts is the target's own
// tally of rising edges, indexed like records by catalogue index, not by the order of the fault
// sources.
struct Chip {
    VardenConfiguration image;
    std::array<HSSFault, FAULT_COUNT> records = makeFaultRecords();
    std::array<uint32_t, FAULT_COUNT> expectedCounts{};
    explicit Chip(uint8_t address) : image(address) {}
};

// The link copies the asked-for bytes of the report into the zeroed buffer and
// calls the answer complete when the ready flag is set.
sHSSReceiveTransaction received(sHSSReceiveTransaction trans, const uint8_t* answer) {
    // receiveSize comes from the command that asked, and must not exceed the 64 bytes of an
    // answer. Only a first byte of exactly 1 means ready; 0, 2 or 0xFF leave the transaction
    // incomplete, though its bytes are copied all the same.
    std::copy_n(answer, trans.receiveSize, trans.recData.begin());
    trans.complete = answer[0] == 1;
    return trans;
}

// The two flags choose which group must match, so a caller can leave out the group its answer may
// change. The address is compared in either case, as no answer may alter it.
bool sameFields(const VardenRegisters& a, const VardenRegisters& b, bool registers, bool faults) {
    if (a.address != b.address) return false;
    if (registers) {
        for (const RegisterInfo& reg : REGISTER_MAP) {
            if (a.*reg.field != b.*reg.field) return false;
        }
    }
    if (faults) {
        for (auto field : FAULT_BLOCK_FIELDS) {
            if (a.*field != b.*field) return false;
        }
    }
    return true;
}

void checkSettings(const VardenRegisters& values) {
    for (const SettingField& field : SETTING_FIELDS) {
        const RegisterInfo* reg = findRegister(field.registerAddress);
        FUZZ_CHECK(reg != nullptr, "a settings control on no register");
        const uint8_t registerValue = values.*reg->field;
        // The register byte is arbitrary, so it may hold bit patterns no control would have
        // written; even then the control needs a value it can show.
        const int shown = settingFromRegister(field, registerValue);
        if (field.encoding == FieldEncoding::ItemIndex) {
            FUZZ_CHECK(shown >= 0 && static_cast<size_t>(shown) < settingItems(field).size(),
                       "a combo box index out of range");
        } else {
            FUZZ_CHECK(shown == 0 || shown == 1, "a check box neither checked nor unchecked");
        }
        // Writing back what is shown must give the same byte, including the bits that belong to
        // other settings in that register. Otherwise merely displaying a chip and sending it back
        // would change it.
        FUZZ_CHECK(applySetting(field, registerValue, shown) == registerValue,
                   "showing a register and writing it back changes it");
    }
}

void configAnswer(Chip& chip, const sHSSReceiveTransaction& trans) {
    const VardenRegisters before = chip.image.snapshot();
    const auto block = responses::configBlock(trans);
    // The block's presence depends on the buffer's size, not on the ready flag, so it is required
    // before the flag is looked at.
    FUZZ_CHECK(block.has_value(), "a full buffer without a configuration block");
    if (trans.complete) chip.image.updateFromBuffer(block->data());
    const VardenRegisters after = chip.image.snapshot();

    // An answer that was not ready must leave registers and fault bytes alike. After a ready one
    // only the fault bytes are compared here, and the registers are checked against the answer
    // below.
    FUZZ_CHECK(sameFields(after, before, !trans.complete, true), "a configuration answer changed other fields");
    if (trans.complete) {
        for (const RegisterInfo& reg : REGISTER_MAP) {
            // The block starts at byte 2 of the report, so a register with blockIndex 3 must hold
            // byte 5.
            FUZZ_CHECK(after.*reg.field == trans.recData[static_cast<size_t>(2 + reg.blockIndex)],
                       "a register does not hold its byte of the block");
        }
    }
    checkSettings(after);
}

void faultAnswer(Chip& chip, const sHSSReceiveTransaction& trans) {
    if (!trans.complete) return;  // the window drops fault answers that never became ready
    const VardenRegisters before = chip.image.snapshot();
    const auto block = responses::faultBlock(trans);
    FUZZ_CHECK(block.has_value(), "a full buffer without a fault block");
    chip.image.setFaultStatus(block->data());
    const VardenRegisters after = chip.image.snapshot();
    // The registers must stay as they were; the fault bytes are left out here because the next
    // loop compares them with the block.
    FUZZ_CHECK(sameFields(after, before, true, false), "a fault answer changed a register");
    for (size_t i = 0; i < FAULT_BLOCK_FIELDS.size(); ++i)
        FUZZ_CHECK(after.*FAULT_BLOCK_FIELDS[i] == (*block)[i], "a fault byte does not hold its answer");

    std::array<bool, FAULT_COUNT> wasFaulted{};
    // applyFaultBlock() updates the records in place, so their old state has to be kept first to
    // work out the expected edges.
    for (int i = 0; i < FAULT_COUNT; ++i) wasFaulted[static_cast<size_t>(i)] = chip.records[static_cast<size_t>(i)].isFaulted();

    // A constant time keeps an input's run the same each time; none of the checks looks at it.
    const auto changes = applyFaultBlock(after, chip.records, std::chrono::system_clock::time_point{});
    FUZZ_CHECK(changes.size() == FAULT_COUNT, "not every fault source was visited");
    std::array<bool, FAULT_COUNT> seen{};
    for (size_t n = 0; n < changes.size(); ++n) {
        const FaultChange& change = changes[n];
        FUZZ_CHECK(change.sourceIndex == static_cast<int>(n), "fault sources visited out of order");
        const FaultSource& source = FAULT_SOURCES[n];
        const auto record = static_cast<size_t>(source.catalogueIndex);
        // There are FAULT_COUNT changes and as many records, so if no record comes up twice, each
        // one is fed exactly once.
        FUZZ_CHECK(!seen[record], "one record fed by two sources");
        seen[record] = true;

        const bool bit = ((after.*source.statusByte >> source.bit) & 1u) != 0;
        FUZZ_CHECK(change.present == bit, "a fault reported against its bit");
        FUZZ_CHECK(chip.records[record].isFaulted() == bit, "a record does not follow its bit");
        // An edge is a difference from the state before this answer. For a bit that reads 1, 1, 0,
        // 1 over four answers, the edges are Rose, None, Fell, Rose, and the count ends at 2.
        const FaultEdge expected = bit == wasFaulted[record] ? FaultEdge::None : bit ? FaultEdge::Rose : FaultEdge::Fell;
        FUZZ_CHECK(change.edge == expected, "a wrong fault edge");
        if (change.edge == FaultEdge::Rose) ++chip.expectedCounts[record];
        FUZZ_CHECK(chip.records[record].getFaultCount() == chip.expectedCounts[record],
                   "a fault count that is not its number of rising edges");
    }
}

struct Range {
    float low;
    float high;
};

// Raw 0..255 through each source's rule, rounded up to hundredths.
Range rangeOf(uint8_t code) {
    switch (code) {
    case SENSE_CODE_CURRENT: return {0.0f, 3.37f};
    case SENSE_CODE_TEMPERATURE: return {-79.0f, 368.5f};
    case SENSE_CODE_VOLTAGE: return {0.0f, 30.01f};
    // A code that is none of the three sources has to convert to exactly 0, whatever the raw byte.
    default: return {0.0f, 0.0f};
    }
}

void checkSenseValue(float value, uint8_t code, std::string_view unit) {
    FUZZ_CHECK(std::isfinite(value), "a sense value that is not finite");
    const Range range = rangeOf(code);
    FUZZ_CHECK(value >= range.low && value <= range.high, "a sense value outside its source's range");
    // The value must be the float nearest to a whole number of hundredths. 3.37 gives 337 and
    // comes back as 3.37; 3.375 would give 338, come back as 3.38 and fail. The sum is done in
    // double so that its own rounding does not blur the comparison.
    const double hundredths = std::round(static_cast<double>(value) * 100.0);
    FUZZ_CHECK(value == static_cast<float>(hundredths / 100.0), "a sense value not in hundredths");
    const std::string label = senseValueLabel(value, code, unit);
    // "nf" matches both "inf" and "Inf".
    FUZZ_CHECK(label.find("NaN") == std::string::npos && label.find("nf") == std::string::npos,
               "a sense label that is no number");
}

void senseAnswer(const sHSSReceiveTransaction& trans, uint8_t selector) {
    if (!trans.complete) return;  // the window shows only ready readings
    const uint8_t item = (selector >> 3) & 3;
    // Items 0 to 2 take the code and unit of a real source. Item 3 takes bits 5-7 as they are:
    // selector 0xB8 has item 3 and code 5, with "?" for a unit.
    const uint8_t code = item < 3 ? senseSourceForItem(item).code : static_cast<uint8_t>(selector >> 5);
    const std::string_view unit = item < 3 ? senseSourceForItem(item).unit : std::string_view("?");

    // One sense answer carries the readings of both chips, so both are checked and the selector's
    // chip bit plays no part. Channels count from 1, the array from 0.
    for (uint8_t chipAddress : {UNIT_1_ADDR, UNIT_2_ADDR}) {
        std::array<float, 4> values{};
        for (int channel = 1; channel <= 4; ++channel) {
            const auto raw = responses::senseReading(trans, chipAddress, channel);
            FUZZ_CHECK(raw.has_value(), "a full buffer without a reading");
            const float value = convertRawADCValue(*raw, code);
            checkSenseValue(value, code, unit);
            values[static_cast<size_t>(channel - 1)] = value;
        }
        const float peak = sensePeak(values, {true, true, true, true});
        const double axis = senseAxisMaximum(peak);
        // Temperatures can all be below zero and other readings all 0, yet the peak may not fall
        // under 0.01, so that the chart's axis has a height.
        FUZZ_CHECK(std::isfinite(peak) && peak >= 0.01f && std::isfinite(axis) && axis >= peak,
                   "a chart axis that does not hold the peak");
    }
    const auto supply = responses::inputVoltageReading(trans);
    FUZZ_CHECK(supply.has_value(), "a full buffer without the supply reading");
    // The supply reading is a voltage whichever source the selector chose for the channels.
    checkSenseValue(convertRawADCValue(*supply, SENSE_CODE_VOLTAGE), SENSE_CODE_VOLTAGE, "V");
}

void rawReadAnswer(const sHSSReceiveTransaction& trans) {
    if (!trans.complete) return;
    const auto value = responses::rawReadValue(trans);
    FUZZ_CHECK(value.has_value(), "a full buffer without the register value");
    const std::string line = rawReadResultLine(*value);
    const std::string prefix = "Register read result (hex): 0x";
    // The line must be longer than its prefix because strtoul() returns 0 when it finds no digits,
    // which would pass for a register value of 0.
    FUZZ_CHECK(line.rfind(prefix, 0) == 0 && line.size() > prefix.size(), "a raw read line without its value");
    FUZZ_CHECK(std::strtoul(line.c_str() + prefix.size(), nullptr, 16) == *value, "a raw read line with another value");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The chips are new for each input but shared by its records, so fault edges and counts build
    // up within an input and never carry over to the next.
    Chip chips[2] = {Chip(UNIT_1_ADDR), Chip(UNIT_2_ADDR)};
    for (size_t offset = 0; offset < size; offset += ANSWER_RECORD) {
        std::array<uint8_t, ANSWER_LENGTH> answer{};
        const uint8_t selector = data[offset];
        // The selector byte is known to exist, so the subtraction cannot wrap; a lone selector
        // gives 0 available bytes. With 70 bytes of input, the second record starts at 65 and has
        // 4 answer bytes, and the other 60 stay zero.
        const size_t available = std::min(ANSWER_LENGTH, size - offset - 1);
        std::copy_n(data + offset + 1, available, answer.begin());

        // This relies on the four report IDs being consecutive, with the raw read's the lowest;
        // the raw read is what the switch's default handles.
        const uint8_t reportId = static_cast<uint8_t>(HSS_RAWREAD_ID + (selector & 3));
        Chip& chip = chips[(selector >> 2) & 1];
        const uint8_t address = chip.image.getDeviceAddress();
        // Each answer is paired with the transaction its real command builds, so the size read and
        // the later decoding fit together as they do in the link.
        switch (reportId) {
        case HSS_CONFIG_ID: configAnswer(chip, received(commands::configRead(address), answer.data())); break;
        case HSS_FAULT_ID: faultAnswer(chip, received(commands::faultRead(address), answer.data())); break;
        case HSS_SENSE_ID: senseAnswer(received(commands::senseRead(), answer.data()), selector); break;
        default: rawReadAnswer(received(commands::registerRead(address), answer.data())); break;
        }
    }
    return 0;
}
