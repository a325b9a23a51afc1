/*
 * Turns trace entries into names and readable text, commands by their op code and answers by their
 * report ID. An answer alone does not tell everything, so sent commands leave behind the sense
 * source, the register asked for and the time of the request, and later answers are read against
 * these. Entries must therefore be decoded in the order they happened. What cannot be named keeps
 * the meaning the entry already had, and both directions end with the note on how the transfer
 * went.
 */
#include "link/TrafficDecoder.h"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "link/CommandSet.h"
#include "model/FaultCatalogue.h"
#include "model/RegisterMap.h"
#include "model/RegisterWords.h"
#include "model/SenseData.h"

namespace {

// "CH1, CH3" for the low four bits, "none" when none is set.
std::string bitList(uint8_t bits, std::string_view prefix, int first) {
    std::string text;
    for (int bit = 0; bit < 4; ++bit) {
        if (((bits >> bit) & 1u) == 0) continue;
        if (!text.empty()) text += ", ";
        text += prefix;
        text += std::to_string(first + bit);
    }
    // ledList compares against this exact word, so the two must change together.
    return text.empty() ? "none" : text;
}

// "LED1, LED6" from the two LED registers' low four bits each, "none" when all are off.
std::string ledList(uint8_t led1to4, uint8_t led5to8) {
    const std::string low = bitList(led1to4, "LED", 1);
    const std::string high = bitList(led5to8, "LED", 5);
    // When both halves are "none" this returns "none" as well, so the line below only has to deal
    // with an empty high half.
    if (low == "none") return high;
    return high == "none" ? low : low + ", " + high;
}

std::string registerText(uint8_t address) {
    // The address comes from the traffic and may be one the map does not know; it is then shown as
    // a bare number.
    const RegisterInfo* info = findRegister(address);
    if (info == nullptr) return "register " + hexByteText(address);
    return std::string(info->name) + " (" + hexByteText(address) + ")";
}

// A register and its value, with the value in the settings' words where it has any.
std::string registerValueText(uint8_t address, uint8_t value) {
    std::string text = registerText(address) + " = " + hexByteText(value);
    const std::vector<std::string> words = describeRegister(address, value);
    for (size_t i = 0; i < words.size(); ++i) text += (i == 0 ? ": " : "; ") + words[i];
    return text;
}

// Returns nullptr for a code not in the table; callers then show the code itself or raw numbers.
const SenseSource* knownSenseSource(uint8_t code) {
    for (const SenseSource& source : SENSE_SOURCES)
        if (source.code == code) return &source;
    return nullptr;
}

std::string configurationSummary(std::span<const uint8_t> answer) {
    const std::optional<std::array<uint8_t, 18>> block = responses::configBlock(answer);
    if (!block) return "too short for a configuration";
    // For addresses that the register map holds and that have a place in the block only: the
    // lookup result is used without a null test.
    const auto valueOf = [&](uint8_t address) {
        return (*block)[static_cast<size_t>(findRegister(address)->blockIndex)];
    };
    return "channels on: " + bitList(valueOf(0x1D), "CH", 1) + "; LEDs on: " + ledList(valueOf(0x1E), valueOf(0x1F));
}

std::string faultSummary(std::span<const uint8_t> answer) {
    const std::optional<std::array<uint8_t, 10>> block = responses::faultBlock(answer);
    if (!block) return "too short for a fault block";
    VardenRegisters status;
    // Byte i of the block goes to the i-th field, so the table must follow the block's order and
    // have no more than its ten entries. The fault sources can then test their bits through member
    // pointers.
    for (size_t i = 0; i < FAULT_BLOCK_FIELDS.size(); ++i) status.*FAULT_BLOCK_FIELDS[i] = (*block)[i];
    // In the catalogue's order (global faults first, then by kind and channel).
    std::vector<int> present;
    // Collects catalogue indices rather than names, so that a plain numeric sort gives the order
    // of the output.
    for (const FaultSource& source : FAULT_SOURCES)
        if (((status.*source.statusByte >> source.bit) & 1u) != 0) present.push_back(source.catalogueIndex);
    if (present.empty()) return "no faults";
    std::sort(present.begin(), present.end());
    std::string text = "faults: ";
    for (size_t i = 0; i < present.size(); ++i) {
        if (i > 0) text += ", ";
        text += FAULT_CATALOGUE[static_cast<size_t>(present[i])].name;
    }
    return text;
}

std::string senseSummary(std::span<const uint8_t> answer, std::optional<uint8_t> code) {
    // Stays null both when no code is known and when the code is not in the table. Readings are
    // then printed raw, since neither conversion nor unit is known, and the end of the text tells
    // the two cases apart.
    const SenseSource* source = code ? knownSenseSource(*code) : nullptr;
    const std::optional<responses::SenseReadings> readings = responses::senseReadings(answer);
    if (!readings) return "too short for the sense readings";
    std::string text;
    // One answer carries the readings of both chips, four channels each.
    for (const uint8_t chip : {UNIT_1_ADDR, UNIT_2_ADDR}) {
        if (!text.empty()) text += "; ";
        text += hexByteText(chip) + ":";
        for (int channel = 1; channel <= 4; ++channel) {
            const uint8_t raw = readings->reading(chip, channel);
            text += (channel == 1 ? " CH" : ", CH") + std::to_string(channel) + " ";
            if (source) {
                text += formatSenseNumber(convertRawADCValue(raw, source->code)) + " " + std::string(source->unit);
            } else {
                text += "raw " + std::to_string(raw);
            }
        }
    }
    // The supply reading is converted as a voltage whichever source the channels are showing.
    text += "; input " + formatSenseNumber(convertRawADCValue(readings->supplyRaw, SENSE_CODE_VOLTAGE)) + " V";
    if (!source) {
        text += code ? " (unknown sense source " + hexByteText(*code) + ")"
                     : " (sense source unknown: no sense start seen)";
    }
    return text;
}

}  // namespace

// Each part starts with a comma so it can be appended to any meaning. An answer that came after
// three empty polls and one failed read gives ", after 3 not-ready polls, 1 read failed"; one that
// was ready at once gives nothing.
std::string transferNote(const LinkTraceEntry& entry) {
    if (entry.direction == LinkTraceEntry::Direction::Out)
        return entry.transferred ? std::string() : ", not sent: the bridge refused the report";
    const auto counted = [](int count, std::string_view one, std::string_view many) {
        return std::to_string(count) + " " + std::string(count == 1 ? one : many);
    };
    std::string note;
    if (entry.ready) {
        if (entry.notReadyPolls > 0) note += ", after " + counted(entry.notReadyPolls, "not-ready poll", "not-ready polls");
    } else if (entry.notReadyPolls > 0) {
        note += ", not ready after " + counted(entry.notReadyPolls, "poll", "polls");
    } else {
        // No read found the flag 0 and none found it set, so no read succeeded at all.
        note += ", nothing read";
    }
    if (entry.failedReads > 0) note += ", " + counted(entry.failedReads, "read", "reads") + " failed";
    return note;
}

TrafficDecoding TrafficDecoder::decode(const LinkTraceEntry& entry) {
    TrafficDecoding decoding =
        entry.direction == LinkTraceEntry::Direction::Out ? decodeCommand(entry) : decodeAnswer(entry);
    // Added here once, so entries that could not be named get the note too.
    decoding.meaning += transferNote(entry);
    return decoding;
}

// Until new commands are decoded, answers have no delta, sense readings stay raw and register
// values lack their register.
void TrafficDecoder::forgetHistory() {
    senseCode.reset();
    requestTimes.clear();
    registerRead.clear();
}

TrafficDecoding TrafficDecoder::decodeCommand(const LinkTraceEntry& entry) {
    TrafficDecoding decoding;
    const std::optional<commands::CommandParts> command = commands::parseCommand(entry.bytes);
    const std::string_view name = command ? commands::commandName(command->opCode) : std::string_view();
    // Covers both bytes that do not parse and op codes without a name. Returning here also leaves
    // the history untouched.
    if (name.empty()) {
        decoding.meaning = entry.meaning;
        return decoding;
    }
    decoding.name = name;
    if (commands::addressesChip(command->opCode)) decoding.chip = command->address;
    const std::span<const uint8_t> payload = command->payload;
    // Guards every payload access: a command cut short yields no value and is described as
    // incomplete instead of being read past its end.
    const auto at = [&](size_t index) -> std::optional<uint8_t> {
        if (index >= payload.size()) return std::nullopt;
        return payload[index];
    };

    std::string& meaning = decoding.meaning;
    switch (command->opCode) {
    case HSS_CMD_SET_ENABLE:
        meaning = at(0) ? "channels on: " + bitList(*at(0), "CH", 1) : "no switch state given";
        break;
    case HSS_CMD_SET_LED:
        meaning = at(0) && at(1) ? "LEDs on: " + ledList(*at(0), *at(1)) : "no LED state given";
        break;
    case HSS_CMD_READ_CONFIG:
        meaning = "read the configuration";
        break;
    case HSS_CMD_SET_SENSE: {
        const std::optional<uint8_t> code = at(0);
        const std::optional<uint8_t> start = at(1);
        if (!code || !start) {
            meaning = "no sense source given";
        } else if (*start == 0) {
            // The remembered source stays, so a sense answer decoded after the stop is still
            // converted with it.
            meaning = "stop sensing";
        } else if (*start != 1) {
            meaning = "sense source " + hexByteText(*code) + ", unknown action " + hexByteText(*start);
        } else {
            const SenseSource* source = knownSenseSource(*code);
            meaning = source ? "start sensing " + std::string(source->itemText) + " (" + std::string(source->unit) + ")"
                             : "start sensing, unknown source " + hexByteText(*code);
            // A refused report changes nothing on the board, so the earlier source stays in force.
            // An unknown code is stored too, which lets senseSummary name it.
            if (entry.transferred) senseCode = *code;
        }
        break;
    }
    case HSS_CMD_READ_FAULT:
        meaning = "read the faults";
        break;
    case HSS_CMD_READ_REGISTER:
        if (at(0)) {
            meaning = "read " + registerText(*at(0));
            // Kept per address, and a newer read replaces the older one, so an answer is matched
            // with the latest register asked of that chip.
            if (entry.transferred) registerRead[command->address] = *at(0);
        } else {
            meaning = "no register given";
        }
        break;
    case HSS_CMD_WRITE_REGISTER:
        if (at(0) && at(1)) {
            meaning = registerValueText(*at(0), *at(1));
        } else {
            meaning = at(0) ? registerText(*at(0)) + ", no value given" : "no register given";
        }
        break;
    case HSS_CMD_ENTER_DFU:
        meaning = "enter firmware-update mode";
        break;
    default:
        break;
    }
    // Only a report the bridge took asks for anything.
    if (const std::optional<uint8_t> answer = commands::answerReportFor(*command); answer && entry.transferred)
        requestTimes[{*answer, command->address}] = entry.milliseconds;
    return decoding;
}

// Only looks up the history that decodeCommand built and never changes it.
TrafficDecoding TrafficDecoder::decodeAnswer(const LinkTraceEntry& entry) {
    TrafficDecoding decoding;
    const std::string_view name = responses::answerName(entry.reportId);
    if (name.empty()) {
        decoding.meaning = entry.meaning;
        return decoding;
    }
    decoding.name = name;
    // The sense answer covers both chips, so it is not assigned to one.
    if (entry.reportId != HSS_SENSE_ID) decoding.chip = entry.address;
    // Uses the same pair of report ID and address that decodeCommand stored. A request at 100 ms
    // and an answer at 103.5 ms give 3.5. The request is not removed, so a second answer is
    // measured from it as well.
    if (const auto request = requestTimes.find({entry.reportId, entry.address}); request != requestTimes.end())
        decoding.deltaMilliseconds = entry.milliseconds - request->second;

    // Without the ready flag the bytes are the zeros the link started with.
    if (!entry.ready) {
        // The delta is already set at this point, so a wait that failed still shows how long after
        // its request it was recorded.
        decoding.meaning = "no answer";
        return decoding;
    }
    const std::span<const uint8_t> answer = entry.bytes;
    switch (entry.reportId) {
    case HSS_CONFIG_ID:
        decoding.meaning = configurationSummary(answer);
        break;
    case HSS_FAULT_ID:
        decoding.meaning = faultSummary(answer);
        break;
    case HSS_SENSE_ID:
        decoding.meaning = senseSummary(answer, senseCode);
        break;
    case HSS_RAWREAD_ID: {
        const std::optional<uint8_t> value = responses::rawReadValue(answer);
        // The register is taken from the last read command sent to this address, because only the
        // value is read from the answer.
        const auto asked = registerRead.find(entry.address);
        if (!value) {
            decoding.meaning = "too short for a register value";
        } else if (asked != registerRead.end()) {
            decoding.meaning = registerValueText(asked->second, *value);
        } else {
            decoding.meaning = "value " + hexByteText(*value) + " of a register not seen asked for";
        }
        break;
    }
    default:
        break;
    }
    return decoding;
}
