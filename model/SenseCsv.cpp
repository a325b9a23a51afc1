#include "model/SenseCsv.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

std::string iso8601Utc(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    // The calendar of <chrono> rather than gmtime: floor() counts times before
    // the epoch down correctly, and Windows' gmtime_s refuses them altogether.
    const sys_time<milliseconds> instant = floor<milliseconds>(time);
    const sys_days day = floor<days>(instant);
    const year_month_day date{day};
    const hh_mm_ss<milliseconds> clock{instant - day};
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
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
