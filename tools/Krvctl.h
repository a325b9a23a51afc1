// krvctl, the command-line front end: everything the window does to the
// board, from a shell. The program's main() only hands its arguments and
// standard streams to runKrvctl(), so tests can run it in-process too.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace krvctl {

enum ExitCode : int {
    EXIT_OK = 0,
    EXIT_BOARD = 1,   // the board refused, did not answer or is absent; a file failed
    EXIT_USAGE = 2,   // the command line is wrong
    // A batch stopped by signal N exits with 128 + N, as a shell reports a
    // command that signal ended: 130 for SIGINT, 143 for SIGTERM.
    EXIT_SIGNAL_BASE = 128,
};

// args excludes the program name.
int runKrvctl(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, std::istream& in);

}  // namespace krvctl
