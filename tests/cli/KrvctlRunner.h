// Runs the built krvctl as a script would: its own process, arguments as
// given, standard input from a string, standard output and error captured,
// and the simulated board's state in a directory of the test's own.
#pragma once

#include <sys/types.h>

#include <chrono>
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

    // A run still going after the limit is killed and reported as exit code -1,
    // so that a command that never ends fails its test instead of hanging it.
    KrvctlResult run(const std::vector<std::string>& args, const std::string& input = "",
                     std::chrono::seconds limit = std::chrono::seconds(60)) const;
    // The same with standard input a terminal, on which typed is typed.
    KrvctlResult runInTerminal(const std::vector<std::string>& args, const std::string& typed) const;
    // Starts krvctl without waiting; stdout goes to the given file.
    pid_t start(const std::vector<std::string>& args, const std::filesystem::path& stdoutFile) const;
    // Waits for a started krvctl; its exit code, or -1 when it did not exit normally.
    static int wait(pid_t pid);
    // The same, killing it after `limit`: then -2.
    static int waitWithin(pid_t pid, std::chrono::seconds limit);

    const std::filesystem::path& directory() const { return dir; }
    // Where the runs keep the simulated board (their XDG_RUNTIME_DIR); the directory by default.
    void setRuntimeDirectory(std::filesystem::path folder) { runtimeDir = std::move(folder); }
    std::filesystem::path file(const std::string& name) const { return dir / name; }
    static std::string program();

private:
    pid_t spawn(const std::vector<std::string>& args, const std::filesystem::path& in,
                const std::filesystem::path& out, const std::filesystem::path& err, int terminal = -1) const;
    KrvctlResult collect(pid_t pid, const std::string& tag, std::chrono::seconds limit) const;
    std::filesystem::path dir;
    std::filesystem::path runtimeDir;
};

std::string readText(const std::filesystem::path& path);
std::vector<std::string> lines(const std::string& text);

}  // namespace krvtest
