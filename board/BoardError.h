// Why a board operation failed, in words for the one-line error message, and
// of which kind, so that a script can tell a pulled cable from a refusal.
#pragma once

#include <optional>
#include <string>

struct BoardError {
    enum class Kind { Refused, NoAnswer, NotConnected, File };
    std::string message;
    Kind kind = Kind::Refused;
};

// What became of a write: sent, not sent (no link, or the link refused it),
// or refused by the board's rules before anything was sent, with why.
struct WriteOutcome {
    bool sent = false;
    std::optional<std::string> refusal;
    explicit operator bool() const { return sent; }
};
