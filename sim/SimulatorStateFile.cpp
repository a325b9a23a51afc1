/*
 * Writes a board state as lines of space-separated fields and reads it back under strict checks.
 * The writer puts the magic line first, then the supply, then five lines per chip; the reader
 * wants the magic line first but takes the others in any order. Both sides walk REGISTER_MAP and
 * the same array sizes, so a change to a line's layout has to be made in both functions. The
 * reader fills a local state and returns it only after the last check, so a failure never exposes
 * a half-filled board.
 */
#include "sim/SimulatorStateFile.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <vector>

#include "model/RegisterMap.h"

namespace {

// Limits a state written by this program never leaves; anything outside is a
// damaged or foreign file.
constexpr double MAX_LOAD_OHMS = 1.0e6;
constexpr double MIN_JUNCTION_C = -60.0;
constexpr double MAX_JUNCTION_C = 400.0;
constexpr double MAX_SUPPLY_V = 60.0;
constexpr std::size_t MAX_STATE_SIZE = 16 * 1024;

// Runs of spaces count as one separator and a trailing space adds no field, because empty pieces
// are dropped. Only the space separates: a tab or carriage return stays inside its field and makes
// the later comparison or number parse fail. The views point into the caller's text.
std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (start <= line.size()) {
        const std::size_t space = line.find(' ', start);
        const std::size_t end = space == std::string_view::npos ? line.size() : space;
        if (end > start) fields.push_back(line.substr(start, end - start));
        if (space == std::string_view::npos) break;
        start = space + 1;
    }
    return fields;
}

// Parsing into a wider type lets 256 be refused instead of wrapping to 0. The end check refuses
// trailing characters, so "12x" is not read as 12.
std::optional<uint8_t> parseByte(std::string_view text) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value > 255) return std::nullopt;
    return static_cast<uint8_t>(value);
}

std::optional<double> parseNumber(std::string_view text, double low, double high) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    // from_chars accepts "nan" and "inf", and a NaN passes both range comparisons, so isfinite()
    // must be asked too. Both limits are themselves allowed.
    if (!std::isfinite(value) || value < low || value > high) return std::nullopt;
    return value;
}

std::string number(double value) {
    char buffer[64];
    // Without a precision, to_chars gives the shortest text that from_chars turns back into the
    // same double, whatever the locale, so saving and loading does not drift. That text fits
    // easily in 64 characters.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

}  // namespace

BridgeSimulatorState freshSimulatorState() {
    // The simulator here is temporary; the returned state is a value of its own and outlives it.
    BridgeSimulator simulator;
    prepareDemoBoard(simulator);
    return simulator.saveState();
}

std::string serializeSimulatorState(const BridgeSimulatorState& state) {
    std::ostringstream out;
    out << SIMULATOR_STATE_MAGIC << '\n';
    out << "supply " << number(state.supplyVolts) << '\n';
    for (std::size_t i = 0; i < state.chips.size(); ++i) {
        const BridgeSimulatorState::Chip& chip = state.chips[i];
        out << "chip " << i << " registers";
        // Values are stored by position, without register names: reordering REGISTER_MAP at the
        // same length would load older files into the wrong registers. The cast is needed because
        // a uint8_t would be written as a character.
        for (const RegisterInfo& info : REGISTER_MAP) out << ' ' << unsigned(chip.registers.*info.field);
        out << "\nchip " << i << " faults";
        for (const uint8_t byte : chip.faultBytes) out << ' ' << unsigned(byte);
        out << "\nchip " << i << " por " << (chip.powerOnResetPending ? 1 : 0);
        out << "\nchip " << i << " loads";
        for (const double load : chip.loadsOhms) out << ' ' << number(load);
        out << "\nchip " << i << " junction";
        for (const double t : chip.junctionC) out << ' ' << number(t);
        out << '\n';
    }
    return out.str();
}

SimulatorStateParse parseSimulatorState(std::string_view text) {
    auto fail = [](std::size_t line, std::string why) {
        return SimulatorStateParse{std::nullopt, "line " + std::to_string(line) + ": " + std::move(why)};
    };
    if (text.size() > MAX_STATE_SIZE) return {std::nullopt, "file too large"};

    std::vector<std::string_view> lines;
    // A final newline starts no extra line: "a\nb\n" gives two lines, and so does "a\nb".
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (lines.empty() || lines[0] != SIMULATOR_STATE_MAGIC) return fail(1, "not a simulated board's state");

    BridgeSimulatorState state;
    // Every item must be given exactly once, so a cut file is refused.
    constexpr int ITEMS_PER_CHIP = 5;
    // The first index is the chip, the second the slot passed to markSeen(), 0 to 4 in the order
    // of the branches below. A further item needs ITEMS_PER_CHIP raised, or its slot would lie
    // outside the array.
    std::array<std::array<bool, ITEMS_PER_CHIP>, 2> seen{};
    bool supplySeen = false;

    for (std::size_t n = 1; n < lines.size(); ++n) {
        const std::size_t lineNumber = n + 1;
        const std::vector<std::string_view> fields = splitFields(lines[n]);
        // Blank lines are skipped but still counted, so the line number in an error matches a text
        // editor's.
        if (fields.empty()) continue;
        if (fields[0] == "supply") {
            if (fields.size() != 2 || supplySeen) return fail(lineNumber, "bad supply line");
            const auto volts = parseNumber(fields[1], 0.0, MAX_SUPPLY_V);
            if (!volts) return fail(lineNumber, "supply voltage out of range");
            state.supplyVolts = *volts;
            supplySeen = true;
            continue;
        }
        if (fields[0] != "chip" || fields.size() < 3) return fail(lineNumber, "unknown line");
        const auto index = parseByte(fields[1]);
        if (!index || *index > 1) return fail(lineNumber, "chip index must be 0 or 1");
        BridgeSimulatorState::Chip& chip = state.chips[*index];
        const std::string_view item = fields[2];
        // Cannot wrap below zero, since lines with fewer than three fields were refused above.
        const std::size_t count = fields.size() - 3;
        auto markSeen = [&](int slot) {
            if (seen[*index][static_cast<std::size_t>(slot)]) return false;
            seen[*index][static_cast<std::size_t>(slot)] = true;
            return true;
        };

        if (item == "registers") {
            // The count is tested before any value is read, which keeps fields[3 + r] in range.
            // markSeen() returns false for a repeated item, so a second registers line for the
            // same chip is an error and does not overwrite the first.
            if (count != REGISTER_MAP.size() || !markSeen(0)) return fail(lineNumber, "bad registers line");
            for (std::size_t r = 0; r < REGISTER_MAP.size(); ++r) {
                const auto value = parseByte(fields[3 + r]);
                if (!value) return fail(lineNumber, "register value is not a byte");
                chip.registers.*REGISTER_MAP[r].field = *value;
            }
        } else if (item == "faults") {
            if (count != chip.faultBytes.size() || !markSeen(1)) return fail(lineNumber, "bad faults line");
            for (std::size_t b = 0; b < chip.faultBytes.size(); ++b) {
                const auto value = parseByte(fields[3 + b]);
                if (!value) return fail(lineNumber, "fault byte is not a byte");
                chip.faultBytes[b] = *value;
            }
        } else if (item == "por") {
            if (count != 1 || !markSeen(2) || (fields[3] != "0" && fields[3] != "1"))
                return fail(lineNumber, "bad por line");
            chip.powerOnResetPending = fields[3] == "1";
        } else if (item == "loads") {
            if (count != chip.loadsOhms.size() || !markSeen(3)) return fail(lineNumber, "bad loads line");
            for (std::size_t c = 0; c < chip.loadsOhms.size(); ++c) {
                const auto ohms = parseNumber(fields[3 + c], 0.0, MAX_LOAD_OHMS);
                if (!ohms) return fail(lineNumber, "load out of range");
                chip.loadsOhms[c] = *ohms;
            }
        } else if (item == "junction") {
            if (count != chip.junctionC.size() || !markSeen(4)) return fail(lineNumber, "bad junction line");
            for (std::size_t c = 0; c < chip.junctionC.size(); ++c) {
                const auto celsius = parseNumber(fields[3 + c], MIN_JUNCTION_C, MAX_JUNCTION_C);
                if (!celsius) return fail(lineNumber, "junction temperature out of range");
                chip.junctionC[c] = *celsius;
            }
        } else {
            return fail(lineNumber, "unknown item");
        }
    }

    if (!supplySeen) return {std::nullopt, "supply missing"};
    // Catches items that never came: a file that ends after chip 0's lines leaves all of chip 1's
    // slots false and is refused here, without a line number because no single line is at fault.
    for (const auto& chipSeen : seen) {
        for (const bool item : chipSeen) {
            if (!item) return {std::nullopt, "state incomplete"};
        }
    }
    return {state, {}};
}
