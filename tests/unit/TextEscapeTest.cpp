// Text from outside shown back: what is well-formed UTF-8 stays as it is,
// every other byte and every control character becomes a visible escape.
#include <gtest/gtest.h>

#include <string>

#include "model/TextEscape.h"

namespace {

TEST(TextEscape, MalformedBytesAndControlCharactersBecomeEscapes) {
    struct Case {
        std::string text;
        bool valid;
        std::string shown;
    };
    const Case cases[] = {
        {"switch 2 1 on", true, "switch 2 1 on"},
        {"b\xC3\xA4nk \xE2\x82\xAC \xF0\x9F\x94\x8C", true, "b\xC3\xA4nk \xE2\x82\xAC \xF0\x9F\x94\x8C"},
        {"on\xFF\xFE\xFD", false, "on\\xff\\xfe\\xfd"},
        {"cut \xC3", false, "cut \\xc3"},
        {"\xC0\xAF", false, "\\xc0\\xaf"},              // overlong '/'
        {"\xE0\x80\xAF", false, "\\xe0\\x80\\xaf"},     // overlong, three bytes
        {"\xED\xA0\x80", false, "\\xed\\xa0\\x80"},     // a surrogate
        {"\xF4\x90\x80\x80", false, "\\xf4\\x90\\x80\\x80"},   // past U+10FFFF
        {"\x80x", false, "\\x80x"},                     // a stray continuation byte
        {std::string("a\0b", 3), true, "a\\x00b"},
        {"tab\there\r\n\x1B[2J\x7F", true, "tab\\x09here\\x0d\\x0a\\x1b[2J\\x7f"},
        {"", true, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isValidUtf8(c.text), c.valid) << c.shown;
        EXPECT_EQ(printable(c.text), c.shown);
        EXPECT_TRUE(isValidUtf8(printable(c.text))) << c.shown;
    }
}

}  // namespace
