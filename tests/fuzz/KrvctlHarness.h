// What the krvctl targets share: krvctl run in-process on the simulated board,
// whose state file goes to a directory of this process's own, so that runs in
// parallel and the user's own simulated board are left alone.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "tools/Krvctl.h"

namespace fuzzkrvctl {

struct Run {
    int code;
    std::string out;
    std::string err;
};

inline Run run(std::vector<std::string> args, const std::string& input = {}) {
    args.insert(args.begin(), "--simulate");
    std::ostringstream out;
    std::ostringstream err;
    std::istringstream in(input);
    const int code = krvctl::runKrvctl(args, out, err, in);
    return {code, out.str(), err.str()};
}

// A fresh board for every input, so that an input does the same each time.
inline void freshBoard() {
    const Run reset = run({"reset"});
    FUZZ_CHECK(reset.code == krvctl::EXIT_OK, "the simulated board does not reset");
}

inline void useOwnStateDirectory() {
    static std::filesystem::path directory;
    char pattern[] = "/tmp/krvctl-fuzz-XXXXXX";
    const char* made = mkdtemp(pattern);
    FUZZ_CHECK(made != nullptr, "no directory for the simulated board's state");
    directory = made;
    setenv("XDG_RUNTIME_DIR", made, 1);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    });
}

}  // namespace fuzzkrvctl
