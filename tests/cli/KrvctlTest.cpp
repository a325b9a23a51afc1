// krvctl on the simulated board, run as its own process the way a lab script
// runs it: each command group as a table of cases, with its output, its exit
// code and what the board holds afterwards.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "KrvctlRunner.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using krvtest::KrvctlResult;
using krvtest::KrvctlRunner;
using krvtest::lines;
using krvtest::readText;

class Krvctl : public ::testing::Test {
protected:
    KrvctlRunner runner;

    KrvctlResult sim(std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.begin(), "--simulate");
        return runner.run(args, input);
    }
    // A command that must succeed; its standard output.
    std::string ok(const std::vector<std::string>& args) {
        const KrvctlResult result = sim(args);
        EXPECT_EQ(result.exitCode, 0) << "krvctl " << testing::PrintToString(args) << ": " << result.err;
        return result.out;
    }
    json status(const std::string& chip) { return json::parse(ok({"--json", "status", chip})); }

    // Waits (polling, generous timeout) until the file holds at least n lines.
    static bool waitForLines(const fs::path& path, std::size_t n) {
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
    EXPECT_EQ(lines(result.err).size(), 1u) << result.err;
    EXPECT_NE(result.err.find(containing), std::string::npos) << result.err;
    EXPECT_EQ(result.err.rfind("krvctl: ", 0), 0u) << result.err;
}

TEST_F(Krvctl, SettingsAreSetAndReadByNameWithThePagesRefusals) {
    struct Case {
        std::vector<std::string> set;
        std::string setting;
        std::string expected;
    };
    const Case cases[] = {
        {{"set", "2", "current-limit-ch12", "1.2A"}, "current-limit-ch12", "1.2A"},
        {{"set", "5", "current-limit-duration-ch34", "65ms"}, "current-limit-duration-ch34", "65ms"},
        {{"set", "2", "current-sense-range", "> 800mA"}, "current-sense-range", "> 800mA"},
        {{"set", "2", "thermal-shutdown-retry", "auto-retry"}, "thermal-shutdown-retry", "Auto-Retry"},
        {{"set", "2", "reverse-current-blocking", "off"}, "reverse-current-blocking", "unchecked"},
        {{"set", "both", "wire-break-on-ch3", "on"}, "wire-break-on-ch3", "checked"},
        {{"set", "2", "inrush-limit", "3"}, "inrush-limit", "Current limit fixed 2.6A during \"duration\""},
    };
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
    EXPECT_EQ(two["settings"].size(), 64u);

    struct Refusal {
        std::vector<std::string> args;
        int code;
        std::string message;
    };
    const Refusal refusals[] = {
        {{"set", "2", "no-such-setting", "1"}, 2, "unknown setting"},
        {{"set", "2", "current-limit-ch12", "9A"}, 2, "takes one of: 0.3A, 0.4A"},
        {{"set", "3", "current-limit-ch12", "1.2A"}, 2, "chip must be 2 or 5"},
        {{"get", "2"}, 2, "SETTING"},
    };
    for (const Refusal& r : refusals) expectOneLineError(sim(r.args), r.code, r.message);

    // Locked while a channel is on, with the reason; unlocked settings still go.
    ok({"switch", "5", "2", "on"});
    expectOneLineError(sim({"set", "5", "parallel-ch12", "on"}), 1, "locked while a channel is on");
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
        for (std::size_t i = 0; i < step.expected.size(); ++i)
            EXPECT_EQ(state[std::to_string(i + 1)], step.expected[i]) << testing::PrintToString(step.args) << " " << i;
    }
    // Chip 2's switches did not touch chip 5 and the other way round.
    EXPECT_EQ(status("5")["channels"]["1"], false);

    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"switch", "2", "5", "on"}, {"switch", "2", "0", "on"}, {"switch", "2", "3-1", "on"},
             {"switch", "2", "1", "maybe"}, {"led", "2", "9", "on"}, {"switch", "2", "", "on"}}) {
        expectOneLineError(sim(args), 2, "switch" == args[0] ? "switch" : "led");
    }
}

TEST_F(Krvctl, RegistersAreReadAndWrittenWithTheConsolesGrammar) {
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out;
    };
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
    };
    for (const Case& c : cases) {
        const KrvctlResult result = sim(c.args);
        EXPECT_EQ(result.exitCode, c.code) << testing::PrintToString(c.args) << result.err;
        if (c.code == 0) {
            EXPECT_EQ(result.out, c.out) << testing::PrintToString(c.args);
        }
    }
    const json read = json::parse(ok({"--json", "read", "2", "21"}));
    EXPECT_EQ(read["value"], 0x35);
    EXPECT_EQ(read["chip"], 2);
    EXPECT_NE(sim({"read", "2", "1F2"}).err.find("INVALID FORMAT"), std::string::npos);
}

TEST_F(Krvctl, TraceWritesEachCommandAndItsAnswerDecoded) {
    const fs::path trace = runner.file("trace.txt");
    ok({"--trace", trace.string(), "read", "5", "21"});
    ok({"--trace", trace.string(), "status", "2"});   // the file is emptied, then holds this run only
    const std::vector<std::string> traced = lines(readText(trace));
    const std::regex command(R"( *\d+\.\d{3} ms  OUT 0x3F  3F EF BE FE CA 03 02 \+\d+ BE  HSS_CMD_READ_CONFIG chip 0x02)");
    const std::regex answer(R"( *\d+\.\d{3} ms  IN  0x3E ( [0-9A-F]{2})+  HSS_CONFIG_ID configuration of chip 0x02.*)");
    const auto sent = std::find_if(traced.begin(), traced.end(), [&](const std::string& l) { return std::regex_match(l, command); });
    ASSERT_NE(sent, traced.end()) << readText(trace);
    EXPECT_TRUE(std::any_of(sent + 1, traced.end(), [&](const std::string& l) { return std::regex_match(l, answer); }))
        << readText(trace);
    for (const std::string& line : traced) EXPECT_EQ(line.find("chip 0x05"), std::string::npos) << line;

    expectOneLineError(sim({"--trace", runner.file("no-such-dir/trace.txt").string(), "status", "2"}), 1,
                       "Cannot write the trace to");
}

TEST_F(Krvctl, FaultsAreListedByNameAndWatchedUntilInterrupted) {
    // A fresh board reports its power-on reset once.
    EXPECT_EQ(ok({"faults", "2"}), "Power on Reset (POR): Indicative of whether a power on reset has occurred.\n");
    EXPECT_EQ(ok({"faults", "2"}), "no active faults\n");
    // The simulated load on channel 1 wants more than the 0.3 A limit.
    ok({"switch", "2", "1", "on"});
    const json faults = json::parse(ok({"--json", "faults", "2"}));
    EXPECT_EQ(faults["chip"], 2);
    ASSERT_EQ(faults["faults"].size(), 1u) << faults.dump();
    EXPECT_EQ(faults["faults"][0]["name"], "Current Limit Fault (CH1)");
    EXPECT_EQ(faults["faults"][0]["description"], "Set if a current limit has been hit on channel 1.");

    const fs::path output = runner.file("watch.txt");
    const pid_t watcher = runner.start({"--simulate", "faults", "both", "--watch"}, output);
    ASSERT_TRUE(waitForLines(output, 2)) << readText(output);
    ::kill(watcher, SIGINT);
    EXPECT_EQ(KrvctlRunner::wait(watcher), 0);
    const std::vector<std::string> watched = lines(readText(output));
    const std::regex edge(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z chip [25]: .+)");
    for (const std::string& line : watched) EXPECT_TRUE(std::regex_match(line, edge)) << line;
    EXPECT_NE(readText(output).find("chip 2: Current limit fault detected (ch1)"), std::string::npos);
    EXPECT_NE(readText(output).find("chip 5: Global POR Fault detected."), std::string::npos);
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
    ok({"switch", "2", "1-2", "on"});
    const std::regex number(R"(-?\d+(\.\d+)?)");
    for (const Case& c : cases) {
        const std::string csv = ok({"sense", "2", "--source", c.source, "--channels", c.channels, "--count", "4",
                                    "--interval", "20"});
        const std::vector<std::string> rows = lines(csv);
        ASSERT_EQ(rows.size(), 5u) << csv;
        EXPECT_EQ(rows[0], c.header);
        double lastSeconds = -1;
        for (std::size_t r = 1; r < rows.size(); ++r) {
            std::vector<std::string> columns;
            std::stringstream row(rows[r]);
            for (std::string column; std::getline(row, column, ',');) columns.push_back(column);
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
}

TEST_F(Krvctl, InterruptedSenseFlushesItsLastRowAndExitsCleanly) {
    for (const int signal : {SIGINT, SIGTERM}) {
        const fs::path csv = runner.file("interrupted-" + std::to_string(signal) + ".csv");
        const pid_t sensing = runner.start({"--simulate", "sense", "5", "--source", "voltage", "--channels", "1-4",
                                            "--interval", "20", "--output", csv.string()},
                                           runner.file("stdout.txt"));
        ASSERT_TRUE(waitForLines(csv, 3));
        ::kill(sensing, signal);
        EXPECT_EQ(KrvctlRunner::wait(sensing), 0) << signal;
        const std::string text = readText(csv);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n') << "the last row is whole";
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
    EXPECT_EQ(lines(saved).size(), 77u);
    EXPECT_EQ(saved.rfind("KRV610H38CONFIGURATOR\r\n", 0), 0u);

    ok({"reset"});
    ok({"load", file});
    EXPECT_EQ(status("2")["settings"]["current-limit-ch12"], "2.0A");
    EXPECT_EQ(status("5")["settings"]["watchdog-timeout"], "800ms timeout");
    EXPECT_EQ(status("5")["leds"]["1"], true);

    // Refusals: each leaves both chips as they were.
    const fs::path wrong = runner.file("wrong.txt");
    std::ofstream(wrong) << "HELLO\n";
    const fs::path cut = runner.file("cut.txt");
    std::ofstream(cut, std::ios::binary) << saved.substr(0, saved.find("\r\n5\r\n"));
    const fs::path fifo = runner.file("pipe.txt");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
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
    for (const Case& c : cases) expectOneLineError(runner.run(c.args), c.code, c.message);

    // Unconfirmed, the bridge is left alone: the question, then the refusal.
    const KrvctlResult declined = sim({"dfu"}, "n\n");
    EXPECT_EQ(declined.exitCode, 1);
    ASSERT_EQ(lines(declined.err).size(), 2u) << declined.err;
    EXPECT_EQ(lines(declined.err)[1], "krvctl: dfu: not confirmed");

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
    expectOneLineError(result, 1, "line 5: chip 2: parallel-ch12 is locked");
    const json two = status("2");
    EXPECT_EQ(two["channels"]["1"], true);
    EXPECT_EQ(two["channels"]["2"], false) << "nothing after the failing line runs";
    EXPECT_EQ(two["settings"]["mask-spi-error"], "checked");

    const KrvctlResult fromStdin = sim({"batch", "-"}, "switch 2 all off\nget 2 mask-spi-error\nbogus 1\n");
    expectOneLineError(fromStdin, 2, "line 3");
    EXPECT_EQ(fromStdin.out, "checked\n");
    EXPECT_EQ(sim({"batch", "-"}, "status 2 \"unterminated\n").exitCode, 2);
}

TEST_F(Krvctl, TheSimulatedBoardIsKeptBetweenRunsAndSurvivesConcurrentRuns) {
    ok({"switch", "2", "1", "on"});
    EXPECT_EQ(status("2")["channels"]["1"], true);
    ok({"reset"});
    EXPECT_EQ(status("2")["channels"]["1"], false);

    // Eight runs at once, each switching its own channel: the lock serialises
    // them, so the file is never torn and no run's change is lost.
    std::vector<pid_t> runs;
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
    for (const auto& entry : fs::directory_iterator(runner.directory())) {
        if (entry.path().filename().string().ends_with("simulated-board.state")) state = entry.path();
    }
    ASSERT_FALSE(state.empty());
    std::ofstream(state, std::ios::trunc) << "krv610h38-simulated-board 1\nchip 0 registers 1 2 3\n";
    const KrvctlResult damaged = sim({"--json", "status", "2"});
    EXPECT_EQ(damaged.exitCode, 0);
    EXPECT_NE(damaged.err.find("damaged"), std::string::npos);
    EXPECT_EQ(json::parse(damaged.out)["channels"]["1"], false);
}

// The example of the README, run as it stands with krvctl on the PATH.
TEST_F(Krvctl, TheReadmeExampleRuns) {
    const std::string readme = readText(fs::path(KRV_SOURCE_DIR) / "README.md");
    const std::string begin = "<!-- krvctl example begin -->\n```sh\n";
    const std::string end = "```\n<!-- krvctl example end -->";
    const auto from = readme.find(begin);
    const auto to = readme.find(end);
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    const std::string script = readme.substr(from + begin.size(), to - from - begin.size());
    const fs::path file = runner.file("example.sh");
    std::ofstream(file) << "set -eu\nexport PATH=\"" << fs::path(KrvctlRunner::program()).parent_path().string()
                        << ":$PATH\"\n"
                        << script;
    const std::string command = "cd '" + runner.directory().string() + "' && XDG_RUNTIME_DIR='" +
                                runner.directory().string() + "' bash example.sh > example.out 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_EQ(status, 0) << readText(runner.file("example.out"));

    const std::vector<std::string> csv = lines(readText(runner.file("load.csv")));
    ASSERT_EQ(csv.size(), 21u);
    EXPECT_EQ(csv[0], "time,seconds,CH1 (A),CH2 (A)");
    const json faults = json::parse(readText(runner.file("faults.json")));
    EXPECT_EQ(faults["chip"], 2);
    EXPECT_EQ(lines(readText(runner.file("board.txt"))).size(), 77u);
    EXPECT_EQ(status == 0 ? this->status("2")["settings"]["current-limit-ch12"] : json(), "1.0A");
}

}  // namespace
