#include "model/SenseCsv.h"

#include <array>
#include <charconv>
#include <cmath>

std::string metadataLine(std::string_view key, std::string_view value) {
    std::string line = "# ";
    line += key;
    line += ": ";
    line += value;
    return line;
}

std::vector<std::string> senseCsvMetadataLines(const SenseCsvMetadata& metadata) {
    // One hexadecimal byte as the chip selector and krvctl's listings name chips.
    static constexpr char HEX[] = "0123456789abcdef";
    std::string chip = "0x";
    chip += HEX[metadata.chip >> 4];
    chip += HEX[metadata.chip & 0x0F];
    const SenseSource& source = metadata.source ? *metadata.source : SENSE_SOURCES[0];
    return {
        metadataLine("program", metadata.program),
        metadataLine("bridge", metadata.bridge.empty() ? std::string("unknown") : metadata.bridge),
        metadataLine("chip", chip),
        metadataLine("source", source.name),
        metadataLine("started", iso8601Utc(metadata.started)),
    };
}

std::string senseCsvHeader(const SenseSource& source, std::span<const int> channels) {
    std::string header = "time,seconds";
    for (const int channel : channels) {
        header += ",CH" + std::to_string(channel) + " (" + std::string(source.unit) + ")";
    }
    return header;
}

std::string senseCsvRow(std::chrono::system_clock::time_point time, double secondsSinceStart,
                        std::span<const float> values) {
    std::string row = iso8601Utc(time);
    // A NaN or infinite clock difference would only come from a broken clock; keep the column numeric.
    if (!std::isfinite(secondsSinceStart)) secondsSinceStart = 0.0;
    // to_chars, not printf: the window switches the C locale to the user's.
    std::array<char, 64> seconds{};
    const auto written = std::to_chars(seconds.data(), seconds.data() + seconds.size(), secondsSinceStart,
                                       std::chars_format::fixed, 3);
    row += ',';
    row.append(seconds.data(), written.ptr);
    for (const float value : values) {
        row += ',';
        row += formatSenseNumber(value, '.');
    }
    return row;
}
