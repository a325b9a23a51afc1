// One watched fault of the selected chip: its texts, whether it is present now,
// how often it has appeared and when it last appeared. The fault view owns the
// thirty-five records and feeds them from every fault block it receives.
#pragma once

#include <chrono>
#include <cstdint>
#include <locale>
#include <optional>
#include <string>

class HSSFault {
public:
    HSSFault(std::string name, std::string description);

    // Feeds the fault's current bit: a rising edge counts one appearance and
    // stamps the time; a repeated set bit changes nothing.
    void setFaultState(bool faultStatus);
    // The same with the time of the rising edge given, so tests need no clock.
    void setFaultState(bool faultStatus, std::chrono::system_clock::time_point now);

    bool isFaulted() const { return curFaulted; }
    uint32_t getFaultCount() const { return count; }
    // Zeroes the count only; the present state and the last time stay.
    void resetFaultState() { count = 0; }

    std::string getFaultName() const { return faultName; }
    std::string getFaultDescription() const { return faultDescription; }

    // "Never" while the count is 0, else the last rising edge as local time,
    // "MMMM dd, hh:mm:ss" on the 12-hour clock without AM/PM, the month named
    // in the user's locale.
    std::string getFaultDate() const;
    std::string getFaultDate(const std::locale& locale) const;
    // The last rising edge; none before the first.
    std::optional<std::chrono::system_clock::time_point> lastFaultTime() const { return lastFault; }

private:
    std::string faultDescription;
    std::string faultName;
    uint32_t count = 0;
    bool curFaulted = false;
    std::optional<std::chrono::system_clock::time_point> lastFault;
};
