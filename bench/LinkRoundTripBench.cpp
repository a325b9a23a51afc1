// One command and its answer through the link, in process on the simulated
// board, against the same two transfers made on the device directly; and the
// same round trip with a trace attached. The no-trace-code baseline is in
// LinkNoTraceRoundTrip.cpp.
#include <benchmark/benchmark.h>

#include <memory>
#include <thread>

#include "LinkBenchSupport.h"
#include "link/CommandSet.h"
#include "link/HSSCommunicationManager.h"
#include "link/LinkTrace.h"
#include "link/sim/SimulatedHidBackend.h"
#include "sim/BridgeSimulator.h"

namespace {

void linkRoundTrips(benchmark::State& state, bool traced) {
    auto simulator = std::make_shared<BridgeSimulator>();
    HSSCommunicationManager link(std::make_shared<SimulatedHidBackend>(simulator));
    if (!link.openDevice()) {
        state.SkipWithError("cannot open the simulated board");
        return;
    }
    if (traced) link.attachTrace(std::make_shared<LinkTrace>());
    linkbench::AnswerCounter answers;
    link.add_hssReceiveBufferDelegate([&](sHSSReceiveTransaction&) { answers.answered(); });
    const HSSCommand command = commands::readRegister(0x02, 0x21);
    for (auto _ : state) {
        const uint64_t before = answers.seen();
        commands::send(link, command);
        link.getPacketData(commands::registerRead(0x02));
        answers.waitBeyond(before);
    }
    link.waitForReceiveThreads();
}

}  // namespace

// The floor: the command written and the answer read on the device itself.
static void BM_SimRawPair(benchmark::State& state) {
    auto simulator = std::make_shared<BridgeSimulator>();
    SimulatedHidBackend backend(simulator);
    const auto interfaces = backend.enumerate();
    std::unique_ptr<HidDevice> device = interfaces && !interfaces->empty() ? backend.open(interfaces->front().path) : nullptr;
    if (!device) {
        state.SkipWithError("cannot open the simulated board");
        return;
    }
    const size_t length = BridgeSimulator::FEATURE_REPORT_LENGTH;
    const std::vector<uint8_t> command = linkbench::readRegisterCommand();
    std::vector<uint8_t> out(length, 0xBE), in(length, 0);
    std::copy(command.begin(), command.end(), out.begin());
    for (auto _ : state) {
        device->setFeature(out.data(), out.size());
        in[0] = HSS_RAWREAD_ID;
        device->getFeature(in.data(), in.size());
        benchmark::DoNotOptimize(in.data());
    }
}
BENCHMARK(BM_SimRawPair)->UseRealTime();

static void BM_SimLinkRoundTrip(benchmark::State& state) { linkRoundTrips(state, false); }
BENCHMARK(BM_SimLinkRoundTrip)->UseRealTime();

// The design the workers replaced, for comparison: a thread created and
// joined for every transaction, running the same read and event.
static void BM_SimThreadPerTransaction(benchmark::State& state) {
    auto simulator = std::make_shared<BridgeSimulator>();
    HSSCommunicationManager link(std::make_shared<SimulatedHidBackend>(simulator));
    if (!link.openDevice()) {
        state.SkipWithError("cannot open the simulated board");
        return;
    }
    linkbench::AnswerCounter answers;
    link.add_hssReceiveBufferDelegate([&](sHSSReceiveTransaction&) { answers.answered(); });
    const HSSCommand command = commands::readRegister(0x02, 0x21);
    for (auto _ : state) {
        const uint64_t before = answers.seen();
        commands::send(link, command);
        std::thread receiver([&link, trans = commands::registerRead(0x02)]() mutable {
            HSSCommunicationManager::performReceiveTransaction(link, trans);
            link.fireReceiveEvent(trans);
        });
        answers.waitBeyond(before);
        receiver.join();
    }
}
BENCHMARK(BM_SimThreadPerTransaction)->UseRealTime();

static void BM_SimLinkRoundTrip_TraceAttached(benchmark::State& state) { linkRoundTrips(state, true); }
BENCHMARK(BM_SimLinkRoundTrip_TraceAttached)->UseRealTime();

BENCHMARK_MAIN();
