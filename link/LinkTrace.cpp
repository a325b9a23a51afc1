/*
 * Builds an entry from each command write and each finished receive transaction and passes it
 * through record(), which stamps, numbers and decodes it, then gives it to the sink, the file and
 * the ring in that order. One mutex guards everything that changes after construction;
 * bridgeText() and writeFileHeader() expect it to be held already and do not take it. Readers keep
 * the last sequence number they saw and ask for what is newer, so they stay in step while old
 * entries drop out of the ring. Opening and closing a trace file happen outside the mutex, so a
 * slow disk does not hold up recording.
 */
#include "link/LinkTrace.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "link/CommandSet.h"
#include "model/SenseCsv.h"
#include "model/TimeStamp.h"
#include "platform/Utf8Path.h"

LinkTrace::LinkTrace(size_t capacity) : LinkTrace(LinkTraceOrigin{}, capacity) {}

// A capacity of 0 becomes 1, because record() drops the front entry when the ring is full and an
// empty deque has none to drop.
LinkTrace::LinkTrace(LinkTraceOrigin originIn, size_t capacity)
    : ringCapacity(std::max<size_t>(capacity, 1)),
      origin(std::move(originIn)),
      start(std::chrono::steady_clock::now()),
      started(std::chrono::system_clock::now()) {}

LinkTrace::~LinkTrace() = default;

void LinkTrace::recordWrite(const uint8_t* data, size_t length, size_t reportLength, bool transferred) {
    LinkTraceEntry entry;
    entry.direction = LinkTraceEntry::Direction::Out;
    entry.reportId = length > 0 ? data[0] : 0;
    entry.bytes.assign(data, data + length);
    if (const auto command = commands::parseCommand(entry.bytes)) entry.address = command->address;
    // The test keeps the unsigned subtraction from wrapping. A 7-byte command in a 64-byte report
    // gives 57 bytes of padding.
    entry.paddingBytes = reportLength > length ? reportLength - length : 0;
    entry.transferred = transferred;
    entry.meaning = commands::describeCommand(entry.bytes);
    record(std::move(entry));
}

void LinkTrace::recordAnswer(uint8_t reportId, uint8_t addr, std::span<const uint8_t> answer, bool ready,
                             int notReadyPolls, int failedReads) {
    LinkTraceEntry entry;
    entry.direction = LinkTraceEntry::Direction::In;
    entry.reportId = reportId;
    entry.address = addr;
    entry.bytes.assign(answer.begin(), answer.end());
    // A poll that found the ready flag 0 still read a report, so the transfer counts as failed
    // only when no read brought one at all.
    entry.transferred = notReadyPolls > 0 || ready;
    entry.ready = ready;
    entry.notReadyPolls = notReadyPolls;
    entry.failedReads = failedReads;
    entry.meaning = responses::describeAnswer(reportId, addr, answer);
    record(std::move(entry));
}

void LinkTrace::record(LinkTraceEntry entry) {
    // Both clocks are read before the lock is taken, so time spent waiting for another thread's
    // record is not counted. The order of entries is therefore given by the sequence number, not
    // by the time.
    const auto now = std::chrono::steady_clock::now();
    entry.milliseconds = std::chrono::duration<double, std::milli>(now - start).count();
    entry.time = std::chrono::system_clock::now();
    std::lock_guard lock(mutex);
    // Numbered and decoded under the lock, so the ring, the sink and the
    // decoder's memory of earlier commands all see one order.
    entry.sequence = nextSequence++;
    entry.decoded = decoder.decode(entry);
    if (sink) sink(formatLine(entry));
    if (file) {
        writeFileHeader();
        file->write(formatFileLine(entry));
    }
    // Making room first keeps the ring from ever exceeding its capacity, which is why a test for
    // equality is enough. The entry is moved in last, since the sink and the file still need it
    // above.
    if (ring.size() == ringCapacity) ring.pop_front();
    ring.push_back(std::move(entry));
}

std::vector<LinkTraceEntry> LinkTrace::snapshotSince(uint64_t sequence) const {
    std::lock_guard lock(mutex);
    // Sequence numbers rise by one along the ring, so the first newer entry is found by arithmetic.
    std::vector<LinkTraceEntry> result;
    // Past this point the ring has a front and at least one newer entry, so skip stays below the
    // ring's size.
    if (ring.empty() || sequence >= ring.back().sequence) return result;
    const uint64_t first = ring.front().sequence;
    // With entries 5 to 9 held, sequence 6 skips two and starts at 7; sequence 3, older than all
    // held, skips none.
    const size_t skip = sequence < first ? 0 : static_cast<size_t>(sequence - first + 1);
    result.assign(ring.begin() + static_cast<std::ptrdiff_t>(skip), ring.end());
    return result;
}

size_t LinkTrace::countSince(uint64_t sequence) const {
    std::lock_guard lock(mutex);
    if (ring.empty() || sequence >= ring.back().sequence) return 0;
    const uint64_t first = ring.front().sequence;
    return sequence < first ? ring.size() : static_cast<size_t>(ring.back().sequence - sequence);
}

uint64_t LinkTrace::lastSequence() const {
    std::lock_guard lock(mutex);
    return nextSequence - 1;
}

size_t LinkTrace::size() const {
    std::lock_guard lock(mutex);
    return ring.size();
}

void LinkTrace::clear() {
    std::lock_guard lock(mutex);
    // nextSequence stays as it is, so a number a reader remembers from before still works with
    // snapshotSince().
    ring.clear();
}

void LinkTrace::setLineSink(LineSink newSink) {
    // The sink is called under this mutex, so once this returns the old one is neither running nor
    // called again.
    std::lock_guard lock(mutex);
    sink = std::move(newSink);
}

std::optional<std::string> LinkTrace::writeToFile(const std::string& path) {
    std::string error;
    // Opened before the lock is taken; on failure the file in use, if any, carries on untouched.
    std::unique_ptr<LineWriter> opened = openLineFile(pathFromUtf8(path), "Trace file " + path, error);
    if (!opened) return "Cannot write the trace to " + path + ": " + error;
    // Declared before the lock so that it is destroyed after it: the old writer goes only once the
    // mutex is free.
    std::unique_ptr<LineWriter> previous;
    std::lock_guard lock(mutex);
    if (fileListener) opened->setProblemListener(fileListener);
    previous = std::move(file);
    file = std::move(opened);
    fileHasHeader = false;
    // A bridge already open is named at once; otherwise the link names it when it opens one.
    if (bridgeSerial) writeFileHeader();
    return std::nullopt;
}

void LinkTrace::noteBridge(const std::string& serialNumber) {
    std::lock_guard lock(mutex);
    bridgeSerial = serialNumber;
    if (!file) return;
    if (!fileHasHeader) {
        writeFileHeader();
    } else if (const std::string bridge = bridgeText(); bridge != fileBridge) {
        // Reached only when the name differs from the one last written, so reopening the same
        // bridge adds no line.
        file->write(metadataLine("bridge", bridge));
        fileBridge = bridge;
    }
}

void LinkTrace::noteAttached() {
    std::lock_guard lock(mutex);
    decoder.forgetHistory();
}

void LinkTrace::noteSenseSource(uint8_t code) {
    std::lock_guard lock(mutex);
    decoder.assumeSenseSource(code);
}

std::string LinkTrace::bridgeText() const {
    // No serial noted means no bridge was opened yet; an empty one means a bridge that gave none.
    if (!bridgeSerial) return origin.simulatedBridge ? "simulated board" : "none connected";
    if (origin.simulatedBridge) return bridgeSerial->empty() ? "simulated board" : "simulated board " + *bridgeSerial;
    return bridgeSerial->empty() ? "unknown" : *bridgeSerial;
}

void LinkTrace::writeFileHeader() {
    if (!file || fileHasHeader) return;
    fileHasHeader = true;
    fileBridge = bridgeText();
    // header() would give the same values but takes the mutex, which is already held here.
    for (const std::string& line : headerLines({origin.program, fileBridge, started})) file->write(line);
}

LinkTraceHeader LinkTrace::header() const {
    std::lock_guard lock(mutex);
    return {origin.program, bridgeText(), started};
}

std::vector<std::string> LinkTrace::headerLines(const LinkTraceHeader& header) {
    return {
        "# KRV610H38 bridge traffic",
        metadataLine("program", header.program.empty() ? std::string("unknown") : header.program),
        metadataLine("bridge", header.bridge),
        metadataLine("started", iso8601Utc(header.started)),
    };
}

void LinkTrace::setFileProblemListener(std::function<void(const std::string& problem)> listener) {
    std::lock_guard lock(mutex);
    // Kept as well as passed on, so that a file opened later gets the listener too.
    fileListener = std::move(listener);
    if (file) file->setProblemListener(fileListener);
}

std::optional<std::string> LinkTrace::closeFile(std::chrono::milliseconds stall) {
    std::unique_ptr<LineWriter> closing;
    {
        std::lock_guard lock(mutex);
        // A run that met no bridge still leaves a file that says what it is.
        writeFileHeader();
        closing = std::move(file);
    }
    if (!closing) return std::nullopt;
    // Closed with the mutex released, so recording goes on during the wait; entries from then on
    // find no file.
    closing->close(stall);
    return closing->problem();
}

std::string LinkTrace::formatFileLine(const LinkTraceEntry& entry) {
    return iso8601Utc(entry.time) + ' ' + formatLine(entry);
}

std::string LinkTrace::formatMilliseconds(double milliseconds) {
    // to_chars, not printf: the window switches the C locale to the user's.
    std::array<char, 64> text{};
    const auto written = std::to_chars(text.data(), text.data() + text.size(), milliseconds, std::chars_format::fixed, 3);
    if (written.ec != std::errc()) return "?";
    return std::string(text.data(), written.ptr);
}

std::string LinkTrace::formatBytes(const LinkTraceEntry& entry) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string text;
    // Three characters per byte, plus room for a padding note such as " +57 BE".
    text.reserve(entry.bytes.size() * 3 + 8);
    for (const uint8_t byte : entry.bytes) {
        if (!text.empty()) text += ' ';
        text += HEX[byte >> 4];
        text += HEX[byte & 0x0F];
    }
    if (entry.paddingBytes > 0) {
        if (!text.empty()) text += ' ';
        text += '+' + std::to_string(entry.paddingBytes) + " BE";
    }
    return text;
}

std::string LinkTrace::formatLine(const LinkTraceEntry& entry) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    const bool out = entry.direction == LinkTraceEntry::Direction::Out;
    const std::string time = formatMilliseconds(entry.milliseconds);
    std::string line;
    // Right-aligns the time to ten characters: "12.345" gets four spaces, and a longer time is
    // printed whole and pushes the rest along.
    if (time.size() < 10) line.assign(10 - time.size(), ' ');
    line += time;
    line += out ? " ms  OUT 0x" : " ms  IN  0x";
    line += HEX[entry.reportId >> 4];
    line += HEX[entry.reportId & 0x0F];
    line += ' ';
    if (const std::string bytes = formatBytes(entry); !bytes.empty()) line += ' ' + bytes;
    line += "  ";
    line += entry.meaning;
    line += transferNote(entry);
    return line;
}
