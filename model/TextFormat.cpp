/*
 * Builds the texts of log lines. logLine puts logTimePrefix and the address before a message, and
 * logFileLine puts a UTC stamp before a finished line; toBinary8 and formatPlaceholders are
 * independent helpers.
 */
#include "model/TextFormat.h"

#include <array>
#include <cstdio>

#include "model/TimeStamp.h"

std::string toBinary8(uint8_t value) {
    std::string text(8, '0');
    for (int bit = 0; bit < 8; ++bit) {
        // Bit 0 lands in the last character, so 5 gives "00000101".
        if ((value >> bit) & 1u) text[static_cast<size_t>(7 - bit)] = '1';
    }
    return text;
}

std::string formatPlaceholders(std::string_view format, const std::vector<std::string>& args) {
    std::string text;
    text.reserve(format.size());
    size_t pos = 0;
    while (pos < format.size()) {
        if (format[pos] == '{') {
            size_t end = pos + 1;
            size_t index = 0;
            bool beyondArgs = false;
            while (end < format.size() && format[end] >= '0' && format[end] <= '9') {
                // Once past the last argument the index stays unknown, however long it gets.
                if (!beyondArgs) index = index * 10 + static_cast<size_t>(format[end] - '0');
                // Stops the index growing, so a long run of digits cannot overflow it back into
                // range. With no args even {0} ends up here.
                if (index >= args.size()) beyondArgs = true;
                ++end;
            }
            if (end > pos + 1 && end < format.size() && format[end] == '}' && !beyondArgs) {
                text += args[index];
                pos = end + 1;
                continue;
            }
        }
        // Copies just this character, so "{{0}" gives a brace followed by the first argument.
        // Inserted arguments are not scanned for placeholders themselves.
        text += format[pos];
        ++pos;
    }
    return text;
}

std::string logTimePrefix(int hour24, int minute, int second) {
    // The second modulo brings negative hours into range: -1 becomes 11. Hours 0 and 12 both give
    // 0, shown as 12.
    int hour12 = ((hour24 % 12) + 12) % 12;
    if (hour12 == 0) hour12 = 12;
    std::array<char, 32> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "[%02d:%02d:%02d] ", hour12, minute, second);
    return buffer.data();
}

std::string logLine(int hour24, int minute, int second, uint8_t selectedAddress, std::string_view message) {
    std::string line = logTimePrefix(hour24, minute, second);
    line += "[ADDR ";
    line += std::to_string(selectedAddress);
    line += "] ";
    line += message;
    return line;
}

std::string logFileLine(std::chrono::system_clock::time_point time, std::string_view pageLine) {
    std::string line = iso8601Utc(time);
    line += ' ';
    line += pageLine;
    return line;
}
