/*
 * Matches the stream by address, then asks the system about stdin's descriptor.
 */
#include "platform/Terminal.h"

#include <cstdio>
#include <iostream>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

bool isTerminal(const std::istream& in) {
    // A std::istream exposes no descriptor to query.
    if (&in != &std::cin) return false;
#if defined(_WIN32)
    return _isatty(_fileno(stdin)) != 0;
#else
    return ::isatty(::fileno(stdin)) != 0;
#endif
}
