/*
 * Runs a child process for each krvctl call and turns what it leaves behind into a result.
 * Standard output and error go to files, not pipes, so a run with much output cannot block on a
 * parent that is only waiting. A blocking call goes through spawn, then collect, which waits,
 * reads the files and deletes them. A started run skips collect, so its caller waits for the pid
 * and reads the files while the runner still exists.
 */
#include "KrvctlRunner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace krvtest {

KrvctlRunner::KrvctlRunner() {
    dir = std::filesystem::temp_directory_path() / ("krvctl-test-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
}

KrvctlRunner::~KrvctlRunner() {
    // With an error code the removal does not throw, which a destructor must not do.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

std::string KrvctlRunner::program() { return KRVCTL_PATH; }

pid_t KrvctlRunner::spawn(const std::vector<std::string>& args, const std::filesystem::path& in,
                          const std::filesystem::path& out, const std::filesystem::path& err, int terminal) const {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    // Child: only async-signal-safe work from here on would be ideal; the
    // test process is single-threaded when it forks, so plain calls are fine.
    ::setenv("XDG_RUNTIME_DIR", (runtimeDir.empty() ? dir : runtimeDir).c_str(), 1);
    const int inFd = terminal >= 0 ? terminal : ::open(in.c_str(), O_RDONLY);
    const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The child leaves by _exit, so it neither runs the test process's exit handlers nor flushes
    // its copied buffers. A result of 126 means the setup failed, 127 that the program could not
    // be executed.
    if (inFd < 0 || outFd < 0 || errFd < 0) ::_exit(126);
    ::dup2(inFd, 0);
    ::dup2(outFd, 1);
    ::dup2(errFd, 2);
    // The pointers refer into path and args, so both must stay alive and unchanged until execv.
    std::vector<char*> argv;
    const std::string path = program();
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // Relative file names in args land in the runner's directory. The redirections are opened
    // earlier, so they still resolve against the parent's working directory.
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

namespace {

int sequence = 0;

}  // namespace

KrvctlResult KrvctlRunner::run(const std::vector<std::string>& args, const std::string& input,
                               std::chrono::seconds limit) const {
    const std::string tag = std::to_string(++sequence);
    // The temporary stream closes at the end of this statement, so the input is complete before
    // the child opens it.
    std::ofstream(dir / (".in" + tag), std::ios::binary) << input;
    return collect(spawn(args, dir / (".in" + tag), dir / (".out" + tag), dir / (".err" + tag)), tag, limit);
}

KrvctlResult KrvctlRunner::runInTerminal(const std::vector<std::string>& args, const std::string& typed) const {
    const std::string tag = std::to_string(++sequence);
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return {};
    // Opened here before the child starts, so that what is typed waits in the terminal for its read.
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    if (terminal < 0) return {};
    const pid_t pid = spawn(args, {}, dir / (".out" + tag), dir / (".err" + tag), terminal);
    // If not everything could be typed, krvctl might wait for the rest until the limit; killing it
    // makes the run report -1 soon.
    if (::write(master, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) ::kill(pid, SIGKILL);
    // The terminal echoes what is typed to the master side; reading it keeps that echo from filling up.
    std::thread echo([master] {
        char buffer[256];
        while (::read(master, buffer, sizeof buffer) > 0) {
        }
    });
    ::close(terminal);
    KrvctlResult result = collect(pid, tag, std::chrono::seconds(120));
    echo.join();   // the last side of the terminal closed with krvctl, so the read has ended
    ::close(master);
    return result;
}

int KrvctlRunner::waitWithin(pid_t pid, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    pid_t done = 0;
    // With WNOHANG, 0 means still running, so the loop ends on a finished child or at the
    // deadline.
    while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (done == 0) {
        ::kill(pid, SIGKILL);
        // Reaps the killed child, which would otherwise stay a zombie.
        wait(pid);
        return -2;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

KrvctlResult KrvctlRunner::collect(pid_t pid, const std::string& tag, std::chrono::seconds limit) const {
    KrvctlResult result;
    const int code = waitWithin(pid, limit);
    // Callers of run see -1 both for a death by signal and for a passed limit; only waitWithin
    // tells them apart.
    result.exitCode = code == -2 ? -1 : code;
    const auto in = dir / (".in" + tag), out = dir / (".out" + tag), err = dir / (".err" + tag);
    result.out = readText(out);
    result.err = readText(err);
    std::error_code ec;
    for (const auto& path : {in, out, err}) std::filesystem::remove(path, ec);
    return result;
}

pid_t KrvctlRunner::start(const std::vector<std::string>& args, const std::filesystem::path& stdoutFile) const {
    // The names are fixed so that a test can find them, so a second start on the same runner
    // truncates the first one's error file.
    const auto in = dir / ".in-started";
    std::ofstream(in, std::ios::binary) << "";
    return spawn(args, in, stdoutFile, dir / ".err-started");
}

std::string readText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    // An empty file and one that cannot be opened both give an empty string.
    text << file.rdbuf();
    return text.str();
}

// A final newline adds no empty line, but blank lines inside count: "a\n\nb\n" gives "a", "" and
// "b".
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) result.push_back(line);
    return result;
}

}  // namespace krvtest
