// A recording of the sense stream: every sample appended, as a CSV that
// stays whole when the file goes away under it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "model/SenseData.h"
#include "model/SenseRecording.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// std::getline strips the line ends, so a comparison of these lines does not show whether the last
// row ended with one. A file that cannot be opened gives an empty list, which then fails the
// comparison in the test.
std::vector<std::string> linesOf(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

SenseCsvMetadata metadataAt(system_clock::time_point started) {
    SenseCsvMetadata metadata;
    metadata.program = "test 0.0.0";
    metadata.bridge = "SERIAL";
    metadata.chip = 0x02;
    metadata.source = &SENSE_SOURCES[0];
    metadata.started = started;
    return metadata;
}

// Gives each test a folder of its own: the path joins the run's random seed and the test's name,
// so two tests of one run do not meet in it. SetUp deletes the folder before making it, because an
// aborted earlier run may have left its files there.
class SenseRecordingTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::path(::testing::TempDir()) /
                 ("sense-recording-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override {
        // The overload with an error code does not throw on a file system error, so a failed
        // cleanup cannot fail a test that has already passed.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    fs::path folder;
};

TEST_F(SenseRecordingTest, WritesMetadataHeaderAndARowOfAllChannelsPerSample) {
    // Counted in milliseconds since the epoch, a fixed start makes every expected line a constant.
    // The second sample lies 1250 ms after it, so its row shows 20:15:04.250 in the time column
    // and 1.250 in the seconds column.
    const system_clock::time_point started(milliseconds(1'797'106'503'000));
    std::string error;
    const auto recording =
        SenseRecording::start(folder / "run.csv", "Sense recording", metadataAt(started), {}, error);
    ASSERT_NE(recording, nullptr) << error;
    recording->append({started + milliseconds(300), {0.99f, 1.01f, 0.0f, 2.5f}});
    recording->append({started + milliseconds(1250), {0.5f, 0.25f, 0.125f, 3.36f}});
    EXPECT_EQ(recording->rows(), 2u);
    // The file is read only after stop has returned. An empty result means that no problem ended
    // the recording.
    EXPECT_EQ(recording->stop(seconds(30)), std::nullopt);

    EXPECT_EQ(linesOf(folder / "run.csv"),
              (std::vector<std::string>{"# program: test 0.0.0", "# bridge: SERIAL", "# chip: 0x02",
                                        "# source: current", "# started: 2026-12-12T20:15:03.000Z",
                                        "time,seconds,CH1 (A),CH2 (A),CH3 (A),CH4 (A)",
                                        "2026-12-12T20:15:03.300Z,0.300,0.99,1.01,0,2.5",
                                        "2026-12-12T20:15:04.250Z,1.250,0.5,0.25,0.125,3.36"}));
}

TEST_F(SenseRecordingTest, ADeletedFolderEndsTheRecordingWithTheReason) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows refuses to delete a folder while a file in it is open";
#endif
    std::atomic<int> told{0};
    std::string toldText;
    std::string error;
    const auto started = system_clock::now();
    const auto recording = SenseRecording::start(
        folder / "run.csv", "Sense recording", metadataAt(started),
        [&](const std::string& problem) {
            toldText = problem;
            ++told;
        },
        error);
    ASSERT_NE(recording, nullptr) << error;
    recording->append({started, {1, 2, 3, 4}});
    fs::remove_all(folder);
    // The rows after the deletion are refused, not written into a file nobody can reach.
    for (int i = 0; i < 5; ++i) recording->append({started, {1, 2, 3, 4}});
    // The same problem reaches the caller twice: as the result of stop, and once through the
    // callback, although five rows follow the deletion.
    const std::optional<std::string> problem = recording->stop(seconds(30));
    ASSERT_TRUE(problem.has_value());
    EXPECT_NE(problem->find(FILE_REMOVED), std::string::npos) << *problem;
    EXPECT_EQ(told.load(), 1);
    // rfind with start position 0 can match only at the very beginning, so this asks whether the
    // text starts with the title given to start.
    EXPECT_EQ(toldText.rfind("Sense recording: ", 0), 0u) << toldText;
}

// The folder "missing" is never created, so the file cannot be opened in it. Start reports that at
// once with a null recording and a filled error text, and there is nothing to stop.
TEST_F(SenseRecordingTest, AFileThatCannotBeMadeIsRefusedWithTheReason) {
    std::string error;
    const auto recording = SenseRecording::start(folder / "missing" / "run.csv", "Sense recording",
                                                 metadataAt(system_clock::now()), {}, error);
    EXPECT_EQ(recording, nullptr);
    EXPECT_FALSE(error.empty());
}

}  // namespace
