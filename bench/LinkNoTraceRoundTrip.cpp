// The link round trip on a copy of the link compiled without its trace hooks
// (built with KRV_LINK_TRACE_HOOKS=0 and the class renamed, see
// CMakeLists.txt): the baseline that shows what the hooks cost when no trace
// is attached. Nothing here may use the command set, which names the real class.
#include <benchmark/benchmark.h>

#include <memory>

#include "LinkBenchSupport.h"
#include "link/HSSCommunicationManager.h"
#include "link/sim/SimulatedHidBackend.h"
#include "sim/BridgeSimulator.h"

static void BM_SimLinkRoundTrip_NoTraceCode(benchmark::State& state) {
    auto simulator = std::make_shared<BridgeSimulator>();
    HSSCommunicationManager link(std::make_shared<SimulatedHidBackend>(simulator));
    if (!link.openDevice()) {
        state.SkipWithError("cannot open the simulated board");
        return;
    }
    linkbench::AnswerCounter answers;
    link.add_hssReceiveBufferDelegate([&](sHSSReceiveTransaction&) { answers.answered(); });
    const std::vector<uint8_t> command = linkbench::readRegisterCommand();
    for (auto _ : state) {
        const uint64_t before = answers.seen();
        link.sendPacketData(command.data(), static_cast<uint8_t>(command.size()));
        sHSSReceiveTransaction trans;
        trans.reportID = HSS_RAWREAD_ID;
        trans.addr = 0x02;
        trans.receiveSize = 3;
        trans.recData.assign(RECEIVE_BUFFER_SIZE, 0);
        link.getPacketData(std::move(trans));
        answers.waitBeyond(before);
    }
    link.waitForReceiveThreads();
}
BENCHMARK(BM_SimLinkRoundTrip_NoTraceCode)->UseRealTime();
