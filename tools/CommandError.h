// How a command fails: it throws a CommandError, and runKrvctl() prints its
// one line after the command's name and exits with its code. A batch puts
// the line's number in front of the message on the way through.
#pragma once

#include <string>
#include <utility>

#include "tools/Krvctl.h"

namespace krvctl {

// A failed command: its exit code and the one line that says what failed.
struct CommandError {
    int code;
    std::string message;
};

// The command line is wrong.
[[noreturn]] inline void usage(std::string message) { throw CommandError{EXIT_USAGE, std::move(message)}; }
// The board refused, did not answer or is absent; or a file failed.
[[noreturn]] inline void board(std::string message) { throw CommandError{EXIT_BOARD, std::move(message)}; }

}  // namespace krvctl
