// The Win32 helpers' conversions of what the system hands over: wide strings,
// hardware-ID lists whose terminators a driver may have left out, error texts.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "link/windows/Win32Support.h"
#include "platform/ErrorText.h"
#include "platform/Utf8Path.h"

// The cases cover the empty string, plain ASCII, characters of two and three UTF-8 bytes, and one
// beyond U+FFFF, which Windows holds as two wchar_t units.
TEST(Win32Text, Utf8RoundTripKeepsEveryCharacter) {
    const std::wstring cases[] = {L"", L"HID\\VID_5A3C&PID_000D", L"M\u00fcller \u00b5C \u20ac", L"\U0001F50C plug"};
    for (const std::wstring& wide : cases) {
        const std::string utf8 = utf8FromWide(wide);
        EXPECT_EQ(wideFromUtf8(utf8), wide) << utf8;
    }
    // Two conversions with matching mistakes would still pass the round trip, so fixed bytes pin
    // the encoding itself.
    EXPECT_EQ(utf8FromWide(L"\u00b5"), "\xC2\xB5");
    EXPECT_EQ(utf8FromWide(L"\U0001F50C"), "\xF0\x9F\x94\x8C");
}

TEST(Win32Text, MultiStringsStopAtTheEmptyStringOrTheEndOfTheData) {
    struct Case {
        const char* name;
        std::wstring data;   // exactly the characters the system returned
        std::vector<std::string> strings;
    };
    using namespace std::string_literals;
    // The s suffix keeps embedded NULs: L"A\0B"s holds three characters, where a plain literal
    // would end at the first NUL.
    const Case cases[] = {
        {"two IDs", L"HID\\VID_5A3C&PID_000D&REV_0100\0HID\\VID_5A3C&PID_000D\0\0"s,
         {"HID\\VID_5A3C&PID_000D&REV_0100", "HID\\VID_5A3C&PID_000D"}},
        {"no final terminator", L"A\0B"s, {"A", "B"}},
        {"single REG_SZ", L"HID_DEVICE\0"s, {"HID_DEVICE"}},
        {"empty list", L"\0\0"s, {}},
        {"nothing", L""s, {}},
        {"text after the end of the list is ignored", L"A\0\0B\0"s, {"A"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(win32::splitMultiString(c.data.data(), c.data.size()), c.strings) << c.name;
    // A null pointer yields an empty list even when the length claims five characters.
    EXPECT_TRUE(win32::splitMultiString(nullptr, 5).empty());
}

TEST(Win32Text, FirstHardwareIdDecidesAndCaseMatters) {
    struct Case {
        std::vector<std::string> ids;
        bool bridge;
    };
    // The second case passes although its first ID goes on after the product number; the fourth
    // fails because the matching ID comes second.
    const Case cases[] = {
        {{"HID\\VID_5A3C&PID_000D&REV_0100"}, true},
        {{"HID\\VID_5A3C&PID_000D\\0&SIM00001&0&0", "HID\\VID_5A3C&PID_000D"}, true},
        {{"HID\\vid_5a3c&pid_000d"}, false},
        {{"HID\\VID_5A3C&PID_000E", "HID\\VID_5A3C&PID_000D"}, false},
        {{}, false},
    };
    // The message picks "" for an empty list, since front() needs an element.
    for (const Case& c : cases)
        EXPECT_EQ(win32::firstIdNames(c.ids, 0x5A3C, 0x000D), c.bridge) << (c.ids.empty() ? "" : c.ids.front());
}

TEST(Win32Text, ErrorTextsComeFromTheSystemWithoutTheLineBreak) {
    const std::string notFound = windowsErrorText(ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(notFound.empty());
    EXPECT_NE(notFound.back(), '\n');
    EXPECT_NE(notFound.back(), '\r');
    // Two codes must give different texts, which rules out one fixed text for every error.
    EXPECT_NE(notFound, windowsErrorText(ERROR_ACCESS_DENIED));
    // A file's failures read as on POSIX, so a message is worded alike on both systems.
    EXPECT_EQ(windowsErrorText(ERROR_DISK_FULL), errnoText(ENOSPC));
    // A code the system has no text for falls back to its decimal value: 0x2FFFFFFF is 805306367.
    EXPECT_EQ(windowsErrorText(0x2FFFFFFF), "error 805306367");
}
