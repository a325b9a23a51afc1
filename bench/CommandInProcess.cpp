// One krvctl command on a simulated bridge kept open, in process: the C++
// baseline of the Python module's call. Prints microseconds per command.
//   bench_command CALLS
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>

#include "board/BoardSession.h"
#include "board/BoardOpening.h"
#include "tools/CommandError.h"
#include "tools/Runner.h"

// Times one fixed read command, run again and again on a single open session, and prints the mean;
// a failed open or command ends with 1 and no figure.
int main(int argc, char** argv) {
    const long calls = argc > 1 ? std::atol(argv[1]) : 2000;
    auto opened = openBoardSession(BoardTarget::simulated(1));
    if (std::holds_alternative<OpenError>(opened)) {
        std::fprintf(stderr, "the simulated bridge did not open\n");
        return 1;
    }
    // Only borrowed: the unique_ptr inside opened owns the session, so opened must outlive the
    // loop.
    krvctl::BoardSession& session = *std::get<std::unique_ptr<krvctl::BoardSession>>(opened);
    krvctl::GlobalOptions options;
    options.json = true;
    krvctl::Invocation call;
    call.command = "read";
    call.chip = "2";
    call.name = "2e";
    std::istringstream in;
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < calls; ++i) {
        // Fresh streams and a fresh runner each pass keep output from piling up; building them
        // counts in the measured time.
        std::ostringstream out;
        std::ostringstream err;
        krvctl::Runner runner(options, session, out, err, in);
        try {
            runner.run(call);
        } catch (const krvctl::CommandError& e) {
            std::fprintf(stderr, "%s\n", e.message.c_str());
            return 1;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Mean per call in microseconds: 0.5 s over 2000 calls prints 250.000.
    std::printf("%.3f\n", seconds * 1e6 / static_cast<double>(calls));
    return 0;
}
