// How krvctl's results read: JSON in the order the keys are set (so that
// --json lists what the text lists, in the same order), indented for a
// result and one line per event for a stream; and the text helpers the
// commands' messages share.
#pragma once

#include <nlohmann/json.hpp>

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace krvctl {

using json = nlohmann::ordered_json;

// A command's result under --json, indented by two.
void printJson(std::ostream& out, const json& value);

// The results of a command given one chip or both: one chip's alone, both as an array.
const json& oneOrAll(const json& all);

std::string join(const std::vector<std::string>& items, std::string_view separator);

}  // namespace krvctl
