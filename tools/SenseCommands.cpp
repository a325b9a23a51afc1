// sense: the bridge's sense stream as CSV rows (or JSON lines under --json),
// on standard output or into a file, until --count rows or an interrupt.
#include <charconv>
#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "board/BoardController.h"
#include "platform/LineWriter.h"
#include "model/SenseCsv.h"
#include "model/SenseData.h"
#include "platform/Utf8Path.h"
#include "tools/ArgumentValues.h"
#include "tools/CommandError.h"
#include "tools/Handlers.h"
#include "platform/Interrupts.h"
#include "tools/Runner.h"

namespace krvctl {

namespace {

constexpr int MIN_SENSE_INTERVAL_MS = 10;

// A CSV row as one line of JSON, its numbers as the row writes them:
// {"time": ..., "seconds": 1.2, "unit": "A", "values": {"1": 0.99, "3": 1.01}}.
std::string senseJsonRow(const std::string& csvRow, const std::vector<int>& channels, std::string_view unit) {
    std::vector<std::string> fields;
    std::stringstream columns(csvRow);
    for (std::string field; std::getline(columns, field, ',');) fields.push_back(field);
    const auto number = [](const std::string& text) {
        double value = 0;
        std::from_chars(text.data(), text.data() + text.size(), value);
        return value;
    };
    json values = json::object();
    for (std::size_t i = 0; i < channels.size() && i + 2 < fields.size(); ++i)
        values[std::to_string(channels[i])] = number(fields[i + 2]);
    return json{{"time", fields.at(0)}, {"seconds", number(fields.at(1))}, {"unit", unit}, {"values", values}}
        .dump();
}

// --count's rows: a whole number from 1 up; nullopt without --count, which
// streams until interrupted. A negative or overflowing number is refused
// rather than read as "no limit".
std::optional<long long> parseCount(const std::optional<std::string>& given) {
    if (!given) return std::nullopt;
    const std::string& text = *given;
    long long count = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, count);
    if (error == std::errc::result_out_of_range && text.front() != '-')
        usage("count \"" + text + "\" is too large");
    if (error != std::errc() || stop != end || count < 1)
        usage("count must be a whole number, 1 or more, not \"" + text + "\"");
    return count;
}

}  // namespace

SenseRequest senseRequest(const Invocation& call) {
    SenseRequest request;
    request.chip = parseChips(call.chip, false).front();
    request.source = findSenseSourceByName(lower(call.source));
    if (!request.source) usage("source must be current, temperature or voltage, not \"" + call.source + "\"");
    request.channels = itemsOf(parseItems(call.channels, 4, "channels"), 4);
    if (call.interval < MIN_SENSE_INTERVAL_MS)
        usage("interval must be at least " + std::to_string(MIN_SENSE_INTERVAL_MS) + " ms");
    request.interval = std::chrono::milliseconds(call.interval);
    request.count = parseCount(call.count);
    return request;
}

void streamSense(Runner& runner, const Invocation& call) {
    using Clock = std::chrono::system_clock;
    const SenseRequest request = senseRequest(call);
    const uint8_t chip = request.chip;
    const SenseSource* source = request.source;
    const std::vector<int>& channels = request.channels;
    const std::optional<long long>& count = request.count;
    // --json prints the rows as JSON lines; a file named by --output is CSV either way.
    const bool jsonRows = runner.globals().json && call.output.empty();
    if (call.metadata && jsonRows) usage("--metadata begins a CSV; with --json it needs --output");

    // A file named by --output gets its rows through a writer of its own, so
    // that a disk that fills or a reader that stops ends the stream with the
    // reason instead of holding it up.
    std::unique_ptr<LineWriter> file;
    if (!call.output.empty()) {
        std::string error;
        file = openLineFile(pathFromUtf8(call.output), call.output, error);
        if (!file) fileFailure("cannot write " + call.output + ": " + error);
    }
    const auto emit = [&](const std::string& line) {
        if (file)
            file->write(line);
        else
            runner.out() << line << '\n' << std::flush;
    };

    BoardSession& link = runner.session();
    runner.releaseStateEarly();
    runner.orFail(link.startSense(*source));
    // The "seconds" column counts from here, and the metadata says when that was.
    const auto started = std::chrono::steady_clock::now();
    if (call.metadata) {
        SenseCsvMetadata metadata;
        metadata.program = std::string("krvctl ") + KRVCTL_VERSION;
        if (const std::optional<BridgeInfo> bridge = link.bridge())
            metadata.bridge = bridge->serialNumber;
        metadata.chip = chip;
        metadata.source = source;
        metadata.started = Clock::now();
        for (const std::string& line : senseCsvMetadataLines(metadata)) emit(line);
    }
    if (!jsonRows) emit(senseCsvHeader(*source, channels));

    std::optional<CommandError> failure;
    long long rows = 0;
    while ((!count || rows < *count) &&
           sleepUnlessInterrupted(std::chrono::milliseconds(call.interval))) {
        BoardError error;
        const std::optional<SenseSample> sample = link.readSense(error);
        if (!sample) {
            failure = CommandError{EXIT_BOARD, "sense read failed: " + error.message, failureKind(error.kind)};
            break;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // Flushed row by row: a script reading the file, or an interrupt, sees every sample taken.
        std::vector<float> values;
        for (const int channel : channels) values.push_back(sample->value(chip, channel));
        const std::string row = senseCsvRow(Clock::now(), seconds, values);
        emit(jsonRows ? senseJsonRow(row, channels, source->unit) : row);
        ++rows;
        if (file && file->problem()) break;
    }
    // The bridge stops streaming whatever ended the loop.
    link.stopSense();
    if (file) {
        file->close(outputStallLimit());
        if (const std::optional<std::string> problem = file->problem()) {
            const std::string message = "cannot write " + *problem;
            if (failure)
                failure->message += "; " + message;
            else
                failure = CommandError{EXIT_BOARD, message, FailureKind::File};
        }
    }
    if (failure) throw *failure;
}

}  // namespace krvctl
