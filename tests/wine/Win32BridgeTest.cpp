// The Win32 backend and device notifier against the emulated bridge on Wine's
// HID bus: SetupAPI discovery, the strings, the feature length, the link's
// traffic through HidD_SetFeature/HidD_GetFeature, failures, handles, and
// hot-plug notices. Runs under wine_bridge_launcher, which owns the testbed
// and plugs or unplugs bridges when this program asks ("@@..." lines).
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <cstddef>
#include <deque>
#include <vector>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "link/CommandSet.h"
#include "link/HSSCommunicationManager.h"
#include "link/ReportDescriptor.h"
#include "link/windows/Win32DeviceNotifier.h"
#include "link/windows/Win32HidBackend.h"
#include "WineTestbed.h"
#include "model/RegisterMap.h"
#include "sim/BridgeSimulator.h"

using namespace winetest;

namespace {

// Where KRV610H38_DEV_CONFIG5 (0x25) sits in the configuration block.
const size_t CONFIG5_BYTE = static_cast<size_t>(findRegister(0x25)->blockIndex);

// One configuration read through the link, as the settings page makes it.
std::optional<std::array<uint8_t, 18>> readConfiguration(HSSCommunicationManager& link, uint8_t chip) {
    // The delegate below captures these locals by reference, so they must outlive every call to
    // it. The mutex guards the answer between the delegate and this waiting function.
    std::mutex mutex;
    std::condition_variable done;
    std::optional<sHSSReceiveTransaction> answer;
    const int subscription = link.add_hssReceiveBufferDelegate([&](sHSSReceiveTransaction& trans) {
        std::lock_guard lock(mutex);
        answer = trans;
        done.notify_all();
    });
    std::optional<std::array<uint8_t, 18>> block;
    // The command goes out first, then the read that fetches its answer. If either call fails, the
    // wait is skipped and the result stays empty.
    if (commands::send(link, commands::readConfig(chip)) && link.getPacketData(commands::configRead(chip))) {
        std::unique_lock lock(mutex);
        // The predicate also covers an answer that arrived before the wait began. A timeout or an
        // incomplete transaction leaves the block empty.
        if (done.wait_for(lock, TIMEOUT, [&] { return answer.has_value(); }) && answer->complete)
            block = responses::configBlock(*answer);
    }
    // Unsubscribe first, then wait for the receive threads: a delegate still running after the
    // return would write to locals that no longer exist.
    link.remove_hssReceiveBufferDelegate(subscription);
    link.waitForReceiveThreads();
    return block;
}

// One register's value from a configuration read made with the device's own
// calls, without the link: the bridge's protocol by hand.
std::optional<uint8_t> directConfigurationValue(HidDevice& device, uint8_t chip, uint8_t registerAddress) {
    const HSSCommand command = commands::readConfig(chip);
    // The report always goes out at full length; the bytes behind the command keep the 0xBE
    // filler.
    std::vector<uint8_t> report(BridgeSimulator::FEATURE_REPORT_LENGTH, 0xBE);
    std::copy_n(command.getBufferData(), command.getCommandSize(), report.begin());
    if (!device.setFeature(report.data(), report.size())) return std::nullopt;
    // The answer may not be ready at once, so up to 100 reads are made with 5 ms pauses, roughly
    // half a second in all before giving up.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::fill(report.begin(), report.end(), 0);
        // Byte 0 carries the report ID into the call. The answer counts as ready only when that
        // byte comes back as 1; anything else leads to another try.
        report[0] = HSS_CONFIG_ID;
        // The configuration block starts at byte 2, so a register with block index 4 would be read
        // from report[6]. The register must be one that findRegister knows, as its result is
        // dereferenced directly.
        if (device.getFeature(report.data(), report.size()) && report[0] == 1)
            return report[2 + static_cast<size_t>(findRegister(registerAddress)->blockIndex)];
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
}

// Handles this process holds, from the system's handle table: Wine answers
// GetProcessHandleCount with 0, but it does keep that table.
size_t handleCount() {
    // The system fills this layout, so the order and width of the fields must stay as they are,
    // including those that are not read here.
    struct Entry {
        PVOID object;
        ULONG_PTR processId;
        ULONG_PTR handle;
        ULONG grantedAccess;
        USHORT creatorBackTraceIndex;
        USHORT objectTypeIndex;
        ULONG attributes;
        ULONG reserved;
    };
    // The system writes count entries one after another; the array of one only marks where they
    // begin.
    struct Table {
        ULONG_PTR count;
        ULONG_PTR reserved;
        Entry entries[1];
    };
    using Query = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
    constexpr ULONG SYSTEM_EXTENDED_HANDLE_INFORMATION = 64;
    constexpr LONG INFO_LENGTH_MISMATCH = static_cast<LONG>(0xC0000004);
    // The function is looked up at run time in ntdll. The detour through void (*)() is the form
    // GCC accepts without a warning about incompatible function types.
    const auto query = reinterpret_cast<Query>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    // A result of 0 means the count is unknown. EveryHandleIsReleased then fails at its check that
    // an open handle raises the count, rather than passing on 0 == 0.
    if (!query) return 0;
    // ULONG_PTR elements give the buffer the alignment that Table needs. Sizes below therefore
    // convert between elements and bytes.
    std::vector<ULONG_PTR> buffer(4096);
    for (;;) {
        ULONG needed = 0;
        const ULONG size = static_cast<ULONG>(buffer.size() * sizeof(ULONG_PTR));
        const LONG status = query(SYSTEM_EXTENDED_HANDLE_INFORMATION, buffer.data(), size, &needed);
        if (status == INFO_LENGTH_MISMATCH) {
            // The table can grow between two calls, so the new size is at least double and leaves
            // 1024 elements of slack over what was asked for. With 8-byte elements and needed at
            // 100000, 4096 elements become max(8192, 12500 + 1024) = 13524.
            buffer.resize(std::max<size_t>(buffer.size() * 2, needed / sizeof(ULONG_PTR) + 1024));
            continue;
        }
        if (status != 0) return 0;
        break;
    }
    const auto* table = reinterpret_cast<const Table*>(buffer.data());
    // The number of whole entries that fit behind the header; it keeps the loop inside the buffer
    // whatever count says.
    const size_t room = (buffer.size() * sizeof(ULONG_PTR) - offsetof(Table, entries)) / sizeof(Entry);
    size_t count = 0;
    const ULONG_PTR self = GetCurrentProcessId();
    for (size_t i = 0; i < std::min<size_t>(table->count, room); ++i)
        if (table->entries[i].processId == self) ++count;
    return count;
}

TEST(Win32Bridge, DiscoveryListsTheBridgeWithItsHardwareIds) {
    const std::optional<std::vector<HidInterfaceInfo>> interfaces = Win32HidBackend().enumerate();
    ASSERT_TRUE(interfaces.has_value());
    const std::vector<HidInterfaceInfo> bridges = presentBridges();
    // This must stop the test on failure, since bridges[0] is used right after.
    ASSERT_EQ(bridges.size(), 1u);
    std::printf("bridge: %s\n  hardware IDs:", bridges[0].path.c_str());
    for (const std::string& id : bridges[0].hardwareIds) std::printf(" %s", id.c_str());
    std::printf("\n");
    // Searching with rfind from position 0 can match only at the start, so 0 means the ID begins
    // with this prefix and a revision may follow.
    EXPECT_EQ(bridges[0].hardwareIds.front().rfind("HID\\VID_5A3C&PID_000D", 0), 0u) << bridges[0].hardwareIds.front();
    // Wine's own virtual devices are there too and must not match.
    EXPECT_GT(interfaces->size(), bridges.size());
}

TEST(Win32Bridge, OpenReadsTheStringsAndTheDeclaredFeatureLength) {
    const std::vector<HidInterfaceInfo> bridges = presentBridges();
    ASSERT_EQ(bridges.size(), 1u);
    Win32HidBackend backend;
    std::unique_ptr<HidDevice> device = backend.open(bridges[0].path);
    ASSERT_NE(device, nullptr) << backend.lastErrorText();
    EXPECT_EQ(device->serialNumberString(), BridgeSimulator::serialNumber());
    EXPECT_EQ(device->productString(), BridgeSimulator::product());
    // The manufacturer is only printed: a missing string is accepted here, with the device's error
    // text shown in its place.
    const std::optional<std::string> manufacturer = device->manufacturerString();
    std::printf("manufacturer: %s\n", manufacturer ? manufacturer->c_str() : ("(none: " + device->lastErrorText() + ")").c_str());
    // The length the system reports must equal the one computed from the simulator's own
    // descriptor.
    EXPECT_EQ(device->featureReportLength(), featureReportLength(BridgeSimulator::reportDescriptor()));
}

TEST(Win32Bridge, TheLinkWritesAndReadsTheChipThroughFeatureReports) {
    HSSCommunicationManager link(std::make_shared<Win32HidBackend>());
    ASSERT_TRUE(link.openDevice());
    EXPECT_EQ(link.getFeatureCapacity(), BridgeSimulator::FEATURE_REPORT_LENGTH);

    // Two different values are written in turn, so a stale or constant block cannot match both
    // times.
    for (const uint8_t value : {uint8_t{0x21}, uint8_t{0x03}}) {
        // The write goes to chip 0x05 because the replug test relies on register 0x25 of the first
        // bridge's chip 0x02 never having been written.
        ASSERT_TRUE(commands::send(link, commands::writeRegister(0x05, 0x25, value)));
        const std::optional<std::array<uint8_t, 18>> block = readConfiguration(link, 0x05);
        ASSERT_TRUE(block.has_value()) << "no complete configuration report";
        EXPECT_EQ((*block)[CONFIG5_BYTE], value);
    }
    link.closeDevice();
    EXPECT_FALSE(link.isHidDeviceConnected());
}

TEST(Win32Bridge, FailedCallsSayFalseWithTheSystemsText) {
    Win32HidBackend backend;
    // The path has the form of a real HID interface path, but names a device that does not exist.
    EXPECT_EQ(backend.open("\\\\?\\hid#vid_0000&pid_0000#nothing#{4d1e55b2-f16f-11cf-88cb-001111000030}"), nullptr);
    EXPECT_FALSE(backend.lastErrorText().empty());
    EXPECT_EQ(backend.open(""), nullptr);
    EXPECT_FALSE(backend.lastErrorText().empty());

    const std::vector<HidInterfaceInfo> bridges = presentBridges();
    ASSERT_EQ(bridges.size(), 1u);
    std::unique_ptr<HidDevice> device = backend.open(bridges[0].path);
    ASSERT_NE(device, nullptr);
    // A report the bridge does not have: the device refuses it.
    std::vector<uint8_t> report(BridgeSimulator::FEATURE_REPORT_LENGTH, 0);
    // Byte 0 selects the report, so only the ID is wrong here; the buffer has the full length.
    report[0] = 0x10;
    EXPECT_FALSE(device->getFeature(report.data(), report.size()));
    EXPECT_FALSE(device->lastErrorText().empty());
    EXPECT_FALSE(device->setFeature(nullptr, 0));
}

TEST(Win32Bridge, EveryHandleIsReleased) {
    const std::vector<HidInterfaceInfo> bridges = presentBridges();
    ASSERT_EQ(bridges.size(), 1u);
    Win32HidBackend backend;
    // The baseline is taken after one enumeration, so handles which that first use leaves open are
    // already counted.
    const size_t before = handleCount();
    {
        std::unique_ptr<HidDevice> device = backend.open(bridges[0].path);
        ASSERT_NE(device, nullptr);
        // The count must see the open handle, or comparing it proves nothing.
        ASSERT_GT(handleCount(), before);
    }
    // Repeating makes a small leak plain: one handle lost per round would leave the count 20
    // higher. Each round also includes an open that fails, as that path must release its handles
    // too.
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(backend.enumerate().has_value());
        std::unique_ptr<HidDevice> device = backend.open(bridges[0].path);
        ASSERT_NE(device, nullptr);
        device->featureReportLength();
        device->serialNumberString();
        device->manufacturerString();
        device->productString();
        backend.open("\\\\?\\no-such-device");
    }
    EXPECT_EQ(handleCount(), before);
}

TEST(Win32Bridge, NoticesFollowUnplugAndReplugAndTheLinkFollowsThem) {
    // Declared before the notifier, the queue is destroyed after it, so the callback's reference
    // holds for as long as the notifier exists.
    NoticeQueue notices;
    Win32DeviceNotifier notifier;
    ASSERT_TRUE(notifier.start([&notices](bool arrived) { notices.push(arrived); }));
    std::printf("notices through %s\n", notifier.mechanism() == Win32DeviceNotifier::Mechanism::ConfigManager
                                            ? "CM_Register_Notification"
                                            : "RegisterDeviceNotificationW on a message-only window");

    // The link opens before the unplug, so that it holds a handle to a bridge that then
    // disappears.
    HSSCommunicationManager link(std::make_shared<Win32HidBackend>());
    ASSERT_TRUE(link.openDevice());

    ASSERT_TRUE(askTestbed("unplug 0"));
    // The expected value is a removal notice; an empty optional does not compare equal to it.
    EXPECT_EQ(notices.next(), std::optional<bool>(false));
    // The notice and the device list are separate things, so the list gets its own wait.
    EXPECT_TRUE(waitUntil([] { return presentBridges().empty(); }));
    // The handle of the bridge that left fails, and the link says so.
    const HSSCommand write = commands::writeRegister(0x02, 0x25, 0x11);
    EXPECT_FALSE(link.sendPacketData(write.getBufferData(), write.getCommandSize()));
    // The dead handle is given up first; opening again must then fail because no bridge is listed.
    link.closeDevice();
    EXPECT_FALSE(link.openDevice());

    ASSERT_TRUE(askTestbed("replug 0"));
    EXPECT_EQ(notices.next(), std::optional<bool>(true));
    ASSERT_TRUE(link.openDevice());
    EXPECT_TRUE(readConfiguration(link, 0x02).has_value());

    // A second bridge is reported too; the link keeps to the first one listed.
    ASSERT_TRUE(askTestbed("plug"));
    EXPECT_EQ(notices.next(), std::optional<bool>(true));
    const std::vector<HidInterfaceInfo> bridges = presentBridges();
    ASSERT_EQ(bridges.size(), 2u);
    // Which one is listed first, asked of that bridge directly.
    std::optional<uint8_t> firstListedValue;
    {
        Win32HidBackend backend;
        std::unique_ptr<HidDevice> device = backend.open(bridges[0].path);
        ASSERT_NE(device, nullptr);
        // Plug order does not decide the listing order, so the test asks bridges[0] instead of
        // assuming. The scope closes this device before the link opens one.
        firstListedValue = directConfigurationValue(*device, 0x02, 0x25);
        ASSERT_TRUE(firstListedValue.has_value());
    }
    // The link was opened while one bridge was present. Reopening makes it choose again with two
    // listed.
    link.closeDevice();
    ASSERT_TRUE(link.openDevice());
    const std::optional<std::array<uint8_t, 18>> block = readConfiguration(link, 0x02);
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ((*block)[CONFIG5_BYTE], *firstListedValue);
    // The second bridge's chip holds 0x5A there; the first one's was never written.
    std::printf("first listed: the bridge plugged %s\n", *firstListedValue == 0x5A ? "later" : "first");

    link.closeDevice();
    // Stopping comes before the unplug, so that this removal is the event that must not reach the
    // queue. The unplug also leaves a single bridge for the tests that follow.
    notifier.stop();
    ASSERT_TRUE(askTestbed("unplug 1"));
    EXPECT_TRUE(waitUntil([] { return presentBridges().size() == 1; }));
    EXPECT_TRUE(notices.empty()) << "a notice after stop()";
}

TEST(Win32Bridge, AShortFeatureReportIsReadAsDeclaredAndRefusedByTheLink) {
    // With bridge 0 gone the short one is the only bridge listed, so front() is sure to be it and
    // the link has no other to open.
    ASSERT_TRUE(askTestbed("unplug 0"));
    ASSERT_TRUE(waitUntil([] { return presentBridges().empty(); }));
    // The launcher's number for the new bridge depends on how many were plugged before: 2 after
    // the replug test, 1 if this test runs alone. It is kept for the unplug at the end.
    const std::optional<int> shortBridge = askTestbed("plug short");
    ASSERT_TRUE(shortBridge.has_value());
    ASSERT_TRUE(waitUntil([] { return presentBridges().size() == 1; }));

    Win32HidBackend backend;
    std::unique_ptr<HidDevice> device = backend.open(presentBridges().front().path);
    ASSERT_NE(device, nullptr);
    // Eight bytes are the report ID plus the seven data bytes the short descriptor declares.
    EXPECT_EQ(device->featureReportLength(), std::optional<uint32_t>(8));
    // The device is closed before the link tries, so the refusal cannot come from a handle still
    // held here.
    device.reset();
    // Too short for the bridge's 20-byte answers: the link does not open it.
    HSSCommunicationManager link(std::make_shared<Win32HidBackend>());
    EXPECT_FALSE(link.openDevice());
    EXPECT_FALSE(link.isHidDeviceConnected());

    // This restores the starting state, bridge 0 alone, which other tests expect.
    ASSERT_TRUE(askTestbed("unplug " + std::to_string(*shortBridge)));
    ASSERT_TRUE(askTestbed("replug 0"));
    EXPECT_TRUE(waitUntil([] { return presentBridges().size() == 1; }));
}

}  // namespace

int main(int argc, char** argv) {
    // Standard output is a pipe under the launcher and would normally be buffered in blocks.
    // Unbuffered, each line reaches the launcher while the program is still running.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    ::testing::InitGoogleTest(&argc, argv);
    // The tests expect exactly one bridge from the start, so none run until it is listed.
    if (!waitForFirstBridge()) {
        std::printf("the bridge was never listed\n");
        return 1;
    }
    // The replug test depends on notices arriving, so the run ends here with status 1 if they do
    // not.
    if (!warmUpNotices()) {
        std::printf("device notices never came through\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
