#include "model/SenseCsv.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

std::string iso8601Utc(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto milliseconds = floor<std::chrono::milliseconds>(time.time_since_epoch()).count();
    // Floor division, so that times before the epoch still count down correctly.
    long long seconds = milliseconds / 1000;
    long long millis = milliseconds % 1000;
    if (millis < 0) {
        millis += 1000;
        seconds -= 1;
    }
    const auto whole = static_cast<std::time_t>(seconds);
    std::tm utc{};
#if defined(_WIN32)
    gmtime_s(&utc, &whole);
#else
    gmtime_r(&whole, &utc);
#endif
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(millis));
    return buffer;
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
