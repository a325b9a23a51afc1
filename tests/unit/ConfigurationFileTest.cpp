/*
 * Checks the text form of two register images, one at address 2 and one at address 5, and the
 * reading and writing of that text on disk. The in-memory tests build images with image or
 * patterned, turn them into text with writeConfigurationText or write the lines by hand, and
 * compare what parseConfigurationText returns with the expected images. FILE_PAIRS states the
 * expected address, name and field of each register line, so the layout and round-trip tests draw
 * on the same table. The disk tests run in a fixture that gives each test its own temporary
 * directory, where they check contents, error texts and leftover files after a save or read.
 */
#include "config/ConfigurationFile.h"

#include <gtest/gtest.h>

#include "platform/OutputFile.h"
#include "platform/Utf8Path.h"
#include "tests/OrdinaryUser.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <future>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Field = uint8_t VardenRegisters::*;

// One register line of the file: the decimal number before the comma, the name in the comment line
// above it, and the member that holds the value. The member pointer lets the tests loop over
// registers instead of naming each one. The name is a view, so it must refer to text that outlives
// the table, as the literals below do.
struct FilePair {
    int address;
    std::string_view name;
    Field field;
};

// The register pairs of a section, in file order, as the file format lays them out.
const std::vector<FilePair> FILE_PAIRS = {
    {29, "KRV610H38_SW_STATE", &VardenRegisters::enable},
    {30, "KRV610H38_LED1_4_CTL", &VardenRegisters::led1},
    {31, "KRV610H38_LED_5_8_CTL", &VardenRegisters::led2},
    {32, "KRV610H38_FS_SW_STATE", &VardenRegisters::wdFaultChannels},
    {33, "KRV610H38_DEV_CONFIG1", &VardenRegisters::config1},
    {34, "KRV610H38_DEV_CONFIG2", &VardenRegisters::config2},
    {35, "KRV610H38_DEV_CONFIG3", &VardenRegisters::config3},
    {36, "KRV610H38_DEV_CONFIG4", &VardenRegisters::config4},
    {37, "KRV610H38_DEV_CONFIG5", &VardenRegisters::config5},
    {38, "KRV610H38_DEV_CONFIG6", &VardenRegisters::config6},
    {39, "KRV610H38_FAULT_MASK", &VardenRegisters::faultMask},
    {40, "KRV610H38_EN_WB_OFF", &VardenRegisters::wbOffMask},
    {41, "KRV610H38_EN_WB_ON", &VardenRegisters::wbOnMask},
    {42, "KRV610H38_EN_SHRT_VS", &VardenRegisters::shrtVsMask},
    {43, "KRV610H38_ADC_ISNS_DIS", &VardenRegisters::isnsDis},
    {44, "KRV610H38_ADC_TSNS_DIS", &VardenRegisters::tsnsDis},
    {45, "KRV610H38_ADC_VSNS_DIS", &VardenRegisters::vsnsDis},
    {46, "KRV610H38_ADC_CONFIG1", &VardenRegisters::adcConf},
};

// Members that have no line in the file. A load must hand them back as they were in the images
// passed in, which the random round-trip test checks by filling them with noise beforehand.
const std::vector<Field> FAULT_FIELDS = {
    &VardenRegisters::faultType,       &VardenRegisters::channelFault,      &VardenRegisters::globalFault,
    &VardenRegisters::shortFault,      &VardenRegisters::wireOffStateFault, &VardenRegisters::wireOnStateFault,
    &VardenRegisters::ilimFault,       &VardenRegisters::thermalFault,      &VardenRegisters::overTempWarning,
    &VardenRegisters::revCurrentFault,
};

// Sets the address and leaves the other members at their defaults. The layout test expects those
// defaults to be written as 0, and the load tests use such an image as a blank starting point.
VardenRegisters image(uint8_t address) {
    VardenRegisters regs;
    regs.address = address;
    return regs;
}

// Distinct register values per image, so a value landing in the wrong field shows.
VardenRegisters patterned(uint8_t address, uint8_t base) {
    VardenRegisters regs = image(address);
    uint8_t value = base;
    // Values count up in file order and wrap as uint8_t. With base 240 the sixteenth register gets
    // 255, the seventeenth 0 and the last one 1.
    for (const FilePair& pair : FILE_PAIRS) regs.*pair.field = value++;
    return regs;
}

// Splits at the given ending and drops it. Text without any ending comes back as one marked line,
// and empty text gives no lines at all.
std::vector<std::string> linesOf(const std::string& text, const std::string& ending) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find(ending, start)) != std::string::npos; start = end + ending.size()) {
        lines.push_back(text.substr(start, end - start));
    }
    // A last line without its ending is kept but marked, so "a\r\nb" gives "a" and
    // "b<unterminated>". Comparisons with the plain line then fail, which makes a missing final
    // line ending visible to the layout tests.
    if (start < text.size()) lines.push_back(text.substr(start) + "<unterminated>");
    return lines;
}

// Ends the last line with CR LF too, so a list of three lines gives a file with three complete
// lines.
std::string crlfFile(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, because an empty string matches at each
// position and the loop would not end.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The count is one magic line plus two sections of 38 lines: a device comment, the address, and a
// comment and value line for each of 18 registers. The first section therefore takes indexes 1 to
// 38 and the second 39 to 76.
TEST(ConfigurationFileSave, ZeroImagesGiveTheSeventySevenLineLayout) {
    const std::string text = writeConfigurationText(image(2), image(5));
    EXPECT_EQ(text.find("\xEF\xBB\xBF"), std::string::npos);
    // Once the CR LF pairs are taken out, a CR or LF that remains was not part of a pair.
    EXPECT_EQ(replaceAll(text, "\r\n", "").find_first_of("\r\n"), std::string::npos) << "bare CR or LF";

    const std::vector<std::string> lines = linesOf(text, "\r\n");
    ASSERT_EQ(lines.size(), 77u);
    EXPECT_EQ(lines[0], "KRV610H38CONFIGURATOR");
    EXPECT_EQ(lines[1], "/* Device Address #1 (0x02) */");
    EXPECT_EQ(lines[2], "2");
    EXPECT_EQ(lines[3], "/* KRV610H38_SW_STATE */");
    EXPECT_EQ(lines[4], "29,0");
    EXPECT_EQ(lines[38], "46,0");
    EXPECT_EQ(lines[39], "/* Device Address #2 (0x05) */");
    EXPECT_EQ(lines[40], "5");
    EXPECT_EQ(lines[76], "46,0");
}

TEST(ConfigurationFileSave, EachRegisterHasItsCommentAndDecimalValueLine) {
    const VardenRegisters first = patterned(2, 1);
    const VardenRegisters second = patterned(5, 240);  // wraps past 255
    const std::vector<std::string> lines = linesOf(writeConfigurationText(first, second), "\r\n");
    ASSERT_EQ(lines.size(), 77u);
    // 3 and 41 are the indexes of the first register comment in each section, behind the device
    // comment and address lines. Register i has its comment at start + 2 * i and its value one
    // line later, so the last value of the second section is at 41 + 34 + 1 = 76.
    for (const auto& [sectionStart, regs] : {std::pair{3u, first}, std::pair{41u, second}}) {
        for (std::size_t i = 0; i < FILE_PAIRS.size(); ++i) {
            const FilePair& pair = FILE_PAIRS[i];
            EXPECT_EQ(lines[sectionStart + 2 * i], "/* " + std::string(pair.name) + " */");
            EXPECT_EQ(lines[sectionStart + 2 * i + 1],
                      std::to_string(pair.address) + "," + std::to_string(regs.*pair.field));
        }
    }
}

TEST(ConfigurationFileLoad, RandomImagesSurviveSaveAndLoad) {
    // The fixed seed gives the same engine output on each run, so a failing round number can be
    // reproduced.
    std::mt19937 rng(20240611);
    // The distribution works on int because the standard does not allow uint8_t as its type; the
    // results are narrowed when they are stored.
    std::uniform_int_distribution<int> byte(0, 255);
    // Fills the registers that the file carries and leaves the address and fault bytes alone. The
    // fault bytes get their values separately below.
    auto randomRegisters = [&](VardenRegisters& regs) {
        for (const FilePair& pair : FILE_PAIRS) regs.*pair.field = static_cast<uint8_t>(byte(rng));
    };
    for (int round = 0; round < 300; ++round) {
        VardenRegisters saved1 = image(2), saved2 = image(5), before1 = image(2), before2 = image(5);
        randomRegisters(saved1);
        randomRegisters(saved2);
        randomRegisters(before1);
        randomRegisters(before2);
        // Only the images loaded into get fault values. The saved images keep their defaults
        // there, so a load that took fault bytes from anywhere but the images passed in would show
        // up in the comparison.
        for (Field fault : FAULT_FIELDS) {
            before1.*fault = static_cast<uint8_t>(byte(rng));
            before2.*fault = static_cast<uint8_t>(byte(rng));
        }

        const LoadResult loaded =
            parseConfigurationText(writeConfigurationText(saved1, saved2), before1, before2);
        ASSERT_EQ(loaded.outcome, LoadOutcome::Loaded) << "round " << round << ": " << loaded.detail;

        // Every register comes from the file; the fault bytes are not in it and stay.
        VardenRegisters expected1 = before1, expected2 = before2;
        for (const FilePair& pair : FILE_PAIRS) {
            expected1.*pair.field = saved1.*pair.field;
            expected2.*pair.field = saved2.*pair.field;
        }
        ASSERT_EQ(loaded.first, expected1) << "round " << round;
        ASSERT_EQ(loaded.second, expected2) << "round " << round;
    }
}

// The same content must load alike in each form. The variant without a final line end cuts off the
// last two characters, so the closing "46,117" must still be read as a complete line; if it were
// dropped, adcConf would stay at the 0 of the blank image.
TEST(ConfigurationFileLoad, LineEndingsAndByteOrderMarkDoNotMatter) {
    const VardenRegisters first = patterned(2, 10);
    const VardenRegisters second = patterned(5, 100);
    const std::string crlf = writeConfigurationText(first, second);
    const std::vector<std::pair<std::string, std::string>> variants = {
        {"CR LF", crlf},
        {"LF", replaceAll(crlf, "\r\n", "\n")},
        {"CR", replaceAll(crlf, "\r\n", "\r")},
        {"BOM", "\xEF\xBB\xBF" + crlf},
        {"no final line end", crlf.substr(0, crlf.size() - 2)},
    };
    for (const auto& [name, text] : variants) {
        const LoadResult loaded = parseConfigurationText(text, image(2), image(5));
        ASSERT_EQ(loaded.outcome, LoadOutcome::Loaded) << name << ": " << loaded.detail;
        EXPECT_EQ(loaded.first, first) << name;
        EXPECT_EQ(loaded.second, second) << name;
    }
}

// A line placed in the first section and the effect it must have there. The value has no meaning
// when field is null.
struct LineRuleCase {
    std::string line;
    Field field;  // nullptr: the line changes nothing
    uint8_t value;
};

TEST(ConfigurationFileLoad, ValueLinesFollowTheLineRule) {
    // Blanks around the numbers, a plus sign and leading zeros are accepted, and numbers are read
    // as decimal, so "0012" is 12. Address and value each keep their low byte: 300 becomes 300 -
    // 256 = 44, -1 becomes 255, and address 285 becomes 29. The lines with a null field are
    // skipped without an error: addresses outside 29 to 46, lines with comment marks, and lines
    // that do not have exactly one comma.
    const std::vector<LineRuleCase> cases = {
        {"35,7", &VardenRegisters::config3, 7},
        {"35, 7", &VardenRegisters::config3, 7},
        {" +35\t,  7 ", &VardenRegisters::config3, 7},
        {"35,300", &VardenRegisters::config3, 44},
        {"33,-1", &VardenRegisters::config1, 255},
        {"285,1", &VardenRegisters::enable, 1},
        {"-227,9", &VardenRegisters::enable, 9},  // low byte of -227 is 29
        {"0044,0012", &VardenRegisters::tsnsDis, 12},
        {"45,2147483647", &VardenRegisters::vsnsDis, 255},
        {"45,-2147483648", &VardenRegisters::vsnsDis, 0},
        {"28,5", nullptr, 0},
        {"47,5", nullptr, 0},
        {"29,5 /* on */", nullptr, 0},
        {"/*29,5", nullptr, 0},
        {"29,5,1", nullptr, 0},
        {",,", nullptr, 0},
        {"29", nullptr, 0},
        {"", nullptr, 0},
        {"hello", nullptr, 0},
    };
    // The start values run from 100 to 117 and differ from the values in the table, so both a
    // write that fails to happen and one that should not happen change the comparison.
    const VardenRegisters start = patterned(2, 100);
    for (const LineRuleCase& c : cases) {
        const std::string file = crlfFile({"KRV610H38CONFIGURATOR", "header", "2", c.line, "5"});
        const LoadResult loaded = parseConfigurationText(file, start, image(5));
        ASSERT_EQ(loaded.outcome, LoadOutcome::Loaded) << "\"" << c.line << "\": " << loaded.detail;
        VardenRegisters expected = start;
        if (c.field) expected.*c.field = c.value;
        EXPECT_EQ(loaded.first, expected) << "\"" << c.line << "\"";
        EXPECT_EQ(loaded.second, image(5)) << "\"" << c.line << "\"";
    }
}

TEST(ConfigurationFileLoad, SectionsFeedTheirOwnImageAndLaterLinesWin) {
    const std::string file = crlfFile({
        "KRV610H38CONFIGURATOR", "", "2",
        "5",  // line 4 belongs to the first section even when it reads "5"
        "33,1", "33,2", "46,3",
        "5",
        "/* out of order */", "46,4", "29,0", "34,7", "34,8", "5",
    });
    // Neither section has a line for address 30, so the two different led1 values must survive,
    // each in its own image.
    VardenRegisters first = image(2), second = image(5);
    first.led1 = 0x0A;
    second.led1 = 0x0B;
    // The low bits are set here and the parse still succeeds. The refusal for enabled channels
    // comes from prepareConfigurationLoad, not from parseConfigurationText.
    second.enable = 0x0F;
    const LoadResult loaded = parseConfigurationText(file, first, second);
    ASSERT_EQ(loaded.outcome, LoadOutcome::Loaded) << loaded.detail;

    VardenRegisters expected1 = first, expected2 = second;
    expected1.config1 = 2;
    expected1.adcConf = 3;
    expected2.adcConf = 4;
    expected2.enable = 0;
    expected2.config2 = 8;
    EXPECT_EQ(loaded.first, expected1);
    EXPECT_EQ(loaded.second, expected2);
}

TEST(ConfigurationFileLoad, BadFilesAreRefusedAndLeaveBothImagesAsTheyWere) {
    const std::string MAGIC = "KRV610H38CONFIGURATOR";
    const std::vector<std::tuple<std::string, std::string, LoadOutcome>> cases = {
        {"empty file", "", LoadOutcome::WrongFormat},
        {"byte-order mark only", "\xEF\xBB\xBF", LoadOutcome::WrongFormat},
        {"magic word in lower case", crlfFile({"krv610h38configurator", "", "2", "33,1", "5"}),
         LoadOutcome::WrongFormat},
        {"magic word with a blank", crlfFile({MAGIC + " ", "", "2", "33,1", "5"}), LoadOutcome::WrongFormat},
        {"only the magic word", crlfFile({MAGIC}), LoadOutcome::ParseError},
        {"line 3 missing", crlfFile({MAGIC, ""}), LoadOutcome::ParseError},
        {"line 3 is 02", crlfFile({MAGIC, "", "02", "33,1", "5"}), LoadOutcome::ParseError},
        {"line 3 is '2 '", crlfFile({MAGIC, "", "2 ", "33,1", "5"}), LoadOutcome::ParseError},
        {"ends after line 3", crlfFile({MAGIC, "", "2"}), LoadOutcome::ParseError},
        {"ends before the 5 line", crlfFile({MAGIC, "", "2", "33,1"}), LoadOutcome::ParseError},
        {"only 5 on line 4", crlfFile({MAGIC, "", "2", "5", "33,1"}), LoadOutcome::ParseError},
        {"5 with a blank is no section end", crlfFile({MAGIC, "", "2", "33,1", "5 ", "34,1"}),
         LoadOutcome::ParseError},
        {"letters in the value", crlfFile({MAGIC, "", "2", "33,1", "34,abc", "5"}), LoadOutcome::ParseError},
        {"letters in the address", crlfFile({MAGIC, "", "2", "33,1", "x34,1", "5"}), LoadOutcome::ParseError},
        {"hex value", crlfFile({MAGIC, "", "2", "33,0x10", "5"}), LoadOutcome::ParseError},
        {"empty value", crlfFile({MAGIC, "", "2", "33,", "5"}), LoadOutcome::ParseError},
        {"blank between sign and digits", crlfFile({MAGIC, "", "2", "33,- 1", "5"}), LoadOutcome::ParseError},
        {"value above 32 bits", crlfFile({MAGIC, "", "2", "33,2147483648", "5"}), LoadOutcome::ParseError},
        {"value below 32 bits", crlfFile({MAGIC, "", "2", "33,-2147483649", "5"}), LoadOutcome::ParseError},
        {"huge address", crlfFile({MAGIC, "", "2", "99999999999999999999,1", "5"}), LoadOutcome::ParseError},
        {"bad line in the second section", crlfFile({MAGIC, "", "2", "33,1", "5", "34,2", "35,seven"}),
         LoadOutcome::ParseError},
    };
    // The images hold values that the files would change: config1 starts at 54, while many of the
    // files contain a valid "33,1" ahead of the bad line. The comparison therefore fails if lines
    // read before the error are kept.
    const VardenRegisters first = patterned(2, 50);
    const VardenRegisters second = patterned(5, 150);
    for (const auto& [name, text, outcome] : cases) {
        const LoadResult loaded = parseConfigurationText(text, first, second);
        EXPECT_EQ(loaded.outcome, outcome) << name;
        EXPECT_EQ(loaded.first, first) << name;
        EXPECT_EQ(loaded.second, second) << name;
        // A detail text is demanded only for ParseError; the test sets no rule for the detail of
        // WrongFormat.
        if (outcome == LoadOutcome::ParseError) {
            EXPECT_FALSE(loaded.detail.empty()) << name;
        }
    }
}

TEST(ConfigurationFileLoad, ArbitraryBytesNeverCrashAndOnlyALoadChangesImages) {
    std::mt19937 rng(7);
    // The characters are those that valid lines are made of, plus a few strays, so random text
    // often comes close to register lines and section ends. The "5" occurs twice, which makes it
    // more frequent.
    const std::string alphabet = "0123456789,-+ /*5\r\n\tKRV2x";
    const std::string prefix = crlfFile({"KRV610H38CONFIGURATOR", "", "2"});
    const VardenRegisters first = patterned(2, 1), second = patterned(5, 2);
    for (int round = 0; round < 500; ++round) {
        std::string text = prefix;
        const int length = std::uniform_int_distribution<int>(0, 200)(rng);
        for (int i = 0; i < length; ++i) {
            text += alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(rng)];
        }
        const LoadResult loaded = parseConfigurationText(text, first, second);
        if (loaded.outcome != LoadOutcome::Loaded) {
            EXPECT_EQ(loaded.first, first) << round;
            EXPECT_EQ(loaded.second, second) << round;
        }
        // The address must stay the same whatever the outcome, including a successful load, since
        // the register lines cannot set it.
        EXPECT_EQ(loaded.first.address, 2) << round;
        EXPECT_EQ(loaded.second.address, 5) << round;
    }
}

// Only bits 0 to 3 of enable count as channels, and one set bit in either image is enough. 0xF0 in
// both images is therefore not a reason to refuse.
TEST(ConfigurationFileLoad, ChannelsOnInEitherImageBlockTheLoad) {
    const std::vector<std::tuple<uint8_t, uint8_t, bool>> cases = {
        {0x00, 0x00, false}, {0xF0, 0xF0, false}, {0x01, 0x00, true}, {0x00, 0x08, true}, {0x04, 0x02, true},
    };
    for (const auto& [enable1, enable2, refused] : cases) {
        VardenRegisters first = image(2), second = image(5);
        first.enable = enable1;
        second.enable = enable2;
        EXPECT_EQ(channelsEnabled(first, second), refused) << int(enable1) << "/" << int(enable2);
    }
}

TEST(ConfigurationFileLoad, PrepareChecksTheSameImagesItParses) {
    // The text itself holds enable 0 for both images, so the refusal below can only come from the
    // images passed in, not from the file's values.
    const std::string text = writeConfigurationText(image(2), image(5));
    VardenRegisters first = image(2), second = image(5);
    second.enable = 0x08;  // a channel came on: this is what the parse would start from
    const LoadResult refused = prepareConfigurationLoad(text, first, second);
    EXPECT_EQ(refused.outcome, LoadOutcome::ChannelsEnabled);
    EXPECT_EQ(refused.first, first);
    EXPECT_EQ(refused.second, second);

    second.enable = 0xF0;  // bits 4-7 are no channels
    EXPECT_EQ(prepareConfigurationLoad(text, first, second).outcome, LoadOutcome::Loaded);
    EXPECT_EQ(prepareConfigurationLoad("nonsense", first, second).outcome, LoadOutcome::WrongFormat);
}

// Gives each test an empty directory and removes it afterwards, together with helpers that read
// and write files without going through the code under test.
class ConfigurationFileOnDisk : public ::testing::Test {
protected:
    // The test name makes a leftover directory easy to attribute, and the random number keeps runs
    // at the same time from sharing one.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        directory = fs::temp_directory_path() /
                    (std::string("krv-config-") + info->name() + "-" + std::to_string(std::random_device{}()));
        fs::create_directories(directory);
    }
    // Some tests take write permission away from the directory, and entries cannot be removed from
    // it until the owner has that back. The error_code overloads keep a failed cleanup from
    // throwing.
    void TearDown() override {
        std::error_code ec;
        fs::permissions(directory, fs::perms::owner_all, ec);
        fs::remove_all(directory, ec);
    }

    // Binary mode keeps CR LF as it is on Windows, so the comparison is byte for byte. A file that
    // cannot be opened reads as an empty string.
    static std::string contentsOf(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void writeFile(const fs::path& path, const std::string& text) {
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before the next step looks at it.
        std::ofstream(path, std::ios::binary) << text;
    }
    // Lists the top level of the directory only. The names are sorted because directory iteration
    // has no defined order.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path directory;
};

TEST_F(ConfigurationFileOnDisk, SaveReplacesTheTargetAndLeavesNoTemporaryFile) {
    const fs::path target = directory / "board.txt";
    writeFile(target, "old contents");
    const std::string text = writeConfigurationText(patterned(2, 3), patterned(5, 4));

    // No value means the save succeeded; otherwise the optional holds the error text.
    EXPECT_EQ(saveConfigurationFile(target.string(), text), std::nullopt);
    EXPECT_EQ(contentsOf(target), text);
    EXPECT_EQ(entries(), std::vector<std::string>{"board.txt"});

    const ReadResult read = readConfigurationFile(target.string());
    ASSERT_TRUE(read.contents.has_value()) << read.error;
    EXPECT_EQ(*read.contents, text);
}

TEST_F(ConfigurationFileOnDisk, FailedSaveReportsWhyAndKeepsTheOldTarget) {
    // The target is a directory: refused without a temporary left beside it,
    // and the target stays as it was.
    const fs::path occupied = directory / "occupied.txt";
    fs::create_directory(occupied);
    writeFile(occupied / "inside", "x");
    const auto error = saveConfigurationFile(occupied.string(), "new");
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->empty());
    EXPECT_EQ(entries(), std::vector<std::string>{"occupied.txt"});
    EXPECT_EQ(contentsOf(occupied / "inside"), "x");

    // The parent directory does not exist, so the save must report that and not create it.
    const auto missingDirectory = saveConfigurationFile((directory / "no-such-dir" / "a.txt").string(), "new");
    ASSERT_TRUE(missingDirectory.has_value());
    EXPECT_EQ(*missingDirectory, "No such file or directory");
}

TEST_F(ConfigurationFileOnDisk, SaveIntoAnUnwritableDirectoryFailsWithoutTouchingTheTarget) {
    const fs::path target = directory / "board.txt";
    writeFile(target, "old contents");
    // The owner may list and search the directory but not create files in it, and group and others
    // get no access at all. The in-place test further down differs in opening the directory to
    // everyone for reading and searching.
    fs::permissions(directory, fs::perms::owner_read | fs::perms::owner_exec);
    std::optional<std::string> error;
    // Root is not held back by permission bits, so the save has to run as an ordinary user for the
    // refusal to occur. The result is stored outside the lambda and checked once the permissions
    // are restored.
    krvtest::asOrdinaryUser([&] { error = saveConfigurationFile(target.string(), "new contents"); });
    fs::permissions(directory, fs::perms::owner_all);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(*error, "Permission denied");
    EXPECT_EQ(contentsOf(target), "old contents");
    EXPECT_EQ(entries(), std::vector<std::string>{"board.txt"});
}

TEST_F(ConfigurationFileOnDisk, SaveThroughASymbolicLinkWritesTheFileItPointsTo) {
    const fs::path real = directory / "real" / "board.txt";
    fs::create_directories(real.parent_path());
    writeFile(real, "old contents");
    const fs::path relativeLink = directory / "link.txt";
    // The link text is relative and has to be resolved against the folder of the link, not the
    // working directory of the process.
    fs::create_symlink(fs::path("real") / "board.txt", relativeLink);
    const fs::path chained = directory / "chained.txt";
    // A second link to the first makes the save follow two steps before it reaches the real file.
    fs::create_symlink(relativeLink, chained);

    ASSERT_EQ(saveConfigurationFile(chained.string(), "first"), std::nullopt);
    // symlink_status looks at the link itself instead of its target. A save that renamed a new
    // file over the link would turn it into a regular file and fail here.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(chained)));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(relativeLink)));
    EXPECT_EQ(contentsOf(real), "first");
    // No temporary file is left beside the link or the real file.
    EXPECT_EQ(entries(), (std::vector<std::string>{"chained.txt", "link.txt", "real"}));

    // A dangling link: the save creates the file it names.
    const fs::path dangling = directory / "dangling.txt";
    fs::create_symlink(fs::path("real") / "new.txt", dangling);
    ASSERT_EQ(saveConfigurationFile(dangling.string(), "second"), std::nullopt);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dangling)));
    EXPECT_EQ(contentsOf(directory / "real" / "new.txt"), "second");

    const fs::path loop = directory / "loop.txt";
    // The link names itself, so following it never reaches a file. The save must give up with an
    // error instead of following it forever.
    fs::create_symlink(loop, loop);
    EXPECT_TRUE(saveConfigurationFile(loop.string(), "x").has_value());
}

TEST_F(ConfigurationFileOnDisk, SaveInAnUnwritableDirectoryWritesAWritableFileInPlace) {
    const fs::path target = directory / "board.txt";
    // The new contents have 12 characters, so an overwrite without truncation would leave 288 old
    // ones behind.
    writeFile(target, std::string(300, 'o'));  // longer than the new contents: the rest must go
    // The file has to be writable for the ordinary user even when another account created it,
    // because the directory allows no new file to be put in its place.
    fs::permissions(target, fs::perms::all);
    // Readable and searchable for everyone, writable for no one but root.
    fs::permissions(directory, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    std::optional<std::string> error;
    krvtest::asOrdinaryUser([&] { error = saveConfigurationFile(target.string(), "new contents"); });
    fs::permissions(directory, fs::perms::owner_all);
    EXPECT_EQ(error, std::nullopt);
    EXPECT_EQ(contentsOf(target), "new contents");
    EXPECT_EQ(entries(), std::vector<std::string>{"board.txt"});
}

#if !defined(_WIN32)
// In a world-writable sticky folder (/tmp, a shared drop folder) a link of
// another user's may have been put there to make the save overwrite a file
// of the user's own elsewhere; a link of the user's own is followed as before.
TEST_F(ConfigurationFileOnDisk, SaveThroughALinkInASharedFolderFollowsOnlyTheUsersOwn) {
    if (::geteuid() != 0) GTEST_SKIP() << "a link of another user's needs root to make";
    const fs::path shared = directory / "shared";
    fs::create_directory(shared);
    // The leading 1 is the sticky bit, and 777 lets everyone create entries. chmod is called
    // directly because the umask does not reduce its mode, as it may for a newly created
    // directory.
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const fs::path victim = directory / "victim.txt";
    const fs::path link = shared / "board.txt";

    // One link owner with the expected result of the save and the expected contents of the linked
    // file afterwards.
    struct Case {
        const char* name;
        uid_t linkOwner;
        std::optional<std::string> error;
        std::string victimAfter;
    };
    const Case cases[] = {
        {"planted by another user", 65534, std::string(PLANTED_LINK_REFUSED), "the victim's own"},
        {"the user's own link", ::geteuid(), std::nullopt, "new contents"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both the file and the link are made anew for each case, so the second case does not
        // depend on what the first one left. Removing the link does not touch its target.
        writeFile(victim, "the victim's own");
        fs::remove(link);
        fs::create_symlink(victim, link);
        // lchown changes the owner of the link itself; chown would follow it and change the owner
        // of the victim file.
        ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);

        EXPECT_EQ(saveConfigurationFile(link.string(), "new contents"), c.error);
        EXPECT_EQ(contentsOf(victim), c.victimAfter);
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link))) << "the link stays a link";
        EXPECT_EQ(entries(), (std::vector<std::string>{"shared", "victim.txt"})) << "no temporary beside the victim";
        std::vector<std::string> inShared;
        for (const auto& entry : fs::directory_iterator(shared)) inShared.push_back(entry.path().filename().string());
        EXPECT_EQ(inShared, std::vector<std::string>{"board.txt"}) << "no temporary beside the link";
    }
}

TEST_F(ConfigurationFileOnDisk, NonRegularFilesAreRefusedWithoutBlocking) {
    const fs::path fifo = directory / "pipe.txt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for reading normally waits for a writer, and none exists here. The read runs
    // in its own thread so that the test can notice a block after ten seconds instead of hanging
    // with it.
    auto reading = std::async(std::launch::async, [&] { return readConfigurationFile(fifo.string()); });
    const bool returned = reading.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!returned) {
        // Unblock the stuck read so the test can end, then fail.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
    }
    // The result is collected before the first fatal assertion. The future of std::async waits for
    // its task on destruction as well, so a stuck read has to be released before the test can
    // leave.
    const ReadResult result = reading.get();
    ASSERT_TRUE(returned) << "reading a FIFO blocked";
    EXPECT_FALSE(result.contents.has_value());
    EXPECT_EQ(result.error, "Not a regular file");

    // A character device opens without waiting and would read as empty, so this shows that the
    // file type decides and not a failed or blocked read.
    const ReadResult device = readConfigurationFile("/dev/null");
    EXPECT_FALSE(device.contents.has_value());
    EXPECT_EQ(device.error, "Not a regular file");
}
#endif

// Names come to the file layer as UTF-8 on Windows and as the name's own bytes
// on Linux; either way a name beyond ASCII must reach the system unchanged,
// and a save that fails must not leave a temporary file under a mangled name.
TEST_F(ConfigurationFileOnDisk, NamesBeyondAsciiRoundTripAndAFailedSaveLeavesNothing) {
    // The folder name itself goes beyond ASCII, so the directory part of the path is tested along
    // with the file name.
    const std::string folder = utf8FromPath(directory) + "/Pr\u00fcfung \u03a9";
    ASSERT_TRUE(fs::create_directory(pathFromUtf8(folder)));
    const std::string text = writeConfigurationText(patterned(2, 3), patterned(5, 4));
    for (const std::string name : {"\u00e4.cfg", "\u0416.cfg", "\u03a9\u00e4\u0416.txt"}) {
        const std::string path = folder + "/" + name;
        ASSERT_EQ(saveConfigurationFile(path, text), std::nullopt) << name;
        EXPECT_TRUE(fs::is_regular_file(pathFromUtf8(path))) << name;
        const ReadResult read = readConfigurationFile(path);
        ASSERT_TRUE(read.contents.has_value()) << name << ": " << read.error;
        EXPECT_EQ(*read.contents, text) << name;
    }

    const std::string occupied = folder + "/\u0416\u00e4-occupied.cfg";
    // A directory under the target name makes the save fail. The listing below must then show just
    // the three saved files and this directory.
    ASSERT_TRUE(fs::create_directory(pathFromUtf8(occupied)));
    EXPECT_TRUE(saveConfigurationFile(occupied, text).has_value());
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(pathFromUtf8(folder))) names.push_back(utf8FromPath(entry.path().filename()));
    std::sort(names.begin(), names.end());
    // The order is that of the UTF-8 bytes: C3 A4 comes before CE A9, which comes before D0 96.
    // The two names that begin with D0 96 are decided by the next byte, where the dot (2E) sorts
    // before C3.
    EXPECT_EQ(names, (std::vector<std::string>{"\u00e4.cfg", "\u03a9\u00e4\u0416.txt", "\u0416.cfg",
                                               "\u0416\u00e4-occupied.cfg"}));
}

TEST_F(ConfigurationFileOnDisk, ReadReportsMissingAndOversizedFiles) {
    const ReadResult missing = readConfigurationFile((directory / "absent.txt").string());
    EXPECT_FALSE(missing.contents.has_value());
    EXPECT_EQ(missing.error, "No such file or directory");

    const ReadResult folder = readConfigurationFile(directory.string());
    EXPECT_FALSE(folder.contents.has_value());
    EXPECT_FALSE(folder.error.empty());

    const fs::path big = directory / "big.txt";
    // One byte over the limit must be refused, while the file of exactly the limit below must be
    // read in full, so the limit itself is still allowed.
    writeFile(big, std::string(MAX_CONFIGURATION_FILE_SIZE + 1, 'a'));
    const ReadResult oversized = readConfigurationFile(big.string());
    EXPECT_FALSE(oversized.contents.has_value());
    EXPECT_FALSE(oversized.error.empty());

    const fs::path exact = directory / "exact.txt";
    writeFile(exact, std::string(MAX_CONFIGURATION_FILE_SIZE, 'a'));
    const ReadResult fits = readConfigurationFile(exact.string());
    ASSERT_TRUE(fits.contents.has_value()) << fits.error;
    EXPECT_EQ(fits.contents->size(), MAX_CONFIGURATION_FILE_SIZE);
}

}  // namespace
