#include "link/LinkTrace.h"

#include <algorithm>
#include <cstdio>

#include "link/CommandSet.h"
#include "model/TimeStamp.h"
#include "model/Utf8Path.h"

LinkTrace::LinkTrace(size_t capacity)
    : ringCapacity(std::max<size_t>(capacity, 1)), start(std::chrono::steady_clock::now()) {}

LinkTrace::~LinkTrace() = default;

void LinkTrace::recordWrite(const uint8_t* data, size_t length, size_t reportLength, bool transferred) {
    LinkTraceEntry entry;
    entry.direction = LinkTraceEntry::Direction::Out;
    entry.reportId = length > 0 ? data[0] : 0;
    entry.bytes.assign(data, data + length);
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
    entry.bytes.assign(answer.begin(), answer.end());
    entry.transferred = notReadyPolls > 0 || ready;
    entry.ready = ready;
    entry.notReadyPolls = notReadyPolls;
    entry.failedReads = failedReads;
    entry.meaning = responses::describeAnswer(reportId, addr, answer);
    record(std::move(entry));
}

void LinkTrace::record(LinkTraceEntry entry) {
    const auto now = std::chrono::steady_clock::now();
    entry.milliseconds = std::chrono::duration<double, std::milli>(now - start).count();
    entry.time = std::chrono::system_clock::now();
    std::lock_guard lock(mutex);
    // Numbered and timed under the lock, so the ring and the sink see one order.
    entry.sequence = nextSequence++;
    if (sink) sink(formatLine(entry));
    if (file) file->write(formatFileLine(entry));
    if (ring.size() == ringCapacity) ring.pop_front();
    ring.push_back(std::move(entry));
}

std::vector<LinkTraceEntry> LinkTrace::snapshotSince(uint64_t sequence) const {
    std::lock_guard lock(mutex);
    // Sequence numbers rise by one along the ring, so the first newer entry is found by arithmetic.
    std::vector<LinkTraceEntry> result;
    if (ring.empty() || sequence >= ring.back().sequence) return result;
    const uint64_t first = ring.front().sequence;
    const size_t skip = sequence < first ? 0 : static_cast<size_t>(sequence - first + 1);
    result.assign(ring.begin() + static_cast<std::ptrdiff_t>(skip), ring.end());
    return result;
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
    ring.clear();
}

void LinkTrace::setLineSink(LineSink newSink) {
    std::lock_guard lock(mutex);
    sink = std::move(newSink);
}

std::optional<std::string> LinkTrace::writeToFile(const std::string& path) {
    std::string error;
    std::unique_ptr<LineWriter> opened = openLineFile(pathFromUtf8(path), "Trace file " + path, error);
    if (!opened) return "Cannot write the trace to " + path + ": " + error;
    std::unique_ptr<LineWriter> previous;
    std::lock_guard lock(mutex);
    if (fileListener) opened->setProblemListener(fileListener);
    previous = std::move(file);
    file = std::move(opened);
    return std::nullopt;
}

void LinkTrace::setFileProblemListener(std::function<void(const std::string& problem)> listener) {
    std::lock_guard lock(mutex);
    fileListener = std::move(listener);
    if (file) file->setProblemListener(fileListener);
}

std::optional<std::string> LinkTrace::closeFile(std::chrono::milliseconds stall) {
    std::unique_ptr<LineWriter> closing;
    {
        std::lock_guard lock(mutex);
        closing = std::move(file);
    }
    if (!closing) return std::nullopt;
    closing->close(stall);
    return closing->problem();
}

std::string LinkTrace::formatFileLine(const LinkTraceEntry& entry) {
    return iso8601Utc(entry.time) + ' ' + formatLine(entry);
}

std::string LinkTrace::formatLine(const LinkTraceEntry& entry) {
    const bool out = entry.direction == LinkTraceEntry::Direction::Out;
    char head[64];
    std::snprintf(head, sizeof head, "%10.3f ms  %-3s 0x%02X ", entry.milliseconds, out ? "OUT" : "IN",
                  static_cast<unsigned>(entry.reportId));
    std::string line = head;
    static constexpr char HEX[] = "0123456789ABCDEF";
    for (const uint8_t byte : entry.bytes) {
        line += ' ';
        line += HEX[byte >> 4];
        line += HEX[byte & 0x0F];
    }
    if (entry.paddingBytes > 0) line += " +" + std::to_string(entry.paddingBytes) + " BE";
    line += "  ";
    line += entry.meaning;
    if (out) {
        if (!entry.transferred) line += ", not sent: the bridge refused the report";
        return line;
    }
    const auto polls = [](int count) { return std::to_string(count) + (count == 1 ? " poll" : " polls"); };
    if (entry.ready) {
        if (entry.notReadyPolls > 0) line += ", after " + std::to_string(entry.notReadyPolls) + " not-ready " +
                                             (entry.notReadyPolls == 1 ? "poll" : "polls");
    } else if (entry.notReadyPolls > 0) {
        line += ", not ready after " + polls(entry.notReadyPolls);
    } else {
        line += ", nothing read";
    }
    if (entry.failedReads > 0)
        line += ", " + std::to_string(entry.failedReads) + (entry.failedReads == 1 ? " read" : " reads") + " failed";
    return line;
}
