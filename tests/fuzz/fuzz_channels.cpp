// krvctl's channel and LED lists ("1", "1,3", "1-4", "all") on arbitrary text,
// through the program itself on the simulated board. A list is either taken
// or refused as a usage error naming the rule; a taken list switches only
// channels 1..4 (LEDs 1..8), at least one, and switching "off" the same list
// clears exactly those. The items it switched, written back as "1,3" and as
// ranges, switch the same items again.
#include <nlohmann/json.hpp>

#include <set>
#include <string>

#include "KrvctlHarness.h"

namespace {

using fuzzkrvctl::run;

struct Kind {
    std::string command;  // "switch" or "led"
    std::string group;    // the status key
    int count;
};

std::set<int> itemsOn(const Kind& kind) {
    const fuzzkrvctl::Run status = run({"--json", "status", "2"});
    FUZZ_CHECK(status.code == krvctl::EXIT_OK, "status of a fresh board fails");
    const nlohmann::json parsed = nlohmann::json::parse(status.out);
    std::set<int> on;
    for (const auto& [key, value] : parsed.at(kind.group).items()) {
        if (value.get<bool>()) on.insert(std::stoi(key));
    }
    return on;
}

std::set<int> switchFresh(const Kind& kind, const std::string& list) {
    fuzzkrvctl::freshBoard();
    const fuzzkrvctl::Run result = run({kind.command, "2", list, "on"});
    FUZZ_CHECK(result.code == krvctl::EXIT_OK, "a list written back from a taken one is refused");
    return itemsOn(kind);
}

std::string commaList(const std::set<int>& items) {
    std::string text;
    for (const int n : items) text += (text.empty() ? "" : ",") + std::to_string(n);
    return text;
}

std::string rangeList(const std::set<int>& items) {
    std::string text;
    for (auto it = items.begin(); it != items.end();) {
        const int from = *it;
        int to = from;
        while (++it != items.end() && *it == to + 1) ++to;
        text += (text.empty() ? "" : ",") + std::to_string(from) + (to > from ? "-" + std::to_string(to) : "");
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzkrvctl::useOwnStateDirectory();
    return 0;
}

// Input: one byte picks channels or LEDs (bit 0), the rest is the list.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 64) return 0;
    static const Kind KINDS[] = {{"switch", "channels", 4}, {"led", "leds", 8}};
    const Kind& kind = KINDS[data[0] & 1];
    const std::string list(reinterpret_cast<const char*>(data + 1), size - 1);
    // A word that starts with a dash is an option to the command line, the
    // word "++" ends a subcommand's words (so the list is missing, a usage
    // error of its own), and an argument cannot hold a NUL.
    if ((!list.empty() && list[0] == '-') || list == "++" || list.find('\0') != std::string::npos) return 0;

    fuzzkrvctl::freshBoard();
    FUZZ_CHECK(itemsOn(kind).empty(), "a fresh board has items on");
    const fuzzkrvctl::Run result = run({kind.command, "2", list, "on"});
    if (result.code != krvctl::EXIT_OK) {
        FUZZ_CHECK(result.code == krvctl::EXIT_USAGE, "a bad list not reported as a usage error");
        FUZZ_CHECK(result.err.find("must be numbers 1 to " + std::to_string(kind.count)) != std::string::npos,
                   "a refused list without the rule");
        FUZZ_CHECK(itemsOn(kind).empty(), "a refused list switched something");
        return 0;
    }

    const std::set<int> on = itemsOn(kind);
    FUZZ_CHECK(!on.empty(), "a taken list switched nothing");
    FUZZ_CHECK(*on.begin() >= 1 && *on.rbegin() <= kind.count, "a taken list switched an item that does not exist");

    FUZZ_CHECK(switchFresh(kind, commaList(on)) == on, "the items as a comma list switch others");
    FUZZ_CHECK(switchFresh(kind, rangeList(on)) == on, "the items as ranges switch others");

    // Everything on, then the same list off: exactly the others stay on.
    fuzzkrvctl::freshBoard();
    FUZZ_CHECK(run({kind.command, "2", "all", "on"}).code == krvctl::EXIT_OK, "all items do not switch on");
    FUZZ_CHECK(run({kind.command, "2", list, "off"}).code == krvctl::EXIT_OK, "a taken list refused for off");
    const std::set<int> left = itemsOn(kind);
    for (int n = 1; n <= kind.count; ++n)
        FUZZ_CHECK(left.count(n) != on.count(n), "switching a list off cleared other items than it sets");
    return 0;
}
