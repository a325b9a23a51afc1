// The bridge traffic as it passes the link: every command report written and
// every answer read, with its time, bytes and meaning in words. The link
// records into a trace only while one is attached to it (a null pointer
// otherwise, so an unwatched link pays nothing). A window reads the ring of
// recent entries; a file sink gets every line as it is recorded; both, and
// the command line, print entries with formatLine so they read the same.
//
// The trace file's lines also carry the wall clock, so that they can be put
// beside the log file and the sense CSVs; the window and the sink show the
// milliseconds alone.
//
// Polling: a read that finds the ready flag 0 is not listed on its own line.
// A transaction gives one answer line, and the not-ready polls before it are
// counted on that line ("after 3 not-ready polls"); a transaction that runs
// out of attempts gives one line saying how many polls found nothing ready.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/LineWriter.h"

struct LinkTraceEntry {
    enum class Direction { Out, In };

    uint64_t sequence = 0;          // 1 for the first entry, counting on across clears
    double milliseconds = 0;        // since the trace was made
    std::chrono::system_clock::time_point time;   // the wall clock at the same moment
    Direction direction = Direction::Out;
    uint8_t reportId = 0;
    std::vector<uint8_t> bytes;     // command bytes before padding, or the answer as handed on
    size_t paddingBytes = 0;        // Out: 0xBE bytes that filled the report
    bool transferred = true;        // Out: the bridge took the report; In: at least one read succeeded
    bool ready = true;              // In: the ready flag was seen
    int notReadyPolls = 0;          // In: reads that found the ready flag 0
    int failedReads = 0;            // In: reads the system refused
    std::string meaning;            // the command or answer decoded by name
};

class LinkTrace {
public:
    static constexpr size_t DEFAULT_CAPACITY = 10000;
    using LineSink = std::function<void(const std::string& line)>;

    explicit LinkTrace(size_t capacity = DEFAULT_CAPACITY);
    ~LinkTrace();

    LinkTrace(const LinkTrace&) = delete;
    LinkTrace& operator=(const LinkTrace&) = delete;

    // A command report of `length` bytes, sent padded to `reportLength`.
    void recordWrite(const uint8_t* data, size_t length, size_t reportLength, bool transferred);
    // The end of one receive transaction: the bytes handed to the receiver.
    void recordAnswer(uint8_t reportId, uint8_t addr, std::span<const uint8_t> answer, bool ready,
                      int notReadyPolls, int failedReads);

    // Entries newer than `sequence` (0 for all held), oldest first.
    std::vector<LinkTraceEntry> snapshotSince(uint64_t sequence) const;
    // The sequence number of the newest entry recorded (0 before the first).
    uint64_t lastSequence() const;
    size_t size() const;
    size_t capacity() const { return ringCapacity; }
    // Forgets the held entries; numbering goes on.
    void clear();

    // Every entry from now on is also handed to the sink as a formatted line
    // (without a newline), in order; an empty sink stops that. The sink runs
    // on the thread that made the transfer, with the trace locked: it must
    // be quick and must not call back into the trace.
    void setLineSink(LineSink sink);
    // Writes every line to a file as well, on a writer thread of its own, so
    // that a full disk or a reader that stopped never holds up the link: a
    // line the file cannot take is lost and counted instead. The file takes
    // the place of an older one with its first line; a pipe or a device is
    // written as it is. The reason when it cannot be opened.
    std::optional<std::string> writeToFile(const std::string& path);
    // Told the file's first problem, once, on the thread that met it.
    void setFileProblemListener(std::function<void(const std::string& problem)> listener);
    // Writes out what the file has queued (giving up once it took nothing
    // for `stall`) and closes it; what went wrong with it, if anything.
    std::optional<std::string> closeFile(std::chrono::milliseconds stall);

    // One entry as a line of text, e.g.
    // "    12.345 ms  OUT 0x3F  3F EF BE FE CA 03 02 +57 BE  HSS_CMD_READ_CONFIG chip 0x02"
    static std::string formatLine(const LinkTraceEntry& entry);
    // The same line as the trace file keeps it, after the UTC time with
    // milliseconds that the log file and the sense CSVs stamp with too:
    // "2026-12-14T19:31:05.123Z     12.345 ms  OUT 0x3F ...".
    static std::string formatFileLine(const LinkTraceEntry& entry);

private:
    void record(LinkTraceEntry entry);

    const size_t ringCapacity;
    const std::chrono::steady_clock::time_point start;
    mutable std::mutex mutex;
    std::deque<LinkTraceEntry> ring;
    uint64_t nextSequence = 1;
    LineSink sink;
    std::unique_ptr<LineWriter> file;
    std::function<void(const std::string&)> fileListener;
};
