// How a command fails: it throws a CommandError, and runKrvctl() prints its
// one line after the command's name and exits with its code. A batch puts
// the line's number in front of the message on the way through.
#pragma once

#include <string>
#include <utility>

#include "board/BoardSession.h"
#include "tools/Krvctl.h"

namespace krvctl {

// What failed, finer than the exit code: a front end that raises exceptions
// (the Python module) tells these apart; the exit code stays the same.
enum class FailureKind { Usage, Refused, NoAnswer, NotConnected, File };

// The kind as responses name it ("usage", "refused", "no-answer",
// "not-connected", "file"): the agent's responses and the Python module's
// table of exceptions by name both take it from here.
inline const char* failureName(FailureKind kind) {
    switch (kind) {
    case FailureKind::Usage:
        return "usage";
    case FailureKind::NoAnswer:
        return "no-answer";
    case FailureKind::NotConnected:
        return "not-connected";
    case FailureKind::File:
        return "file";
    case FailureKind::Refused:
        break;
    }
    return "refused";
}

// A failed command: its exit code and the one line that says what failed.
struct CommandError {
    int code;
    std::string message;
    FailureKind kind = FailureKind::Refused;
};

// The command line is wrong.
[[noreturn]] inline void usage(std::string message) {
    throw CommandError{EXIT_USAGE, std::move(message), FailureKind::Usage};
}
// The board refused.
[[noreturn]] inline void board(std::string message) { throw CommandError{EXIT_BOARD, std::move(message)}; }
// No bridge is there to ask.
[[noreturn]] inline void absent(std::string message) {
    throw CommandError{EXIT_BOARD, std::move(message), FailureKind::NotConnected};
}
// A file could not be read or written, or is not what it should be.
[[noreturn]] inline void fileFailure(std::string message) {
    throw CommandError{EXIT_BOARD, std::move(message), FailureKind::File};
}

inline FailureKind failureKind(BoardError::Kind kind) {
    switch (kind) {
    case BoardError::Kind::NoAnswer:
        return FailureKind::NoAnswer;
    case BoardError::Kind::NotConnected:
        return FailureKind::NotConnected;
    case BoardError::Kind::File:
        return FailureKind::File;
    case BoardError::Kind::Refused:
        break;
    }
    return FailureKind::Refused;
}
// What the board said, after what was being done.
[[noreturn]] inline void fail(const BoardError& error, const std::string& doing = {}) {
    throw CommandError{EXIT_BOARD, doing + error.message, failureKind(error.kind)};
}

}  // namespace krvctl
