// Text from outside (a request, an argument, a file name) shown back to a
// person or put into JSON: bytes that are not well-formed UTF-8, and control
// characters, become visible escapes instead of breaking a terminal line or
// a JSON encoder.
#pragma once

#include <string>
#include <string_view>

// Well-formed UTF-8: no stray continuation byte, no overlong form, no
// surrogate, nothing past U+10FFFF, no sequence cut short.
bool isValidUtf8(std::string_view text);

// The text with every byte of a malformed sequence and every control
// character (NUL to 0x1F and 0x7F) written as \xNN, lower-case hex; the rest
// as it stands. The result is always valid UTF-8 on one line.
std::string printable(std::string_view text);
