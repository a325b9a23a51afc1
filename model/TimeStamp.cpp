#include "model/TimeStamp.h"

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
