/*
 * Builds the texts of the sense reading rows from a row number and a ChipSenseReadings. The raw
 * byte is picked in one place, senseReadingRaw, and the words, bits and copy texts start from it,
 * so they agree on the value shown. senseReadingText joins the pieces into one tab-separated row.
 */
#include "model/SenseReadingRows.h"

#include "model/RegisterMap.h"
#include "model/RegisterWords.h"

namespace {

// The supply takes the last row, 4 of 0..4, so rows 0..3 match the indexes of the channels array.
constexpr int SUPPLY_ROW = SENSE_READING_ROW_COUNT - 1;

}  // namespace

std::string senseReadingName(int row) {
    if (row == SUPPLY_ROW) return "Input voltage reading";
    return "Sense reading CH" + std::to_string(row + 1);
}

uint8_t senseReadingRaw(int row, const ChipSenseReadings& readings) {
    // The range check keeps the index inside the array; a row outside 0..3, negative ones
    // included, yields the supply reading.
    if (row >= 0 && row < SUPPLY_ROW) return readings.channels[static_cast<size_t>(row)];
    return readings.supply;
}

std::string senseReadingWords(int row, const ChipSenseReadings& readings) {
    const uint8_t raw = senseReadingRaw(row, readings);
    // The supply is always measured as a voltage, whatever the channels sense.
    if (row == SUPPLY_ROW)
        return "Input Voltage: " + formatSenseNumber(convertRawADCValue(raw, SENSE_CODE_VOLTAGE)) + "V";
    // The channels share one source code, which decides conversion, label and unit alike.
    const SenseSource& source = senseSourceForCode(readings.sourceCode);
    return std::string(source.itemText) + ": " +
           senseValueLabel(convertRawADCValue(raw, source.code), source.code, source.unit);
}

std::string senseReadingBitsText(int row, const ChipSenseReadings& readings) {
    return "[7:0] ADC reading = " + hexByteText(senseReadingRaw(row, readings)) + " (" +
           std::string(accessText(RegisterAccess::ReadOnly)) + ")";
}

std::string senseReadingText(int row, const ChipSenseReadings& readings) {
    const uint8_t raw = senseReadingRaw(row, readings);
    return std::string(SENSE_READING_ADDRESS_TEXT) + "\t" + senseReadingName(row) + "\t" + hexByteText(raw) + "\t" +
           binaryByteText(raw) + "\t" + std::string(accessText(RegisterAccess::ReadOnly)) + "\tno reset\n\t" +
           senseReadingWords(row, readings) + "\n";
}
