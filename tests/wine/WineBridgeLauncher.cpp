// Runs a Windows program under Wine with the bridge on Wine's HID bus: builds
// a umockdev testbed with one emulated bridge (a BridgeSimulator answers its
// ioctls), starts the command inside it, and passes the program's output on.
// Lines the program prints that start with "@@" are requests to the testbed:
//   @@unplug N     unplug bridge N (0 is the one plugged at start)
//   @@replug N     plug it in again
//   @@plug         plug in one more bridge; its chip 0x02 holds 0x5A in 0x25
//   @@plug short   plug in one more bridge whose feature reports are 8 bytes
//   @@register N CC RR [VV]   what the board behind bridge N holds in chip
//                  CC's register RR (hex), after setting it to VV if given:
//                  shows that a program's command reached the board, or what
//                  the program must read next
// The launcher answers each with "@@done N" (N: the bridge's number, or the
// register's value) on the program's standard input, or "@@refused".
//
//   umockdev-wrapper wine_bridge_launcher [--commands] -- wine win32_bridge_tests.exe
//
// With --commands, every command report each bridge received is listed at the
// end ("launcher: bridge N command 3F EF ..."), so that two programs can be
// shown to send the same bytes. The program may also be a Linux one.
//
// Every Wine process must start inside the testbed, so the prefix's
// wineserver is ended before (one started elsewhere reads the real /sys) and
// again after the program (its device host still has the node open).
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BridgeTestbed.h"
#include "model/RegisterMap.h"
#include "sim/BridgeSimulator.h"

extern char** environ;

namespace {

constexpr int PROGRAM_TIMEOUT_SECONDS = 240;

struct Child {
    pid_t pid = -1;
    int output = -1;   // the child's standard output and error
    int input = -1;    // the child's standard input
};

Child spawn(const std::vector<std::string>& command, bool piped) {
    std::vector<char*> arguments;
    for (const std::string& argument : command) arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    Child child;
    int toChild[2] = {-1, -1}, fromChild[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (piped) {
        if (pipe(toChild) != 0 || pipe(fromChild) != 0) return child;
        posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDERR_FILENO);
        for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]})
            posix_spawn_file_actions_addclose(&actions, fd);
    }
    if (posix_spawnp(&child.pid, arguments[0], &actions, nullptr, arguments.data(), environ) != 0) child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (piped) {
        close(toChild[0]);
        close(fromChild[1]);
        child.input = toChild[1];
        child.output = fromChild[0];
    }
    return child;
}

int waitFor(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int runQuietly(const std::vector<std::string>& command) {
    const Child child = spawn(command, false);
    return child.pid < 0 ? -1 : waitFor(child.pid);
}

class Bench {
public:
    Bench() { bridges.push_back(plugBridge()); }

    // Handles one "@@" request; the number of the bridge concerned, or -1
    // when the request is not understood.
    int handle(const std::string& request) {
        char verb[16] = {};
        char argument[16] = {};
        unsigned chip = 0, address = 0, value = 0;
        const int fields =
            std::sscanf(request.c_str(), "@@%15s %15s %x %x %x", verb, argument, &chip, &address, &value);
        const std::string what = fields >= 1 ? verb : "";
        if (what == "plug") {
            auto simulator = std::make_shared<BridgeSimulator>();
            simulator->setChipRegister(0x02, 0x25, 0x5A);
            std::optional<std::vector<uint8_t>> descriptor;
            if (std::string(argument) == "short") descriptor = shortDescriptor();
            else if (fields == 2) return -1;
            bridges.push_back(plugBridge(simulator, descriptor));
            return static_cast<int>(bridges.size() - 1);
        }
        char* end = nullptr;
        const bool fieldsFit = what == "register" ? fields == 4 || fields == 5 : fields == 2;
        const long index = fieldsFit ? std::strtol(argument, &end, 10) : -1;
        if (index < 0 || (end && *end) || static_cast<size_t>(index) >= bridges.size()) return -1;
        if (what == "register") {
            const RegisterInfo* info = address <= 0xFF ? findRegister(static_cast<uint8_t>(address)) : nullptr;
            if (chip > 0xFF || value > 0xFF || !info) return -1;
            BridgeSimulator& board = *simulators[static_cast<size_t>(index)];
            if (fields == 5)
                board.setChipRegister(static_cast<uint8_t>(chip), info->address, static_cast<uint8_t>(value));
            return board.chipRegisters(static_cast<uint8_t>(chip)).*(info->field);
        }
        if (what == "unplug") testbed.unplug(bridges[static_cast<size_t>(index)]);
        else if (what == "replug") testbed.replug(bridges[static_cast<size_t>(index)]);
        else return -1;
        return static_cast<int>(index);
    }

    void report(bool listCommands) const {
        for (size_t i = 0; i < simulators.size(); ++i) {
            std::fprintf(stderr, "launcher: bridge %zu received %zu command(s), served %d configuration read(s)\n", i,
                         simulators[i]->receivedCommands().size(), simulators[i]->featureReadCount(0x3E));
            if (!listCommands) continue;
            for (const ReceivedCommand& command : simulators[i]->receivedCommands()) {
                std::string hex;
                for (const uint8_t byte : command.raw) {
                    char text[4];
                    std::snprintf(text, sizeof text, " %02X", byte);
                    hex += text;
                }
                std::fprintf(stderr, "launcher: bridge %zu command%s\n", i, hex.c_str());
            }
        }
    }

private:
    // The bridge's own descriptor with 8-byte feature reports (report ID included).
    static std::vector<uint8_t> shortDescriptor() {
        std::vector<uint8_t> descriptor = BridgeSimulator::reportDescriptor();
        for (size_t i = 0; i + 1 < descriptor.size(); ++i)
            if (descriptor[i] == 0x95) {   // Report Count
                descriptor[i + 1] = 7;
                break;
            }
        return descriptor;
    }

    int plugBridge(std::shared_ptr<BridgeSimulator> simulator = std::make_shared<BridgeSimulator>(),
                   std::optional<std::vector<uint8_t>> descriptor = std::nullopt) {
        TestbedDevice device;
        device.simulator = simulator;
        device.descriptor = std::move(descriptor);
        device.fifoNode = true;
        simulators.push_back(simulator);
        return testbed.plug(device);
    }

    BridgeTestbed testbed;
    std::vector<std::shared_ptr<BridgeSimulator>> simulators;
    std::vector<int> bridges;
};

// Passes the program's output on and serves its requests until it ends;
// returns its exit status. Wine's own processes inherit the output pipe and
// may hold it open after the program ends, so the end is the program's exit,
// not the end of the pipe.
int serve(Child& child, Bench& bench) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(PROGRAM_TIMEOUT_SECONDS);
    std::string pending;
    char chunk[4096];
    int status = -1;
    bool exited = false;
    bool endOfOutput = false;
    for (;;) {
        pollfd output{child.output, POLLIN, 0};
        const int ready = poll(&output, 1, exited ? 0 : 200);
        if (ready > 0) {
            const ssize_t count = read(child.output, chunk, sizeof chunk);
            if (count > 0) pending.append(chunk, static_cast<size_t>(count));
            else endOfOutput = true;
        }
        for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            std::string line = pending.substr(0, end);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
            if (line.rfind("@@", 0) == 0) {
                const int bridge = bench.handle(line);
                const std::string answer = bridge < 0 ? "@@refused\n" : "@@done " + std::to_string(bridge) + "\n";
                if (write(child.input, answer.data(), answer.size()) < 0) std::perror("launcher: answer");
            }
        }
        if (endOfOutput || (exited && ready <= 0)) break;
        int raw = 0;
        if (!exited && waitpid(child.pid, &raw, WNOHANG) == child.pid) {
            exited = true;   // one more pass drains what is left in the pipe
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            continue;
        }
        if (!exited && std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "launcher: program did not end within %d s, killing it\n", PROGRAM_TIMEOUT_SECONDS);
            kill(child.pid, SIGKILL);
            waitFor(child.pid);
            return 124;
        }
    }
    if (status < 0) status = waitFor(child.pid);
    if (!pending.empty()) std::printf("%s\n", pending.c_str());
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const char* preload = std::getenv("LD_PRELOAD");
    if (!preload || !std::strstr(preload, "libumockdev-preload")) {
        std::fprintf(stderr, "launcher: run me under umockdev-wrapper\n");
        return 2;
    }
    std::vector<std::string> command;
    bool listCommands = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--commands") listCommands = true;
        if (argument == "--")
            for (++i; i < argc; ++i) command.push_back(argv[i]);
    }
    if (command.empty()) {
        std::fprintf(stderr, "usage: wine_bridge_launcher [--commands] -- wine program.exe [arguments]\n");
        return 2;
    }

    runQuietly({"wineserver", "-k"});
    int result = 0;
    {
        Bench bench;
        const auto start = std::chrono::steady_clock::now();
        Child child = spawn(command, true);
        if (child.pid < 0) {
            std::fprintf(stderr, "launcher: cannot start %s\n", command[0].c_str());
            return 2;
        }
        result = serve(child, bench);
        close(child.input);
        close(child.output);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Before the testbed goes: Wine's device host holds the nodes open.
        runQuietly({"wineserver", "-k"});
        std::fprintf(stderr, "launcher: program exit %d after %.1f s\n", result, seconds);
        bench.report(listCommands);
    }
    return result;
}
