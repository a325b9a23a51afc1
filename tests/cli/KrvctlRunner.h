// Runs the built krvctl as a script would: its own process, arguments as
// given, standard input from a string, standard output and error captured,
// and the simulated board's state in a directory of the test's own.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace krvtest {

struct KrvctlResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

class KrvctlRunner {
public:
    KrvctlRunner();   // a fresh runtime directory, so a fresh simulated board
    ~KrvctlRunner();

    KrvctlResult run(const std::vector<std::string>& args, const std::string& input = "") const;
    // Starts krvctl without waiting; stdout goes to the given file.
    pid_t start(const std::vector<std::string>& args, const std::filesystem::path& stdoutFile) const;
    // Waits for a started krvctl; its exit code, or -1 when it did not exit normally.
    static int wait(pid_t pid);

    const std::filesystem::path& directory() const { return dir; }
    std::filesystem::path file(const std::string& name) const { return dir / name; }
    static std::string program();

private:
    pid_t spawn(const std::vector<std::string>& args, const std::filesystem::path& in,
                const std::filesystem::path& out, const std::filesystem::path& err) const;
    std::filesystem::path dir;
};

std::string readText(const std::filesystem::path& path);
std::vector<std::string> lines(const std::string& text);

}  // namespace krvtest
