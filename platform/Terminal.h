// Whether someone is there to answer: krvctl asks before it does something
// that cannot be undone, and only when a person can reply.
#pragma once

#include <iosfwd>

// Only the process's own standard input, and only when it is a terminal. A
// test's string stream is not.
bool isTerminal(const std::istream& in);
