// What the agent does with a request before and around krvctl's own
// handling: what a message must be to be carried out, answered or dropped,
// the file names it lets through, the folder they stay in, dfu only when
// allowed, and krvctl's exit code and one-line error in the response, which
// always encodes. In process, on a simulated bridge, so the sanitizer builds
// cover it.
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
#include "tools/agent/AgentRequests.h"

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
    krvctl::BoardSession session{std::make_shared<SimulatedHidBackend>(simulator), {simulator}, WriteOrigin::Agent};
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
    EXPECT_EQ(locked["error"], "krvctl: set: chip 2: Refused: Parallel Channels 1 and 2 cannot be changed while "
                               "a channel is on (on: channel 1). Switch the channels off first, as on the Device "
                               "Settings page.");
    const json unknown = ask("frobnicate 2");
    EXPECT_EQ(unknown["exit"], krvctl::EXIT_USAGE);
    EXPECT_EQ(unknown["error"], "krvctl: unknown command \"frobnicate\"");
    // Lines a batch refuses are refused here too.
    EXPECT_EQ(ask("batch steps.txt")["exit"], krvctl::EXIT_USAGE);
    EXPECT_EQ(ask("list")["exit"], krvctl::EXIT_USAGE);
    EXPECT_EQ(ask("status 2\nswitch 2 all on")["exit"], krvctl::EXIT_USAGE);
}

// Whatever bytes a request holds, its response is one line of valid UTF-8
// JSON with krvctl's exit code, bad bytes shown escaped.
TEST_F(AgentRequestTest, HostileRequestLinesAreAnsweredWithAnEncodableRefusal) {
    struct Case {
        std::string line;
        int exit;
        std::string shown;   // a part of the error
    };
    const Case cases[] = {
        {"switch 2 1 on\xFF\xFE\xFD", krvctl::EXIT_USAGE, "a request is UTF-8 text; this one is not"},
        {"switch 2 1 on\xFF\xFE\xFD", krvctl::EXIT_USAGE, "\\xff\\xfe\\xfd"},
        {"switch 2 \xC3", krvctl::EXIT_USAGE, "\\xc3"},
        {"get 2 \xED\xA0\x80", krvctl::EXIT_USAGE, "\\xed\\xa0\\x80"},   // a surrogate
        {std::string("switch 2 1 o\0n", 15), krvctl::EXIT_USAGE, "\\x00"},
        {"get 2 \x1B[31mred", krvctl::EXIT_USAGE, "\\x1b[31mred"},
        {"", krvctl::EXIT_USAGE, "an empty request"},
        {std::string(krvctl::MAX_REQUEST_LENGTH + 1, 'a'), krvctl::EXIT_USAGE, "too long"},
        {"set 2 current-limit-ch12 99999999999999999999A", krvctl::EXIT_USAGE, "current-limit-ch12"},
    };
    krvctl::RequestHandler handler(session, settings, "krv610h38/SIM-0001");
    for (const Case& c : cases) {
        const json response = *handler.answer({c.line, "replies/x", ""});
        EXPECT_EQ(response["exit"], c.exit) << response.dump();
        const std::string error = response["error"].get<std::string>();
        EXPECT_NE(error.find(c.shown), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_NO_THROW(json::parse(krvctl::responseText(response))) << error;
    }
    // Nothing of it reached the chip.
    EXPECT_EQ(ask("status 2")["result"]["channels"]["1"], false);
}

TEST_F(AgentRequestTest, MessagesAreQueuedAnsweredAtOnceOrDroppedAsTheyArrive) {
    using Kind = krvctl::Admission::Kind;
    struct Case {
        std::string what;
        std::string payload;
        std::string responseTopic;
        Kind kind;
        bool retained = false;
    };
    const std::string big(1 << 20, 'x');
    const Case cases[] = {
        {"a request", "status 2", "replies/a", Kind::Queue},
        {"no response topic wanted", "switch 2 1 on", "", Kind::Queue},
        {"not UTF-8", "switch 2 1 on\xFF\xFE\xFD", "replies/a", Kind::Answer},
        {"1 MiB", big, "replies/a", Kind::Answer},
        {"a NUL", std::string("status\0 2", 9), "replies/a", Kind::Answer},
        {"not UTF-8, nobody to tell", "\xFF", "", Kind::Drop},
        {"a wildcard response topic", "status 2", "replies/+/a", Kind::Drop},
        {"a multi-level wildcard", "status 2", "replies/#", Kind::Drop},
        {"a response topic not UTF-8", "status 2", "replies/\xFF", Kind::Drop},
        {"a response topic with NUL", "status 2", std::string("replies\0a", 9), Kind::Drop},
        {"a response topic too long", "status 2", std::string(70000, 'r'), Kind::Drop},
        {"a retained request, met again on every subscribe", "switch 2 1 on", "replies/a", Kind::Drop, true},
    };
    for (const Case& c : cases) {
        krvctl::MqttMessage message;
        message.payload = c.payload;
        message.responseTopic = c.responseTopic;
        message.retain = c.retained;
        message.correlation = std::string(65535, '\xAB');
        const krvctl::Admission admission = krvctl::admitRequest(message);
        EXPECT_EQ(admission.kind, c.kind) << c.what;
        if (admission.kind == Kind::Answer) {
            EXPECT_EQ(admission.answer["exit"], krvctl::EXIT_USAGE) << c.what;
            EXPECT_EQ(admission.request.correlation, message.correlation) << c.what;
            // The refusal quotes the start of the request, not the whole of it.
            EXPECT_LT(krvctl::responseText(admission.answer).size(), 400u) << c.what;
        }
    }
}

TEST_F(AgentRequestTest, ARequestDeliveredAgainIsCarriedOutOnceEvenWithLargeCorrelations) {
    krvctl::RequestHandler handler(session, settings, "krv610h38/SIM-0001");
    const std::string large(65535, 'c');
    ASSERT_TRUE(handler.answer({"switch 2 1 on", "replies/a", large}));
    EXPECT_FALSE(handler.answer({"switch 2 1 on", "replies/a", large}));
    // Another correlation, or the same one for another asker, is another request.
    EXPECT_TRUE(handler.answer({"switch 2 1 off", "replies/a", large.substr(1) + "d"}));
    EXPECT_TRUE(handler.answer({"switch 2 1 off", "replies/b", large}));
    // Without correlation data nothing tells a request from another: each is carried out.
    EXPECT_TRUE(handler.answer({"status 2", "replies/a", ""}));
    EXPECT_TRUE(handler.answer({"status 2", "replies/a", ""}));
}

// What a bridge remembers of a request is small whatever it carries, and
// tells requests apart to the last byte.
TEST_F(AgentRequestTest, RequestKeysStaySmallAndTellRequestsApart) {
    const std::string large(65535, 'c');
    const struct {
        krvctl::Request a, b;
        bool same;
    } cases[] = {
        {{"", "r/a", "id-1"}, {"", "r/a", "id-1"}, true},
        {{"", "r/a", "id-1"}, {"", "r/a", "id-2"}, false},
        {{"", "r/a", "id-1"}, {"", "r/b", "id-1"}, false},
        // Where the topic ends and the correlation begins counts.
        {{"", "r/a", "bc"}, {"", "r/ab", "c"}, false},
        {{"", "r/a", large}, {"", "r/a", large}, true},
        {{"", "r/a", large}, {"", "r/a", large.substr(1) + "d"}, false},
        {{"", std::string(300, 't'), "x"}, {"", std::string(300, 't'), "y"}, false},
    };
    for (const auto& c : cases) {
        const std::string a = krvctl::requestKey(c.a);
        EXPECT_EQ(a == krvctl::requestKey(c.b), c.same) << c.a.responseTopic.substr(0, 8) << " " << c.b.correlation.size();
        EXPECT_LE(a.size(), 200u);
    }
    EXPECT_EQ(krvctl::requestKey({"status 2", "r/a", ""}), "");
}

}  // namespace
