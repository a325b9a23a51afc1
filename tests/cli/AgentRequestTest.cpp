// What the agent does with a request line before and around krvctl's own
// handling: the file names it lets through, the folder they stay in, dfu only
// when allowed, and krvctl's exit code and one-line error in the response.
// In process, on a simulated bridge, so the sanitizer builds cover it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "board/BoardSession.h"
#include "link/sim/SimulatedHidBackend.h"
#include "sim/BridgeSimulator.h"
#include "tools/CommandError.h"
#include "tools/agent/BridgeAgent.h"

namespace {

namespace fs = std::filesystem;
using krvctl::json;

class AgentRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("krv-agent-request-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "files");
        settings.files = folder / "files";
        ASSERT_FALSE(session.open());
    }
    void TearDown() override { fs::remove_all(folder); }

    json ask(const std::string& line) { return krvctl::runRequestLine(session, line, settings); }

    fs::path folder;
    krvctl::AgentSettings settings;
    std::shared_ptr<BridgeSimulator> simulator = std::make_shared<BridgeSimulator>();
    krvctl::BoardSession session{std::make_shared<SimulatedHidBackend>(simulator), simulator};
};

TEST_F(AgentRequestTest, FileNamesArePlainNamesInsideTheFolder) {
    struct Case {
        std::string name;
        bool accepted;
    };
    const Case cases[] = {
        {"board.txt", true},       {"b\xC3\xA4nk 1.txt", true}, {std::string(255, 'a'), true},
        {"", false},               {".", false},                {"..", false},
        {".hidden", false},        {"a/b", false},              {"a\\b", false},
        {"/etc/passwd", false},    {"../x", false},             {"tab\there", false},
        {"bad\xC3", false},        {"\xFF.txt", false},         {std::string(256, 'a'), false},
    };
    for (const Case& c : cases) {
        if (c.accepted) {
            EXPECT_EQ(krvctl::requestFilePath(settings.files, c.name), settings.files / c.name) << c.name;
        } else {
            EXPECT_THROW(krvctl::requestFilePath(settings.files, c.name), krvctl::CommandError) << c.name;
        }
    }
    // A link in the folder is refused whether it leads out or not.
    std::ofstream(folder / "outside.txt") << "secret\n";
    fs::create_symlink(folder / "outside.txt", settings.files / "link.txt");
    EXPECT_THROW(krvctl::requestFilePath(settings.files, "link.txt"), krvctl::CommandError);
}

TEST_F(AgentRequestTest, SaveAndLoadStayInTheFolderAndNameTheFileAsAsked) {
    EXPECT_EQ(ask("save board.txt"), (json{{"exit", 0}, {"result", nullptr}, {"error", ""}}));
    EXPECT_TRUE(fs::is_regular_file(settings.files / "board.txt"));
    EXPECT_EQ(ask("load board.txt")["exit"], 0);

    const json missing = ask("load absent.txt");
    EXPECT_EQ(missing["exit"], krvctl::EXIT_BOARD);
    EXPECT_EQ(missing["failure"], "file");
    // The agent's folder is not shown, only the name the request gave.
    EXPECT_EQ(missing["error"].get<std::string>().find(settings.files.string()), std::string::npos);
    EXPECT_NE(missing["error"].get<std::string>().find("krvctl: load: absent.txt: "), std::string::npos);

    const json refused = ask("save ../escape.txt");
    EXPECT_EQ(refused["exit"], krvctl::EXIT_USAGE);
    EXPECT_FALSE(fs::exists(folder / "escape.txt"));
}

TEST_F(AgentRequestTest, DfuOnlyWhenTheOwnerAllowsIt) {
    const json refused = ask("dfu --yes");
    EXPECT_EQ(refused["exit"], krvctl::EXIT_USAGE);
    EXPECT_NE(refused["error"].get<std::string>().find("--allow-dfu"), std::string::npos);
    EXPECT_TRUE(session.isOpen());
    settings.allowDfu = true;
    const json done = ask("dfu --yes");
    EXPECT_EQ(done["exit"], 0);
    EXPECT_EQ(done["result"]["dfu"], true);
}

TEST_F(AgentRequestTest, ResponsesCarryKrvctlsResultAndError) {
    EXPECT_EQ(ask("switch 2 1 on")["exit"], 0);
    EXPECT_EQ(ask("status 2")["result"]["channels"]["1"], true);
    const json locked = ask("set 2 parallel-ch12 checked");
    EXPECT_EQ(locked["exit"], krvctl::EXIT_BOARD);
    EXPECT_EQ(locked["failure"], "refused");
    EXPECT_EQ(locked["error"], "krvctl: set: chip 2: parallel-ch12 is locked while a channel is on; switch all "
                               "channels of the chip off first");
    const json unknown = ask("frobnicate 2");
    EXPECT_EQ(unknown["exit"], krvctl::EXIT_USAGE);
    EXPECT_EQ(unknown["error"], "krvctl: unknown command \"frobnicate\"");
    // Lines a batch refuses are refused here too.
    EXPECT_EQ(ask("batch steps.txt")["exit"], krvctl::EXIT_USAGE);
    EXPECT_EQ(ask("list")["exit"], krvctl::EXIT_USAGE);
    EXPECT_EQ(ask("status 2\nswitch 2 all on")["exit"], krvctl::EXIT_USAGE);
}

}  // namespace
