// One command and its answer through the link and the hidraw backend, on a
// hidraw node that umockdev stands in for (run under umockdev-wrapper),
// against the raw HIDIOCSFEATURE + HIDIOCGFEATURE pair on the same node.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "BridgeTestbed.h"
#include "LinkBenchSupport.h"
#include "link/CommandSet.h"
#include "link/HSSCommunicationManager.h"
#include "link/linux/HidrawBackend.h"

namespace {

std::string node;   // the bridge's hidraw node in the testbed

}  // namespace

static void BM_HidrawRawIoctlPair(benchmark::State& state) {
    const int fd = ::open(node.c_str(), O_RDWR);
    if (fd < 0) {
        state.SkipWithError("cannot open the node");
        return;
    }
    const size_t length = BridgeSimulator::FEATURE_REPORT_LENGTH;
    const std::vector<uint8_t> command = linkbench::readRegisterCommand();
    std::vector<uint8_t> out(length, 0xBE), in(length, 0);
    std::copy(command.begin(), command.end(), out.begin());
    for (auto _ : state) {
        ::ioctl(fd, HIDIOCSFEATURE(length), out.data());
        in[0] = HSS_RAWREAD_ID;
        ::ioctl(fd, HIDIOCGFEATURE(length), in.data());
        benchmark::DoNotOptimize(in.data());
    }
    ::close(fd);
}
BENCHMARK(BM_HidrawRawIoctlPair)->UseRealTime();

static void BM_HidrawLinkRoundTrip(benchmark::State& state) {
    HSSCommunicationManager link(std::make_shared<HidrawBackend>());
    if (!link.openDevice()) {
        state.SkipWithError("cannot open the bridge through the link");
        return;
    }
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
    link.closeDevice();
}
BENCHMARK(BM_HidrawLinkRoundTrip)->UseRealTime();

int main(int argc, char** argv) {
    // Made before anything opens a device, as the preload library demands.
    BridgeTestbed bed;
    TestbedDevice device;
    device.simulator = std::make_shared<BridgeSimulator>();
    node = bed.devnode(bed.plug(device));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
