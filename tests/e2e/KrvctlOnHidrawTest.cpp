// krvctl end to end on the real hidraw backend: the commands run in this
// process (the umockdev preload only reaches it) against a node whose ioctls
// the simulated board answers, chosen with --device as a lab script would.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "BridgeTestbed.h"
#include "config/ConfigurationFile.h"
#include "tests/OrdinaryUser.h"
#include "tools/Krvctl.h"

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

struct Outcome {
    int code;
    std::string out;
    std::string err;
};

class KrvctlOnHidraw : public ::testing::Test {
protected:
    void SetUp() override {
        TestbedDevice device;
        device.simulator = board;
        node = testbed.plug(device);
        // The random number keeps test runs on the same machine out of each other's files.
        directory = fs::temp_directory_path() / ("krvctl-e2e-" + std::to_string(std::random_device{}()));
        fs::create_directories(directory);
    }
    void TearDown() override {
        // With an error code a failed clean-up raises no exception and does not fail the test.
        std::error_code ec;
        fs::remove_all(directory, ec);
    }

    Outcome krvctl(std::vector<std::string> args, const std::string& input = "") {
        // Placed in front of the command, so the tests pass only the command and its arguments,
        // and every run is tied to this node.
        args.insert(args.begin(), {"--device", testbed.devnode(node)});
        std::ostringstream out, err;
        std::istringstream in(input);
        const int code = krvctl::runKrvctl(args, out, err, in);
        return {code, out.str(), err.str()};
    }
    std::string ok(const std::vector<std::string>& args) {
        const Outcome result = krvctl(args);
        // EXPECT and not ASSERT, because gtest's ASSERT macros work only in functions returning
        // void. The output is returned even after a failure.
        EXPECT_EQ(result.code, 0) << testing::PrintToString(args) << ": " << result.err;
        return result.out;
    }

    // First member, so the testbed exists before anything else in the fixture and is destroyed
    // last.
    BridgeTestbed testbed;
    std::shared_ptr<BridgeSimulator> board = std::make_shared<BridgeSimulator>();
    int node = -1;
    fs::path directory;
};

TEST_F(KrvctlOnHidraw, EveryCommandGroupReachesTheBoard) {
    const std::string listed = ok({"list"});
    EXPECT_NE(listed.find(testbed.devnode(node) + "  HID\\VID_5A3C&PID_000D&REV_0100"), std::string::npos) << listed;
    EXPECT_NE(listed.find("feature-report-length=64"), std::string::npos) << listed;

    ok({"set", "2", "current-limit-ch12", "1.4A"});
    // Only the low four bits hold this setting; the mask leaves the other settings in the register
    // out of the comparison.
    EXPECT_EQ(board->chipRegisters(0x02).config1 & 0x0F, 9);
    EXPECT_EQ(ok({"get", "2", "current-limit-ch12"}), "1.4A\n");

    ok({"switch", "5", "1-2", "on"});
    ok({"led", "5", "8", "on"});
    // Channels 1 and 2 are bits 0 and 1, together 0x03. LED 8 is bit 3 of the second LED register,
    // 0x08.
    EXPECT_EQ(board->chipRegisters(0x05).enable, 0x03);
    EXPECT_EQ(board->chipRegisters(0x05).led2, 0x08);
    const json five = json::parse(ok({"--json", "status", "5"}));
    EXPECT_EQ(five["channels"]["2"], true);
    EXPECT_EQ(five["leds"]["8"], true);

    // Address and value are read as hex even without a prefix: "27" reaches the same register as
    // "0x27" in the read below.
    ok({"write", "2", "27", "a5"});
    EXPECT_EQ(board->chipRegisters(0x02).faultMask, 0xA5);
    EXPECT_EQ(ok({"read", "2", "0x27"}), "0xa5\n");

    // Bits count from 0 and channels from 1, so bit 2 is reported as CH3.
    board->setFaultBit(0x02, FaultByte::ThermalFault, 2, true);
    const std::string faults = ok({"faults", "2"});
    EXPECT_NE(faults.find("Thermal Shutdown (CH3): The junction temperature of channel 3"), std::string::npos)
        << faults;

    const fs::path csv = directory / "sense.csv";
    ok({"sense", "5", "--source", "current", "--channels", "1,2", "--count", "3", "--interval", "20", "--output",
        csv.string()});
    std::ifstream rows(csv);
    std::string header;
    // Takes the header off first, so the loop counts data rows only: three for a count of 3.
    std::getline(rows, header);
    EXPECT_EQ(header, "time,seconds,CH1 (A),CH2 (A)");
    int count = 0;
    for (std::string row; std::getline(rows, row);) ++count;
    EXPECT_EQ(count, 3);
    EXPECT_FALSE(board->isSensing()) << "the stream is stopped at the end";
}

TEST_F(KrvctlOnHidraw, SaveAndLoadRoundTripAndRefusals) {
    ok({"set", "5", "watchdog-timeout", "1200ms timeout"});
    const fs::path file = directory / "board.txt";
    ok({"save", file.string()});
    // Wipes the saved setting on the board, so the bits checked after the load can only have come
    // from the file.
    board->setChipRegister(0x05, 0x24, 0x00);
    // Drops the commands sent by set and save; the count below then covers the load alone.
    board->clearReceivedCommands();
    ok({"load", file.string()});
    EXPECT_EQ(board->chipRegisters(0x05).config4 & 0x60, 0x60);
    int writes = 0;
    // Each comparison adds 1 or 0, so this counts the commands with opcode 7 or 1.
    for (const ReceivedCommand& command : board->receivedCommands()) writes += command.opCode == 7 || command.opCode == 1;
    EXPECT_EQ(writes, 36);

    // Switches a channel of unit 2 on behind the tool's back, the state in which a load is
    // refused.
    board->setChipRegister(0x02, 0x1D, 0x01);
    board->clearReceivedCommands();
    const Outcome refused = krvctl({"load", file.string()});
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("channels are enabled"), std::string::npos);
    // The refusal has to come before the first register write, so that the board is not left half
    // loaded.
    for (const ReceivedCommand& command : board->receivedCommands()) EXPECT_NE(command.opCode, 7);
}

TEST_F(KrvctlOnHidraw, ABridgeThatMayNotBeOpenedIsExplained) {
    testbed.denyAccess(node);
    // The braces set both codes to 0, so the 1 expected from status must come from the run itself.
    Outcome listed{}, status{};
    krvtest::asOrdinaryUser([&] {
        listed = krvctl({"list"});
        status = krvctl({"status", "2"});
    });
    // The list command still names the bridge and puts the reason on standard output, while status
    // fails and explains itself on the error stream.
    EXPECT_NE(listed.out.find("not accessible: The bridge is present but cannot be opened: permission denied"),
              std::string::npos)
        << listed.out << listed.err;
    EXPECT_EQ(status.code, 1);
    EXPECT_NE(status.err.find("permission denied"), std::string::npos) << status.err;
}

}  // namespace
