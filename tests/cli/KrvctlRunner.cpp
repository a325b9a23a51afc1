#include "KrvctlRunner.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace krvtest {

KrvctlRunner::KrvctlRunner() {
    dir = std::filesystem::temp_directory_path() / ("krvctl-test-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
}

KrvctlRunner::~KrvctlRunner() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

std::string KrvctlRunner::program() { return KRVCTL_PATH; }

pid_t KrvctlRunner::spawn(const std::vector<std::string>& args, const std::filesystem::path& in,
                          const std::filesystem::path& out, const std::filesystem::path& err) const {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    // Child: only async-signal-safe work from here on would be ideal; the
    // test process is single-threaded when it forks, so plain calls are fine.
    ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    const int inFd = ::open(in.c_str(), O_RDONLY);
    const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (inFd < 0 || outFd < 0 || errFd < 0) ::_exit(126);
    ::dup2(inFd, 0);
    ::dup2(outFd, 1);
    ::dup2(errFd, 2);
    std::vector<char*> argv;
    const std::string path = program();
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
}

int KrvctlRunner::wait(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

KrvctlResult KrvctlRunner::run(const std::vector<std::string>& args, const std::string& input) const {
    static int sequence = 0;
    const std::string tag = std::to_string(++sequence);
    const auto in = dir / (".in" + tag), out = dir / (".out" + tag), err = dir / (".err" + tag);
    std::ofstream(in, std::ios::binary) << input;
    KrvctlResult result;
    result.exitCode = wait(spawn(args, in, out, err));
    result.out = readText(out);
    result.err = readText(err);
    std::error_code ec;
    for (const auto& path : {in, out, err}) std::filesystem::remove(path, ec);
    return result;
}

pid_t KrvctlRunner::start(const std::vector<std::string>& args, const std::filesystem::path& stdoutFile) const {
    const auto in = dir / ".in-started";
    std::ofstream(in, std::ios::binary) << "";
    return spawn(args, in, stdoutFile, dir / ".err-started");
}

std::string readText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) result.push_back(line);
    return result;
}

}  // namespace krvtest
