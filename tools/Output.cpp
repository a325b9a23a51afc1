/*
 * Formats results as indented JSON and joins text items for messages.
 */
#include "tools/Output.h"

#include <ostream>

namespace krvctl {

void printJson(std::ostream& out, const json& value) { out << value.dump(2) << '\n'; }

// Returns a reference into its argument, which must outlive it; an empty array comes back
// unchanged.
const json& oneOrAll(const json& all) { return all.size() == 1 ? all[0] : all; }

std::string join(const std::vector<std::string>& items, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) text += separator;
        text += items[i];
    }
    return text;
}

}  // namespace krvctl
