// krvctl on the simulated board, run as its own process the way a lab script
// runs it: each command group as a table of cases, with its output, its exit
// code and what the board holds afterwards.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "KrvctlRunner.h"
#include "model/FaultCatalogue.h"
#include "model/SettingCaptions.h"
#include "model/SettingFields.h"
#include "model/SettingNames.h"
#include "model/TimeStamp.h"
#include "sim/BridgeSimulator.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using krvtest::KrvctlResult;
using krvtest::KrvctlRunner;
using krvtest::lines;
using krvtest::readText;

// googletest builds a new fixture for every test, so each test starts with its own runner. Within
// one test the board carries over from one krvctl process to the next, so the order of calls
// matters: a later command sees what earlier ones switched, set or read. The helpers keep to that
// model, each starting a separate process with the simulated board chosen.
class Krvctl : public ::testing::Test {
protected:
    KrvctlRunner runner;

    // The arguments are taken by value because the option is inserted at the front of the copy,
    // ahead of the subcommand and of any --json that the caller put first. Tests that must run
    // without the simulated board call the runner directly.
    KrvctlResult sim(std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.begin(), "--simulate");
        return runner.run(args, input);
    }
    // A command that must succeed; its standard output.
    std::string ok(const std::vector<std::string>& args) {
        // A failed command is recorded with EXPECT, since ASSERT cannot be used in a function that
        // returns a value. The test goes on with whatever was printed, so one failure here can
        // bring further ones in the caller.
        const KrvctlResult result = sim(args);
        EXPECT_EQ(result.exitCode, 0) << "krvctl " << testing::PrintToString(args) << ": " << result.err;
        return result.out;
    }
    // Takes the chip as typed on the command line, "2" or "5". Output that is not JSON makes the
    // parse throw, which googletest reports as a failure of the test. In the result, channels and
    // LEDs are looked up by string keys counted from "1".
    json status(const std::string& chip) { return json::parse(ok({"--json", "status", chip})); }

    // Waits (polling, generous timeout) until the file holds at least n lines.
    static bool waitForLines(const fs::path& path, std::size_t n) {
        // The steady clock keeps the deadline right even if the system time is changed during the
        // wait. A timeout returns false instead of failing here, so that the caller can assert and
        // stop before it signals a process that has not got far enough.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            if (lines(readText(path)).size() >= n) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
};

// Every failure is one line on standard error that names the command.
void expectOneLineError(const KrvctlResult& result, int code, const std::string& containing) {
    EXPECT_EQ(result.exitCode, code) << result.err;
    // Counting the lines also catches a usage text or a second message printed after the error,
    // which the search for a fragment below would let through.
    EXPECT_EQ(lines(result.err).size(), 1u) << result.err;
    EXPECT_NE(result.err.find(containing), std::string::npos) << result.err;
    // With a start position of 0, rfind can match at index 0 and nowhere else, so this is a test
    // for the prefix.
    EXPECT_EQ(result.err.rfind("krvctl: ", 0), 0u) << result.err;
}

TEST_F(Krvctl, SettingsAreSetAndReadByNameWithThePagesRefusals) {
    struct Case {
        std::vector<std::string> set;
        std::string setting;
        std::string expected;
    };
    // The text typed and the text read back may differ: on and off come back as checked and
    // unchecked, auto-retry in the list's own capitals, and the bare number 3 as the full item
    // text. The element set[1] is the chip, which the loop uses again for its get.
    const Case cases[] = {
        {{"set", "2", "current-limit-ch12", "1.2A"}, "current-limit-ch12", "1.2A"},
        {{"set", "5", "current-limit-duration-ch34", "65ms"}, "current-limit-duration-ch34", "65ms"},
        {{"set", "2", "current-sense-range", "> 800mA"}, "current-sense-range", "> 800mA"},
        {{"set", "2", "thermal-shutdown-retry", "auto-retry"}, "thermal-shutdown-retry", "Auto-Retry"},
        {{"set", "2", "reverse-current-blocking", "off"}, "reverse-current-blocking", "unchecked"},
        {{"set", "both", "wire-break-on-ch3", "on"}, "wire-break-on-ch3", "checked"},
        {{"set", "2", "inrush-limit", "3"}, "inrush-limit", "Current limit fixed 2.6A during \"duration\""},
    };
    // The cases build up on one board, and the register read after the loop depends on that: 0xa3
    // is 0x80 + 0x20 + 0x03, so it comes out right only if each write kept the bits set before it.
    // For "both" the expected text is "chip 2: checked", then "chip 5: checked" on a line of its
    // own; for one chip it is the bare value.
    for (const Case& c : cases) {
        ok(c.set);
        EXPECT_EQ(ok({"get", c.set[1], c.setting}), (c.set[1] == "both" ? "chip 2: " + c.expected + "\nchip 5: " : "") +
                                                        c.expected + "\n")
            << c.setting;
    }
    // One register write per setting, the other bits kept: config3 holds bits 5, 7 and 0-1 now.
    EXPECT_EQ(ok({"read", "2", "23"}), "0xa3\n");
    const json two = status("2");
    EXPECT_EQ(two["settings"]["current-limit-ch12"], "1.2A");
    EXPECT_EQ(two["settings"]["wire-break-on-ch3"], "checked");
    // This pins the number of settings that status reports, so adding or removing a setting means
    // changing the count here.
    EXPECT_EQ(two["settings"].size(), 64u);

    struct Refusal {
        std::vector<std::string> args;
        int code;
        std::string message;
    };
    // These are mistakes in the command line itself and exit with 2. A well-formed command that
    // the board's present state rules out exits with 1, as the parallel-channel case below does.
    const Refusal refusals[] = {
        {{"set", "2", "no-such-setting", "1"}, 2, "unknown setting"},
        {{"set", "2", "current-limit-ch12", "9A"}, 2, "takes one of: 0.3A, 0.4A"},
        {{"set", "3", "current-limit-ch12", "1.2A"}, 2, "chip must be 2 or 5"},
        {{"get", "2"}, 2, "SETTING"},
    };
    for (const Refusal& r : refusals) expectOneLineError(sim(r.args), r.code, r.message);

    // Locked while a channel is on, with the reason; unlocked settings still go.
    ok({"switch", "5", "2", "on"});
    expectOneLineError(sim({"set", "5", "parallel-ch12", "on"}), 1,
                       "chip 5: Refused: Parallel Channels 1 and 2 cannot be changed while a channel is on");
    // Channel 2 of chip 5 is still on at this point, so this shows that the lock covers particular
    // settings and not the whole chip. The two status checks that follow tell the refused setting
    // from the accepted one.
    ok({"set", "5", "mask-spi-error", "on"});
    EXPECT_EQ(status("5")["settings"]["parallel-ch12"], "unchecked");
    EXPECT_EQ(status("5")["settings"]["mask-spi-error"], "checked");
}

TEST_F(Krvctl, ChannelsAndLedsSwitchAsListsAndRanges) {
    struct Step {
        std::vector<std::string> args;
        std::string chip;
        std::string key;
        std::vector<bool> expected;
    };
    // Each step starts from what the one before left. After "1 on", "1,3 on" adds channel 3 and
    // keeps 1; after "all on", "2-3 off" leaves 1 and 4. The expected lists therefore hold the
    // whole state of the chip and not just the channels named, so reordering the steps changes
    // them.
    const Step steps[] = {
        {{"switch", "2", "1", "on"}, "2", "channels", {true, false, false, false}},
        {{"switch", "2", "1,3", "on"}, "2", "channels", {true, false, true, false}},
        {{"switch", "2", "all", "on"}, "2", "channels", {true, true, true, true}},
        {{"switch", "2", "2-3", "off"}, "2", "channels", {true, false, false, true}},
        {{"switch", "5", "4", "on"}, "5", "channels", {false, false, false, true}},
        {{"led", "2", "1,8", "on"}, "2", "leds", {true, false, false, false, false, false, false, true}},
        {{"led", "2", "all", "on"}, "2", "leds", {true, true, true, true, true, true, true, true}},
        {{"led", "2", "2-7", "off"}, "2", "leds", {true, false, false, false, false, false, false, true}},
    };
    for (const Step& step : steps) {
        ok(step.args);
        const json state = status(step.chip)[step.key];
        // The list counts from 0 and the JSON keys from 1: element 0 is compared with key "1", and
        // element 7 of an LED step with key "8".
        for (std::size_t i = 0; i < step.expected.size(); ++i)
            EXPECT_EQ(state[std::to_string(i + 1)], step.expected[i]) << testing::PrintToString(step.args) << " " << i;
    }
    // Chip 2's switches did not touch chip 5 and the other way round.
    EXPECT_EQ(status("5")["channels"]["1"], false);

    // The refused lists are, in turn, a channel above 4, a channel below 1, a range that runs
    // backwards, a state that is neither on nor off, an LED above 8, and an empty list.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"switch", "2", "5", "on"}, {"switch", "2", "0", "on"}, {"switch", "2", "3-1", "on"},
             {"switch", "2", "1", "maybe"}, {"led", "2", "9", "on"}, {"switch", "2", "", "on"}}) {
        // The left side is a literal, but args[0] is a std::string, so this compares text and not
        // pointers. The message has to name the command that was refused.
        expectOneLineError(sim(args), 2, "switch" == args[0] ? "switch" : "led");
    }
}

TEST_F(Krvctl, RegistersAreReadAndWrittenWithTheConsolesGrammar) {
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out;
    };
    // The order matters, because the reads check the writes above them. Numbers are hexadecimal
    // with or without the prefix, so 35 is stored as 0x35, which is 53. Register 2E reads 0x0f on
    // chip 5 and 0x00 on chip 2, so the write reached one chip alone. The last case reads register
    // 21 once more after three refused writes to it, and must still find 0x35.
    const Case cases[] = {
        {{"write", "2", "21", "35"}, 0, ""},
        {{"read", "2", "21"}, 0, "0x35\n"},
        {{"read", "2", "0x21"}, 0, "0x35\n"},
        {{"write", "5", "0x2e", "0x0F"}, 0, ""},
        {{"read", "5", "2E"}, 0, "0x0f\n"},
        {{"read", "2", "2E"}, 0, "0x00\n"},
        {{"read", "2", "1F2"}, 2, ""},
        {{"read", "2", "2 1"}, 2, ""},
        {{"write", "2", "21", ""}, 2, ""},
        {{"read", "both", "21"}, 2, ""},
        // What the window's console reads as 0 is refused here: a typo must not reach a register.
        {{"read", "2", "zz"}, 2, ""},
        {{"read", "2", "100"}, 2, ""},
        {{"read", "2", "0x1FF"}, 2, ""},
        {{"read", "2", "0x"}, 2, ""},
        {{"write", "2", "-1", "1"}, 2, ""},
        {{"write", "2", "21", "-1"}, 2, ""},
        {{"write", "2", "21", "1g"}, 2, ""},
        {{"read", "2", "0X21"}, 0, "0x35\n"},
    };
    for (const Case& c : cases) {
        const KrvctlResult result = sim(c.args);
        EXPECT_EQ(result.exitCode, c.code) << testing::PrintToString(c.args) << result.err;
        // The output column counts for the lines that succeed. Refused lines are judged by their
        // exit code here, and two of them by their message below.
        if (c.code == 0) {
            EXPECT_EQ(result.out, c.out) << testing::PrintToString(c.args);
        }
    }
    const json read = json::parse(ok({"--json", "read", "2", "21"}));
    // Under --json the value is a number, 53, where the plain output has the text "0x35".
    EXPECT_EQ(read["value"], 0x35);
    EXPECT_EQ(read["chip"], 2);
    EXPECT_NE(sim({"read", "2", "1F2"}).err.find("register must be one or two hex digits, as 2e or 0x2E, not \"1F2\""),
              std::string::npos);
    EXPECT_NE(sim({"write", "2", "21", "zz"}).err.find("value must be"), std::string::npos);
    // Nothing was written by the refused lines.
    EXPECT_EQ(ok({"read", "2", "01"}), "0x00\n");
}

// map --json places each field where the register tables put it, with its
// value in what the chip holds; a chip that is not there is a usage error.
TEST_F(Krvctl, MapListsEveryFieldWhereTheRegisterTablesPutIt) {
    // The writes give the fields known contents before the map is read. 0x04 has bit 2 alone set,
    // so a field of register 2C that reads 1 has to start at that bit.
    ok({"write", "2", "21", "35"});
    ok({"write", "2", "2C", "04"});
    const json map = json::parse(ok({"--json", "map", "2"}));
    ASSERT_EQ(map["chip"], 2) << map.dump(2);
    // Finds a field by register address and field name together, because the map nests fields
    // inside their register's row. The first match is returned.
    const auto fieldOf = [&](const std::string& address, const std::string& name) -> json {
        for (const json& row : map["registers"])
            if (row["address"] == address)
                for (const json& field : row["fields"])
                    if (field["name"] == name) return field;
        // The lambda returns a value, so it cannot use ASSERT. It records the failure with the
        // name and address it looked for, and hands back an empty object.
        ADD_FAILURE() << "no field " << name << " at " << address;
        return json::object();
    };
    struct Case {
        std::string address;
        std::string name;
        uint8_t shift;
        uint8_t width;
        int value;
        std::string meaning;
    };
    // Takes the expected place of a field from the same tables the program uses. The index comes
    // from subtracting the start of SETTING_FIELDS from the pointer found, which needs the pointer
    // to lie inside that array and SETTING_CAPTIONS to be in the same order. The name must be one
    // that the table holds.
    const auto setting = [](std::string_view settingName) {
        const SettingField* field = findSettingByName(settingName);
        const auto index = static_cast<size_t>(field - SETTING_FIELDS.data());
        return std::pair{*field, settingDisplayName(SETTING_CAPTIONS[index])};
    };
    const auto [limit, limitName] = setting("current-limit-ch12");
    const auto [temperature3, temperature3Name] = setting("junction-temperature-sense-ch3");
    // A fresh board's chips report their power-on reset in their first fault read: this one.
    const FaultSource& por = FAULT_SOURCES[static_cast<size_t>(findFaultSourceByIndicator("porFaultBox"))];
    // The last case below expects this fault at address FB+2. If the table moved the fault to
    // another status byte, the test would stop here, at the cause, and not at a field that could
    // not be found.
    ASSERT_EQ(por.statusByte, &VardenRegisters::globalFault);
    // Shift and width come from the tables, while values and meanings follow from the two writes
    // and the fresh board. The limit's value 5 is also the index of its item text. For the
    // temperature field a 1 means disabled, so the bit is not an enable.
    const Case cases[] = {
        {"0x21", limitName, limit.shift, limit.width, 0x5, std::string(CURRENT_LIMIT_ITEMS[5])},
        {"0x2C", temperature3Name, temperature3.shift, temperature3.width, 1, "disabled"},
        {"FB+2", std::string(FAULT_CATALOGUE[static_cast<size_t>(por.catalogueIndex)].name), por.bit, 1, 1, "present"},
    };
    for (const Case& c : cases) {
        const json field = fieldOf(c.address, c.name);
        EXPECT_EQ(field["shift"], c.shift) << c.name;
        EXPECT_EQ(field["width"], c.width) << c.name;
        EXPECT_EQ(field["value"], c.value) << c.name;
        EXPECT_EQ(field["meaning"], c.meaning) << c.name;
    }

    // Both chips without a chip named; anything but a chip is refused before the board is asked.
    const json both = json::parse(ok({"--json", "map"}));
    // The type is asserted first because the lines below index the result as an array, with chip 2
    // at 0 and chip 5 at 1. With a chip named, the map is a single object instead.
    ASSERT_TRUE(both.is_array());
    EXPECT_EQ(both.size(), 2u);
    EXPECT_EQ(both[1]["chip"], 5);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"map", "3"}, {"map", "0x06"}, {"map", "2", "5"}, {"map", "all"}}) {
        // The one case with more than two words gives a second chip, and its message has to name
        // that surplus word. The others fail on the chip itself.
        expectOneLineError(sim(args), 2, args.size() > 2 ? "5" : "chip must be 2 or 5");
    }
}

TEST_F(Krvctl, TraceWritesEachCommandAndItsAnswerDecoded) {
    const fs::path trace = runner.file("trace.txt");
    ok({"--trace", trace.string(), "read", "5", "21"});
    ok({"--trace", trace.string(), "status", "2"});   // the file is emptied, then holds this run only
    const std::vector<std::string> traced = lines(readText(trace));
    // The header says what the file is, who wrote it, from which bridge and since when.
    ASSERT_GE(traced.size(), 4u) << readText(trace);
    EXPECT_EQ(traced[0], "# KRV610H38 bridge traffic");
    EXPECT_TRUE(std::regex_match(traced[1], std::regex(R"(# program: krvctl \d+\.\d+\.\d+)"))) << traced[1];
    EXPECT_EQ(traced[2], "# bridge: simulated board SIM00001");
    EXPECT_TRUE(std::regex_match(traced[3], std::regex(R"(# started: \d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z)")))
        << traced[3];
    // Each line after the UTC time that the log file and the sense CSVs stamp with.
    const std::regex command(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z  *\d+\.\d{3} ms  OUT 0x3F  3F EF BE FE CA 03 02 \+\d+ BE  HSS_CMD_READ_CONFIG chip 0x02)");
    // The answer's bytes depend on what the board holds, so only their form is matched, two hex
    // digits each. The command's leading bytes are fixed and matched exactly.
    const std::regex answer(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z  *\d+\.\d{3} ms  IN  0x3E ( [0-9A-F]{2})+  HSS_CONFIG_ID configuration of chip 0x02.*)");
    const auto sent = std::find_if(traced.begin(), traced.end(), [&](const std::string& l) { return std::regex_match(l, command); });
    // This has to be an ASSERT: the search for the answer starts at sent + 1, which would be past
    // the end of the vector if no command had been found. Starting there also means that an answer
    // traced before its command does not count.
    ASSERT_NE(sent, traced.end()) << readText(trace);
    EXPECT_TRUE(std::any_of(sent + 1, traced.end(), [&](const std::string& l) { return std::regex_match(l, answer); }))
        << readText(trace);
    // The first run read chip 5 into the same file, so a line about that chip here would mean that
    // the second run had appended to the old trace.
    for (const std::string& line : traced) EXPECT_EQ(line.find("chip 0x05"), std::string::npos) << line;

    expectOneLineError(sim({"--trace", runner.file("no-such-dir/trace.txt").string(), "status", "2"}), 1,
                       "Cannot write the trace to");
}

TEST_F(Krvctl, FaultsAreListedByNameAndWatchedUntilInterrupted) {
    // A fresh board reports its power-on reset once.
    EXPECT_EQ(ok({"faults", "2"}), "Power on Reset (POR): Indicative of whether a power on reset has occurred.\n");
    // Reading the faults is not neutral: the first read reports the reset and uses it up. That is
    // why the JSON read below can expect exactly one fault, the current limit.
    EXPECT_EQ(ok({"faults", "2"}), "no active faults\n");
    // The simulated load on channel 1 wants more than the 1 A limit.
    ok({"switch", "2", "1", "on"});
    const json faults = json::parse(ok({"--json", "faults", "2"}));
    EXPECT_EQ(faults["chip"], 2);
    ASSERT_EQ(faults["faults"].size(), 1u) << faults.dump();
    EXPECT_EQ(faults["faults"][0]["name"], "Current Limit Fault (CH1)");
    EXPECT_EQ(faults["faults"][0]["description"], "Set if a current limit has been hit on channel 1.");

    const fs::path output = runner.file("watch.txt");
    const pid_t watcher = runner.start({"--simulate", "faults", "both", "--watch"}, output);
    // Two lines are expected because each chip has something to say: chip 2 is still over its
    // limit, and chip 5 has its power-on reset pending since no earlier command read its faults.
    // The signal is sent after both have arrived, so neither can be lost to the interruption.
    ASSERT_TRUE(waitForLines(output, 2)) << readText(output);
    ::kill(watcher, SIGINT);
    // An interrupt is the normal end of a watch, so it exits with 0. An interrupted batch reports
    // the signal in its exit code instead.
    EXPECT_EQ(KrvctlRunner::wait(watcher), 0);
    const std::vector<std::string> watched = lines(readText(output));
    const std::regex edge(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z chip [25]: .+)");
    for (const std::string& line : watched) EXPECT_TRUE(std::regex_match(line, edge)) << line;
    // The watch words its lines differently from the one-off list: the same fault is "Current
    // Limit Fault (CH1)" there.
    EXPECT_NE(readText(output).find("chip 2: Current limit fault detected (ch1)"), std::string::npos);
    EXPECT_NE(readText(output).find("chip 5: Global POR Fault detected."), std::string::npos);
}

// A fault raised on the simulated board stays with it from run to run, as
// its registers do, until it is cleared; only that chip has it.
TEST_F(Krvctl, SimulatedFaultsAreRaisedByNameAndKeptUntilCleared) {
    // Every call is a real fault read and uses up a pending power-on reset. The same question
    // asked twice can therefore have two right answers, as the first two checks on chip 2 show,
    // and adding or removing a call changes what the later ones expect.
    const auto names = [&](const std::string& chip) {
        const json read = json::parse(ok({"--json", "faults", chip}));
        std::vector<std::string> found;
        for (const json& fault : read["faults"]) found.push_back(fault["name"]);
        return found;
    };
    using Names = std::vector<std::string>;
    ok({"simulate", "fault", "2", "SPI Watchdog Fault", "on"});
    EXPECT_EQ(names("2"), (Names{"Power on Reset (POR)", "SPI Watchdog Fault"}));
    EXPECT_EQ(names("2"), (Names{"SPI Watchdog Fault"}));
    EXPECT_EQ(names("5"), (Names{"Power on Reset (POR)"}));
    // The window's field name works too, inside a batch as on the command line.
    EXPECT_EQ(sim({"batch", "-"}, "simulate fault 5 uvFault on\n").exitCode, 0);
    // The power-on reset of chip 5 is missing because the check before the batch already read it.
    EXPECT_EQ(names("5"), (Names{"Supply Undervoltage Fault"}));
    ok({"simulate", "fault", "2", "SPI Watchdog Fault", "off"});
    EXPECT_EQ(names("2"), Names{});
    // clear takes the power-on reset too, which a fresh board has pending.
    ok({"reset"});
    // The reset has given both chips a pending power-on reset again. Clearing chip 5 and then
    // finding the reset on chip 2 shows that clear touches one chip.
    ok({"simulate", "clear", "5"});
    EXPECT_EQ(names("5"), Names{});
    EXPECT_EQ(names("2"), (Names{"Power on Reset (POR)"}));

    struct Refusal {
        std::vector<std::string> args;
        bool simulated;
        std::string message;
    };
    // The flag says whether the run gets --simulate. The first case is a correct command without
    // it, and must be refused for that reason alone.
    const Refusal refusals[] = {
        {{"simulate", "fault", "2", "SPI Watchdog Fault", "on"}, false, "simulated board only"},
        {{"simulate", "fault", "2", "No Such Fault", "on"}, true, "unknown fault \"No Such Fault\""},
        {{"simulate", "fault", "2", "SPI Watchdog Fault", "maybe"}, true, "on or off"},
        {{"simulate", "fault", "2", "SPI Watchdog Fault"}, true, "simulate fault CHIP NAME on|off"},
        {{"simulate", "clear", "5", "extra"}, true, "simulate clear CHIP"},
        {{"simulate", "heat", "2"}, true, "not \"heat\""},
        {{"simulate", "fault", "3", "SPI Watchdog Fault", "on"}, true, "chip must be 2 or 5"},
    };
    for (const Refusal& r : refusals)
        expectOneLineError(r.simulated ? sim(r.args) : runner.run(r.args), 2, r.message);
    // Nothing a refusal named reached the board.
    EXPECT_EQ(names("2"), Names{});
}

TEST_F(Krvctl, SenseWritesCsvRowsInTheSourcesUnit) {
    struct Case {
        std::string source;
        std::string channels;
        std::string header;
    };
    const Case cases[] = {
        {"current", "1,2", "time,seconds,CH1 (A),CH2 (A)"},
        {"temperature", "all", "time,seconds,CH1 (\u00B0C),CH2 (\u00B0C),CH3 (\u00B0C),CH4 (\u00B0C)"},
        {"voltage", "3", "time,seconds,CH3 (V)"},
    };
    // Channels 1 and 2 are switched on, and 3 and 4 stay off. The value checks rely on this:
    // column 2 is the first channel asked for, so it is the loaded channel 1 in the current case
    // and the idle channel 3 in the voltage case.
    ok({"switch", "2", "1-2", "on"});
    const std::regex number(R"(-?\d+(\.\d+)?)");
    for (const Case& c : cases) {
        const std::string csv = ok({"sense", "2", "--source", c.source, "--channels", c.channels, "--count", "4",
                                    "--interval", "20"});
        const std::vector<std::string> rows = lines(csv);
        // One header and the four rows that --count asked for.
        ASSERT_EQ(rows.size(), 5u) << csv;
        EXPECT_EQ(rows[0], c.header);
        // Starts below zero so that a first row at 0 seconds passes the strictly-greater check,
        // which then requires time to move on with every row.
        double lastSeconds = -1;
        for (std::size_t r = 1; r < rows.size(); ++r) {
            std::vector<std::string> columns;
            std::stringstream row(rows[r]);
            for (std::string column; std::getline(row, column, ',');) columns.push_back(column);
            // Each channel heading carries its unit in brackets, so the opening brackets count the
            // channels. "time,seconds,CH1 (A),CH2 (A)" has two, which makes 2 + 2 = 4 columns.
            ASSERT_EQ(columns.size(), static_cast<std::size_t>(2 + std::count(c.header.begin(), c.header.end(), '(')))
                << rows[r];
            const double seconds = std::stod(columns[1]);
            EXPECT_GT(seconds, lastSeconds);
            lastSeconds = seconds;
            for (std::size_t k = 2; k < columns.size(); ++k) EXPECT_TRUE(std::regex_match(columns[k], number)) << rows[r];
            if (c.source == "current") {
                EXPECT_GT(std::stod(columns[2]), 0.2) << "channel 1 is on and loaded";
            }
            if (c.source == "voltage") {
                EXPECT_EQ(columns[2], "0") << "channel 3 is off";
            }
        }
    }
    expectOneLineError(sim({"sense", "2", "--source", "pressure", "--channels", "1"}), 2, "source");
    expectOneLineError(sim({"sense", "both", "--source", "current", "--channels", "1"}), 2, "chip");
    expectOneLineError(sim({"sense", "2", "--source", "current"}), 2, "channels");
    // A count that is no whole number from 1 up is refused, never read as "until interrupted".
    for (const std::string count : {"-1", "0", "-5", "99999999999999999999999", "-99999999999999999999", "1.5",
                                    "", "3x"}) {
        // The two long strings of nines do not fit a 64-bit integer, so they check that overflow
        // is refused too and not wrapped or clamped to some count. The empty string, the fraction
        // and "3x" check that the whole word has to be a number.
        expectOneLineError(sim({"sense", "2", "--source", "current", "--channels", "1", "--count", count,
                                "--interval", "10"}),
                           2, "count");
    }
}

TEST_F(Krvctl, SenseMetadataLinesComeBeforeTheHeaderOnlyWhenAskedFor) {
    const std::vector<std::string> plain = lines(ok({"sense", "5", "--source", "voltage", "--channels", "3", "--count",
                                                     "2", "--interval", "10"}));
    ASSERT_EQ(plain.size(), 3u);
    EXPECT_EQ(plain[0], "time,seconds,CH3 (V)") << "scripts read the first line as the header";

    const auto before = std::chrono::system_clock::now();
    const std::vector<std::string> csv = lines(ok({"sense", "5", "--source", "voltage", "--channels", "3", "--count",
                                                   "2", "--interval", "10", "--metadata"}));
    // Five metadata lines, the header and two rows. The indexes below rest on this: the header is
    // at 5 and the first row at 6.
    ASSERT_EQ(csv.size(), 8u);
    EXPECT_TRUE(std::regex_match(csv[0], std::regex(R"(# program: krvctl \d+\.\d+\.\d+)"))) << csv[0];
    EXPECT_EQ(csv[1], "# bridge: " + BridgeSimulator::serialNumber());
    EXPECT_EQ(csv[2], "# chip: 0x05");
    EXPECT_EQ(csv[3], "# source: voltage");
    // The moment the seconds count from: no later than the first row's time, and taken during the run.
    const std::string started = csv[4].substr(std::string("# started: ").size());
    EXPECT_EQ(csv[4].rfind("# started: ", 0), 0u) << csv[4];
    // These are comparisons of text. They work as comparisons of time because the UTC stamps have
    // a fixed width and run from year down to millisecond.
    EXPECT_GE(started, iso8601Utc(before));
    EXPECT_LE(started, csv[6].substr(0, csv[6].find(',')));
    EXPECT_EQ(csv[5], "time,seconds,CH3 (V)");

    // JSON lines have no place for comment lines.
    expectOneLineError(sim({"--json", "sense", "5", "--source", "voltage", "--channels", "3", "--count", "1",
                            "--metadata"}),
                       2, "--metadata");
}

TEST_F(Krvctl, InterruptedSenseFlushesItsLastRowAndExitsCleanly) {
    for (const int signal : {SIGINT, SIGTERM}) {
        const fs::path csv = runner.file("interrupted-" + std::to_string(signal) + ".csv");
        const pid_t sensing = runner.start({"--simulate", "sense", "5", "--source", "voltage", "--channels", "1-4",
                                            "--interval", "20", "--output", csv.string()},
                                           runner.file("stdout.txt"));
        // The run has no --count, so it would go on by itself. Waiting for the header and two rows
        // makes sure that the signal meets a run that is already writing.
        ASSERT_TRUE(waitForLines(csv, 3));
        ::kill(sensing, signal);
        EXPECT_EQ(KrvctlRunner::wait(sensing), 0) << signal;
        const std::string text = readText(csv);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n') << "the last row is whole";
        // Six columns, time, seconds and four channels, have five commas between them. The header
        // has the same number, so it needs no exception.
        for (const std::string& row : lines(text)) EXPECT_EQ(std::count(row.begin(), row.end(), ','), 5) << row;
    }
}

TEST_F(Krvctl, SavedFilesLoadBackIntoBothChipsAndBadFilesChangeNothing) {
    ok({"set", "2", "current-limit-ch12", "2.0A"});
    ok({"set", "5", "watchdog-timeout", "800ms timeout"});
    ok({"led", "5", "1", "on"});
    const std::string file = runner.file("board.txt").string();
    ok({"save", file});
    const std::string saved = readText(file);
    // The saved format has a fixed number of lines and CRLF line ends. Other tests rely on the
    // same 77 to tell that a file was saved whole.
    EXPECT_EQ(lines(saved).size(), 77u);
    EXPECT_EQ(saved.rfind("KRV610H38CONFIGURATOR\r\n", 0), 0u);

    // The reset puts the board back first, so the values checked after the load can only have come
    // from the file.
    ok({"reset"});
    ok({"load", file});
    EXPECT_EQ(status("2")["settings"]["current-limit-ch12"], "2.0A");
    EXPECT_EQ(status("5")["settings"]["watchdog-timeout"], "800ms timeout");
    EXPECT_EQ(status("5")["leds"]["1"], true);

    // Refusals: each leaves both chips as they were.
    const fs::path wrong = runner.file("wrong.txt");
    std::ofstream(wrong) << "HELLO\n";
    const fs::path cut = runner.file("cut.txt");
    // The text is cut before the first line that holds nothing but 5, so the file starts correctly
    // and then ends too early. A loader that applied lines as it read them would have changed
    // something before it noticed.
    std::ofstream(cut, std::ios::binary) << saved.substr(0, saved.find("\r\n5\r\n"));
    const fs::path fifo = runner.file("pipe.txt");
    // Opening a pipe for reading normally waits for a writer, and none comes here. The load has to
    // look at the kind of file and refuse it, or the run would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The saved file holds 2.0A for this setting. Changing it to 0.5A makes a partly applied load
    // visible: the check after the refusals would find 2.0A.
    ok({"set", "2", "current-limit-ch12", "0.5A"});
    struct Refusal {
        std::string path;
        std::string message;
    };
    const Refusal refusals[] = {
        {wrong.string(), "File is in wrong format."},
        {cut.string(), "Parse Error!"},
        {fifo.string(), "Not a regular file"},
        {runner.file("absent.txt").string(), "No such file or directory"},
    };
    for (const Refusal& r : refusals) expectOneLineError(sim({"load", r.path}), 1, r.message);
    EXPECT_EQ(status("2")["settings"]["current-limit-ch12"], "0.5A");

    // The channel is on chip 5 and the value checked afterwards is on chip 2, so one enabled
    // channel has to stop the load for both chips.
    ok({"switch", "5", "4", "on"});
    expectOneLineError(sim({"load", file}), 1, "Cannot load configuration while channels are enabled.");
    EXPECT_EQ(status("2")["settings"]["current-limit-ch12"], "0.5A");
}

TEST_F(Krvctl, SaveOverASymbolicLinkWritesTheFileItPointsTo) {
    const fs::path real = runner.file("real.txt");
    std::ofstream(real) << "old";
    const fs::path link = runner.file("link.txt");
    fs::create_symlink(real, link);
    ok({"save", link.string()});
    // Renaming a finished temporary onto the link's own name would have replaced the link with a
    // regular file and left the target holding "old".
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_EQ(lines(readText(real)).size(), 77u);
}

TEST_F(Krvctl, ExitCodesAndOneLineMessages) {
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {{}, 2, "subcommand"},
        {{"frobnicate"}, 2, "frobnicate"},
        {{"--simulate", "status"}, 2, "CHIP"},
        // "++" ends a subcommand's words, so the list is missing rather than wrong.
        {{"--simulate", "led", "2", "++", "on"}, 2, "LEDS is required"},
        {{"reset"}, 2, "--simulate"},
        {{"--device", "/nonexistent/hidraw9", "status", "2"}, 1, "no bridge at /nonexistent/hidraw9"},
    };
    // These run without the helper because several cases are about --simulate being absent, and
    // the first has no arguments whatever. The missing device is the one case that exits with 1,
    // since its command line is correct.
    for (const Case& c : cases) expectOneLineError(runner.run(c.args), c.code, c.message);

    // On a terminal dfu asks first; unconfirmed, the bridge is left alone: the question, then the refusal.
    const KrvctlResult declined = runner.runInTerminal({"--simulate", "dfu"}, "n\n");
    EXPECT_EQ(declined.exitCode, 1);
    // The question goes to standard error as well, so a declined run has two lines there and the
    // one-line helper does not fit. The count is asserted before both lines are indexed.
    ASSERT_EQ(lines(declined.err).size(), 2u) << declined.err;
    EXPECT_NE(lines(declined.err)[0].find("firmware-update mode?"), std::string::npos) << declined.err;
    EXPECT_EQ(lines(declined.err)[1], "krvctl: dfu: not confirmed");
    const KrvctlResult confirmed = runner.runInTerminal({"--simulate", "dfu"}, "y\n");
    EXPECT_EQ(confirmed.exitCode, 0) << confirmed.err;
    EXPECT_NE(confirmed.out.find("Device Firmware Update (DFU) entry command sent."), std::string::npos);
    // Off a terminal nobody can answer, whatever the input holds: one line, no question.
    for (const std::string input : {"y\n", ""}) {
        const KrvctlResult piped = sim({"dfu"}, input);
        // Without a terminal this is a usage error with code 2, whereas a question answered with
        // no ends in 1. An input of "y" must not count as consent here.
        expectOneLineError(piped, 2, "use --yes");
        EXPECT_EQ(piped.out, "");
    }

    for (const std::vector<std::string>& help : std::vector<std::vector<std::string>>{
             {"--help"}, {"status", "--help"}, {"set", "--help"}}) {
        const KrvctlResult result = runner.run(help);
        EXPECT_EQ(result.exitCode, 0) << testing::PrintToString(help);
        EXPECT_NE(result.out.find("Example"), std::string::npos) << result.out;
    }
    EXPECT_NE(runner.run({"set", "--help"}).out.find("current-limit-ch12: 0.3A | 0.4A"), std::string::npos);

    const KrvctlResult dfu = sim({"dfu", "--yes"});
    EXPECT_EQ(dfu.exitCode, 0);
    EXPECT_NE(dfu.out.find("Device Firmware Update (DFU) entry command sent."), std::string::npos);

    // The version is the project's, as the build names it.
    const std::string cmake = readText(fs::path(KRV_SOURCE_DIR) / "CMakeLists.txt");
    std::smatch project;
    ASSERT_TRUE(std::regex_search(cmake, project, std::regex(R"(project\(\S+ VERSION ([0-9.]+))")));
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"--version"},
                                                                                     {"--simulate", "--version"}}) {
        const KrvctlResult version = runner.run(args);
        EXPECT_EQ(version.exitCode, 0) << version.err;
        EXPECT_EQ(version.out, "krvctl " + project[1].str() + "\n");
        EXPECT_EQ(version.err, "");
    }
}

// Every command that prints a result prints JSON under --json; one that only
// changes the board prints nothing, with or without it.
TEST_F(Krvctl, UnderJsonEveryCommandPrintsJsonOrNothing) {
    const std::string file = runner.file("board.txt").string();
    struct Case {
        std::vector<std::string> args;
        bool prints;
        std::string input = "";
    };
    // The order is part of the test. The save makes the file that the load reads, and the load
    // comes before any channel is on, as it would be refused after that. The sense run needs
    // channel 1 switched on, the batch reads back the mask and the 05 written earlier, and the
    // reset comes last because it wipes all of this.
    const Case cases[] = {
        {{"save", file}, false},
        {{"load", file}, false},
        {{"set", "2", "mask-spi-error", "on"}, false},
        {{"switch", "2", "1", "on"}, false},
        {{"led", "2", "1-3", "on"}, false},
        {{"write", "5", "21", "05"}, false},
        {{"status", "2"}, true},
        {{"get", "both", "mask-spi-error"}, true},
        {{"read", "5", "21"}, true},
        {{"map", "5"}, true},
        {{"faults", "2"}, true},
        {{"list"}, true},
        {{"sense", "2", "--source", "current", "--channels", "1,2", "--count", "2", "--interval", "10"}, true},
        {{"dfu", "--yes"}, true},
        {{"batch", "-"}, true, "switch 2 2 on\nget 2 mask-spi-error\nread 5 21\n"},
        {{"reset"}, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "--json");
        const KrvctlResult result = sim(args, c.input);
        ASSERT_EQ(result.exitCode, 0) << testing::PrintToString(c.args) << result.err;
        if (!c.prints) {
            EXPECT_EQ(result.out, "") << testing::PrintToString(c.args);
            continue;
        }
        // One JSON value after another (a stream or a batch prints several), and nothing else.
        std::istringstream stream(result.out);
        std::vector<json> values;
        try {
            // Skipping white space before the test for the end keeps the final newline from being
            // taken for the start of another value. With no output the loop does not run, and the
            // check for emptiness below reports it. Text that is not JSON throws and ends the
            // loop.
            while (!(stream >> std::ws).eof()) {
                json value;
                stream >> value;
                values.push_back(value);
            }
        } catch (const json::exception& e) {
            ADD_FAILURE() << testing::PrintToString(c.args) << ": " << e.what() << "\n" << result.out;
        }
        EXPECT_FALSE(values.empty()) << testing::PrintToString(c.args);
        if (c.args[0] == "dfu") {
            EXPECT_EQ(values.at(0)["dfu"], true);
            EXPECT_NE(values.at(0)["message"].get<std::string>().find("(DFU) entry command sent"), std::string::npos);
        }
        if (c.args[0] == "sense") {
            // Two samples give two values: the JSON form has no header record. The size is
            // asserted because the next lines index the second value.
            ASSERT_EQ(values.size(), 2u) << result.out;
            EXPECT_EQ(values[1]["unit"], "A");
            EXPECT_GT(values[1]["values"]["1"].get<double>(), 0.2) << "channel 1 is on and loaded";
            EXPECT_EQ(values[1]["values"].size(), 2u);
        }
        if (c.args[0] == "batch") {
            // The batch has three lines but prints two values, as the switch prints nothing. The
            // second is the number 5, from the 05 written to chip 5 above.
            ASSERT_EQ(values.size(), 2u) << result.out;
            EXPECT_EQ(values[0]["value"], "checked");
            EXPECT_EQ(values[1]["value"], 5);
        }
    }
}

TEST_F(Krvctl, BatchRunsOneSessionAndStopsAtTheFirstFailure) {
    const fs::path steps = runner.file("steps.txt");
    std::ofstream(steps) << "# bring-up\n"
                            "switch 2 1 on   # first channel\n"
                            "\n"
                            "set 2 mask-spi-error on\n"
                            "set 2 parallel-ch12 on\n"
                            "switch 2 2 on\n";
    const KrvctlResult result = sim({"batch", steps.string()});
    expectOneLineError(result, 1, "line 5: chip 2: Refused: Parallel Channels 1 and 2 cannot be changed");
    const json two = status("2");
    EXPECT_EQ(two["channels"]["1"], true);
    EXPECT_EQ(two["channels"]["2"], false) << "nothing after the failing line runs";
    EXPECT_EQ(two["settings"]["mask-spi-error"], "checked");

    const KrvctlResult fromStdin = sim({"batch", "-"}, "switch 2 all off\nget 2 mask-spi-error\nbogus 1\n");
    expectOneLineError(fromStdin, 2, "line 3");
    // What the earlier lines printed is still delivered when a later line fails.
    EXPECT_EQ(fromStdin.out, "checked\n");
    EXPECT_EQ(sim({"batch", "-"}, "status 2 \"unterminated\n").exitCode, 2);
}

// Batch lines are quoted as in a shell script. An unknown setting's error
// shows the word as the line spelt it.
TEST_F(Krvctl, BatchLinesAreQuotedAsInAPosixShell) {
    struct Case {
        std::string line;
        std::string expected;   // the word, or the refusal
    };
    // None of these words is the name of a setting, so get refuses each one and quotes it, which
    // shows how the line was split. Inside double quotes a backslash is dropped before a quote, a
    // backslash, a dollar sign or a backtick, and kept before the q. Dollar names are not
    // expanded, a # begins a comment only at the start of a word, and a carriage return at the end
    // of the line is dropped.
    const Case words[] = {
        {R"(get 2 'a "b" \c')", R"(a "b" \c)"},
        {R"(get 2 "a \"b\" \\ \$ \` \q 'c'")", R"(a "b" \ $ ` \q 'c')"},
        {R"(get 2 a\ b\'c\")", R"(a b'c")"},
        {R"(get 2 'it'\''s')", "it's"},
        {R"(get 2 a"b c"d)", "ab cd"},
        {R"(get 2 "$HOME" # a comment)", "$HOME"},
        {"get 2 x#y", "x#y"},
        {"get 2 \\#y", "#y"},
        {"get 2 ''", ""},
        {"get 2 'tab\there'\r", "tab\there"},
    };
    for (const Case& c : words)
        expectOneLineError(sim({"batch", "-"}, "status 2\n" + c.line + "\n"), 2,
                           "line 2: unknown setting \"" + c.expected + "\"");

    // Columns count from 1: "status 2 " takes nine, so the quote stands at column 10. In the third
    // case the second quote is escaped and closes nothing. In the last one the carriage return is
    // removed first, which leaves the backslash at the end of the line.
    const Case refusals[] = {
        {"status 2 'open", "line 2: the single quote at column 10 is not closed"},
        {"status 2 \"open", "line 2: the double quote at column 10 is not closed"},
        {R"(status 2 "a \")", "line 2: the double quote at column 10 is not closed"},
        {"status 2 \\", "line 2: a backslash ends the line"},
        {"status 2 \\\r", "line 2: a backslash ends the line"},
    };
    for (const Case& c : refusals) expectOneLineError(sim({"batch", "-"}, "status 2\n" + c.line + "\n"), 2, c.expected);

    // The help's example sets an inrush value that holds double quotes, in
    // both quotings; it runs as it stands.
    const std::string help = runner.run({"batch", "--help"}).out;
    const std::string begin = "Example, steps.txt:\n";
    const auto from = help.find(begin);
    const auto to = help.find("run as:\n");
    ASSERT_NE(from, std::string::npos) << help;
    ASSERT_NE(to, std::string::npos) << help;
    // The manual page shows the same lines, in roff's spelling.
    std::string manual = readText(fs::path(KRV_SOURCE_DIR) / "packaging" / "krvctl.1");
    // The spelling of the backslash has to be replaced last. Done first, the roff text \e- would
    // turn into \- and the next pass would make it a plain hyphen. Each search goes on one
    // character after the replacement, so the text just put in is not matched again.
    for (const auto& [roff, plain] : {std::pair{R"(\-)", "-"}, {R"(\(aq)", "'"}, {R"(\e)", "\\"}})
        for (std::size_t at = manual.find(roff); at != std::string::npos; at = manual.find(roff, at + 1))
            manual.replace(at, std::string_view(roff).size(), plain);
    std::ofstream steps(runner.file("steps.txt"));
    for (const std::string& line : lines(help.substr(from + begin.size(), to - from - begin.size()))) {
        // The help indents its example by two spaces, which are checked and then stripped. What
        // remains is written to the batch file and looked up in the manual between two newlines,
        // so that it has to match a whole line there.
        ASSERT_EQ(line.rfind("  ", 0), 0u) << line;
        steps << line.substr(2) << '\n';
        EXPECT_NE(manual.find("\n" + line.substr(2) + "\n"), std::string::npos) << line;
    }
    // Closing flushes the stream. The batch is another process and would otherwise find the file
    // empty or cut short.
    steps.close();
    ok({"batch", runner.file("steps.txt").string()});
    EXPECT_EQ(ok({"get", "both", "inrush-limit"}), "chip 2: Current limit 0.5x level during \"duration\"\n"
                                                   "chip 5: Current limit 0.5x level during \"duration\"\n");
}

// A line the batch cannot run is named with its line, and nothing after it runs.
TEST_F(Krvctl, BatchNamesTheCommandsItCannotRun) {
    struct Case {
        std::string line;
        std::string message;
    };
    const Case cases[] = {
        {"frobnicate 2", "line 2: unknown command \"frobnicate\""},
        {"Status 2", "line 2: unknown command \"Status\""},
        {"sense 2 --source current --channels 1 --count 1", "line 2: sense is not available inside a batch"},
        {"reset", "line 2: reset is not available inside a batch"},
        {"list", "line 2: list is not available inside a batch"},
        {"batch other.txt", "line 2: batch is not available inside a batch"},
        {"faults 2 --watch", "line 2: faults --watch is not available inside a batch"},
        {"--json status 2", "line 2: a line starts with a command, not \"--json\""},
        {"status --help", "line 2: --help is not available inside a batch"},
        {"dfu", "line 2: dfu in a batch needs --yes"},
    };
    for (const Case& c : cases) {
        // The line under test stands between two switches. Channel 2 staying off shows that the
        // batch stopped there, and the check on channel 1 after the loop shows that the line
        // before it had run, so the batch is not refused as a whole in advance.
        expectOneLineError(sim({"batch", "-"}, "switch 2 1 on\n" + c.line + "\nswitch 2 2 on\n"), 2, c.message);
        EXPECT_EQ(status("2")["channels"]["2"], false) << c.line;
    }
    EXPECT_EQ(status("2")["channels"]["1"], true);
}

// Reads a pipe opened with O_NONBLOCK until it has given `wanted` line ends,
// or until its writer closes it when wanted is 0; false after a minute.
bool readPipe(int pipe, std::size_t wanted) {
    // The data read is counted and thrown away, since the caller needs only the progress. The poll
    // waits at most 100 ms at a time, so the deadline is checked even when nothing arrives. A read
    // that fails because the pipe is empty for now falls through both branches and is tried again.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::size_t seen = 0;
    bool written = wanted == 0;   // before its writer opens it, a pipe reads as ended
    while (std::chrono::steady_clock::now() < end) {
        pollfd ready{pipe, POLLIN, 0};
        ::poll(&ready, 1, 100);
        char buffer[4096];
        const ssize_t got = ::read(pipe, buffer, sizeof buffer);
        if (got > 0) {
            written = true;
            seen += static_cast<std::size_t>(std::count(buffer, buffer + got, '\n'));
            if (wanted > 0 && seen >= wanted) return true;
        } else if (got == 0 && written) {
            // The writer has closed its end. That is what a caller with wanted 0 waits for, but it
            // is a failure for one that still expected lines. With wanted 0 an end is believed at
            // once, so that call belongs after one that has already seen data.
            return wanted == 0;
        }
    }
    return false;
}

// A batch stopped by a signal runs no further line, says where it stopped and
// exits as a shell reports that signal. Its trace goes to a pipe that the
// test stops reading, so the batch is held part-way whatever the machine's
// speed; once the signal is sent the pipe is read out and the line under way
// finishes.
TEST_F(Krvctl, AnInterruptedBatchSaysWhereItStoppedAndExitsWithTheSignal) {
    // The trace of this many reads is far more than a pipe can hold, 64 KiB by default on Linux,
    // so the batch blocks long before its last line.
    const int total = 20000;
    const fs::path steps = runner.file("long.txt");
    {
        std::ofstream file(steps);
        for (int i = 0; i < total; ++i) file << "read 2 21\n";
    }
    // A shell reports a death by signal as 128 plus its number: 128 + 2 = 130 for SIGINT and 128 +
    // 15 = 143 for SIGTERM.
    for (const auto& [signal, code] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
        const fs::path trace = runner.file("trace-" + std::to_string(signal));
        ASSERT_EQ(::mkfifo(trace.c_str(), 0600), 0);
        // The reading end is opened before the batch starts. O_NONBLOCK lets this open return
        // without a writer, where a plain one would wait for a process that has not been started
        // yet.
        const int pipe = ::open(trace.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(pipe, 0);
        const fs::path output = runner.file("out-" + std::to_string(signal));
        const pid_t batch =
            runner.start({"--simulate", "--trace", trace.string(), "batch", steps.string()}, output);
        // The trace begins with four header lines, so ten lines mean that traffic is already
        // flowing. A failure is only recorded here, so that the process is still signalled and
        // waited for below.
        EXPECT_TRUE(readPipe(pipe, 10));
        ::kill(batch, signal);
        // The batch may be blocked writing to the full pipe. Reading until it closes the pipe lets
        // it finish its line and exit; without this the wait below could last for ever.
        EXPECT_TRUE(readPipe(pipe, 0));
        ::close(pipe);
        EXPECT_EQ(KrvctlRunner::wait(batch), code) << signal;

        const std::string err = readText(runner.file(".err-started"));
        std::smatch stop;
        ASSERT_TRUE(std::regex_match(err, stop, std::regex(R"(krvctl: batch: interrupted at line (\d+); lines (\d+) to )" +
                                                           std::to_string(total) + " not run\n")))
            << err;
        EXPECT_EQ(stop[1], stop[2]);
        const int stopped = std::stoi(stop[1]);
        EXPECT_GT(stopped, 1);
        // Every line before it ran and printed its value; none after it did.
        EXPECT_EQ(lines(readText(output)).size(), static_cast<std::size_t>(stopped - 1)) << signal;
    }
}

// A simulated board whose state cannot be written back has not done what the
// run asked: the run fails in one line and prints none of its results.
TEST_F(Krvctl, ABoardStateThatCannotBeKeptFailsTheRunAndReportsNothingDone) {
    fs::create_directory(runner.file("krv610h38-configurator"));
    ::chmod(runner.file("krv610h38-configurator").c_str(), 0700);
    // A folder stands where the state file belongs, so no file can be written or renamed to that
    // name. Unlike taking away write permission, this also holds when the tests run as root.
    fs::create_directory(runner.file("krv610h38-configurator/simulated-board.state"));
    struct Case {
        std::vector<std::string> args;
        std::string input = "";
    };
    // The cases include commands that change nothing the user asked to change, such as status and
    // sense. They too have to fail and keep back their results, and the batch must not print the
    // value its second line got.
    const Case cases[] = {
        {{"switch", "2", "1", "on"}},
        {{"--json", "status", "2"}},
        {{"--json", "dfu", "--yes"}},
        {{"sense", "2", "--source", "current", "--channels", "1", "--count", "1", "--interval", "10"}},
        {{"batch", "-"}, "switch 2 2 on\nget 2 mask-spi-error\n"},
    };
    for (const Case& c : cases) {
        const KrvctlResult result = sim(c.args, c.input);
        expectOneLineError(result, 1, "simulated board");
        EXPECT_EQ(result.out, "") << testing::PrintToString(c.args);
    }
}

TEST_F(Krvctl, TheSimulatedBoardIsKeptBetweenRunsAndSurvivesConcurrentRuns) {
    ok({"switch", "2", "1", "on"});
    EXPECT_EQ(status("2")["channels"]["1"], true);
    ok({"reset"});
    EXPECT_EQ(status("2")["channels"]["1"], false);

    // Eight runs at once, each switching its own channel: the lock serialises
    // them, so the file is never torn and no run's change is lost.
    std::vector<pid_t> runs;
    // Each run writes to an output file of its own. All eight are started before the first wait,
    // so they compete for the board. Without the lock, a run could read the state before another
    // had saved it and then write the old channel back.
    for (const std::string chip : {"2", "5"}) {
        for (const std::string channel : {"1", "2", "3", "4"})
            runs.push_back(runner.start({"--simulate", "switch", chip, channel, "on"}, runner.file("out-" + chip + channel)));
    }
    for (const pid_t pid : runs) EXPECT_EQ(KrvctlRunner::wait(pid), 0);
    for (const std::string chip : {"2", "5"}) {
        for (const std::string channel : {"1", "2", "3", "4"}) EXPECT_EQ(status(chip)["channels"][channel], true);
    }

    // A damaged state file is said and replaced by a fresh board.
    fs::path state;
    for (const auto& entry : fs::recursive_directory_iterator(runner.directory())) {
        // The match is on the end of the name, so the lock file beside the state, which ends in
        // .lock, is not picked up.
        if (entry.path().filename().string().ends_with("simulated-board.state")) state = entry.path();
    }
    ASSERT_FALSE(state.empty());
    // The text starts like a state file, but its chip line is cut short after three numbers.
    std::ofstream(state, std::ios::trunc) << "krv610h38-simulated-board 1\nchip 0 registers 1 2 3\n";
    const KrvctlResult damaged = sim({"--json", "status", "2"});
    // Damage is a warning and not an error, so the run succeeds with text on both outputs. Channel
    // 1 was on before and reads false now, which shows the fresh board.
    EXPECT_EQ(damaged.exitCode, 0);
    EXPECT_NE(damaged.err.find("damaged"), std::string::npos);
    EXPECT_EQ(json::parse(damaged.out)["channels"]["1"], false);
}

// The example of the README, run as it stands with krvctl on the PATH.
TEST_F(Krvctl, TheReadmeExampleRuns) {
    // The markers include the code fence, so the text between them is the bare script. Changing
    // the markers or the fence in the README stops the test at the assertions below.
    const std::string readme = readText(fs::path(KRV_SOURCE_DIR) / "README.md");
    const std::string begin = "<!-- krvctl example begin -->\n```sh\n";
    const std::string end = "```\n<!-- krvctl example end -->";
    const auto from = readme.find(begin);
    const auto to = readme.find(end);
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    const std::string script = readme.substr(from + begin.size(), to - from - begin.size());
    const fs::path file = runner.file("example.sh");
    // With set -eu the script ends at its first failing command or unset variable, so an early
    // failure reaches the exit status and is not hidden by a later success.
    std::ofstream(file) << "set -eu\nexport PATH=\"" << fs::path(KrvctlRunner::program()).parent_path().string()
                        << ":$PATH\"\n"
                        << script;
    // The runtime folder is the runner's own directory, so the script works on the same board that
    // the status call at the end reads. Both outputs go to one file, which is shown if the script
    // fails.
    const std::string command = "cd '" + runner.directory().string() + "' && XDG_RUNTIME_DIR='" +
                                runner.directory().string() + "' bash example.sh > example.out 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_EQ(status, 0) << readText(runner.file("example.out"));

    const std::vector<std::string> csv = lines(readText(runner.file("load.csv")));
    // One header line and twenty rows.
    ASSERT_EQ(csv.size(), 21u);
    EXPECT_EQ(csv[0], "time,seconds,CH1 (A),CH2 (A)");
    const json faults = json::parse(readText(runner.file("faults.json")));
    EXPECT_EQ(faults["chip"], 2);
    EXPECT_EQ(lines(readText(runner.file("board.txt"))).size(), 77u);
    // The local variable status hides the fixture's method of the same name, hence the this->.
    EXPECT_EQ(status == 0 ? this->status("2")["settings"]["current-limit-ch12"] : json(), "1.0A");
}

}  // namespace
