// krvctl's batch files on arbitrary contents, run on the simulated board. The
// program never crashes or hangs; it ends with success, a board failure or a
// usage error, and a failure names the line that failed, in one line of its
// own. A line whose first word is no command a batch knows is a usage error
// that names the word.
#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "KrvctlHarness.h"
#include "tools/CommandTable.h"

namespace {

// A command a batch line may run: the table's own answer, so that a command
// added to the table (map, simulate) is not taken for an unknown one.
bool batchCommand(const std::string& name) {
    const krvctl::Command* command = krvctl::findCommand(name);
    return command != nullptr && command->reach == krvctl::Reach::EVERYWHERE;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// The first word of a line that holds neither quotes, backslashes nor a
// comment, split as batch lines are (blanks, tabs and carriage returns), or "".
std::string plainFirstWord(const std::string& line) {
    if (line.find_first_of("\"'\\#") != std::string::npos) return {};
    const std::size_t start = line.find_first_not_of(" \t\r");
    if (start == std::string::npos) return {};
    return line.substr(start, line.find_first_of(" \t\r", start) - start);
}

// Files are left alone: "save" and "load" (however quoted or escaped) write
// and read wherever the input says.
bool namesFiles(const std::string& text) {
    std::string plain;
    for (const char c : text) {
        if (c != '"' && c != '\'' && c != '\\')
            plain += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return plain.find("save") != std::string::npos || plain.find("load") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzkrvctl::useOwnStateDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 2048) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (namesFiles(text)) return 0;

    fuzzkrvctl::freshBoard();
    const fuzzkrvctl::Run result = fuzzkrvctl::run({"batch", "-"}, text);
    FUZZ_CHECK(result.code == krvctl::EXIT_OK || result.code == krvctl::EXIT_BOARD ||
                   result.code == krvctl::EXIT_USAGE,
               "a batch ended with an exit code of its own");
    if (result.code == krvctl::EXIT_OK) {
        FUZZ_CHECK(result.err.empty(), "a batch that succeeded printed an error");
        return 0;
    }

    const std::string prefix = "krvctl: batch: line ";
    FUZZ_CHECK(result.err.rfind(prefix, 0) == 0, "a failed batch does not name the line");
    FUZZ_CHECK(std::count(result.err.begin(), result.err.end(), '\n') == 1 && result.err.back() == '\n',
               "a batch failure is not one line");
    std::size_t digits = 0;
    const unsigned long number = std::stoul(result.err.substr(prefix.size()), &digits);
    const std::vector<std::string> lines = linesOf(text);
    FUZZ_CHECK(number >= 1 && number <= lines.size(), "a batch failure names a line the file does not have");
    FUZZ_CHECK(result.err.compare(prefix.size() + digits, 2, ": ") == 0, "a batch failure without its reason");

    const std::string first = plainFirstWord(lines[number - 1]);
    if (!first.empty() && first[0] != '-' && !batchCommand(first)) {
        FUZZ_CHECK(result.code == krvctl::EXIT_USAGE, "an unknown command in a batch not reported as a usage error");
        FUZZ_CHECK(result.err.find("unknown command \"" + first + "\"") != std::string::npos ||
                       result.err.find(first + " is not available inside a batch") != std::string::npos,
                   "a batch line's unknown command is not named");
    }
    if (result.code == krvctl::EXIT_BOARD && !first.empty())
        FUZZ_CHECK(batchCommand(first), "a board failure on a line that is no command");
    return 0;
}
