// Memory and threads of a link that has run many transactions: resident set
// size and thread count before and after 10 000 transactions on the
// simulated board, made one at a time (as the pollers do) and in bursts of
// overlapping reads (as a busy window does); threads again once the spare
// workers have had time to end. Prints "key value" lines.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "LinkBenchSupport.h"
#include "link/CommandSet.h"
#include "link/HSSCommunicationManager.h"
#include "link/sim/SimulatedHidBackend.h"
#include "sim/BridgeSimulator.h"

namespace {

long statusField(const char* name) {
    std::ifstream status("/proc/self/status");
    const std::string prefix = std::string(name) + ":";
    for (std::string line; std::getline(status, line);)
        if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    const int transactions = argc > 1 ? std::stoi(argv[1]) : 10000;
    constexpr int BURST = 16;

    auto simulator = std::make_shared<BridgeSimulator>();
    HSSCommunicationManager link(std::make_shared<SimulatedHidBackend>(simulator));
    if (!link.openDevice()) {
        std::fprintf(stderr, "cannot open the simulated board\n");
        return 1;
    }
    linkbench::AnswerCounter answers;
    link.add_hssReceiveBufferDelegate([&](sHSSReceiveTransaction&) { answers.answered(); });

    // The board keeps its last configuration answer ready from now on.
    commands::send(link, commands::readConfig(0x02));
    // Warm: the first transactions start the workers and size the allocator.
    for (int i = 0; i < 100; ++i) {
        const uint64_t before = answers.seen();
        commands::send(link, commands::readRegister(0x02, 0x21));
        link.getPacketData(commands::registerRead(0x02));
        answers.waitBeyond(before);
    }
    link.waitForReceiveThreads();
    const long rssBefore = statusField("VmRSS");
    const long threadsBefore = statusField("Threads");

    const auto start = std::chrono::steady_clock::now();
    int mostWorkers = 0;
    for (int done = 0; done < transactions;) {
        // Every tenth round a burst of overlapping reads, the rest one at a time.
        const int count = (done / BURST) % 10 == 0 ? BURST : 1;
        const uint64_t before = answers.seen();
        for (int i = 0; i < count; ++i) link.getPacketData(commands::configRead(0x02));
        answers.waitBeyond(before + static_cast<uint64_t>(count) - 1);
        mostWorkers = std::max(mostWorkers, link.receiveWorkerThreads());
        done += count;
    }
    link.waitForReceiveThreads();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long rssAfter = statusField("VmRSS");
    const long threadsAfter = statusField("Threads");
    // Workers beyond the kept few end after two idle seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const long threadsSettled = statusField("Threads");

    std::printf("transactions %d\n", transactions);
    std::printf("seconds %.3f\n", seconds);
    std::printf("rss_before_kib %ld\n", rssBefore);
    std::printf("rss_after_kib %ld\n", rssAfter);
    std::printf("threads_before %ld\n", threadsBefore);
    std::printf("threads_after %ld\n", threadsAfter);
    std::printf("threads_settled %ld\n", threadsSettled);
    std::printf("most_workers %d\n", mostWorkers);
    return 0;
}
