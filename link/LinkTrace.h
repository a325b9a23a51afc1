// The bridge traffic as it passes the link: every command report written and
// every answer read, with its time, bytes and meaning in words. The link
// records into a trace only while one is attached to it (a null pointer
// otherwise, so an unwatched link pays nothing). A window reads the ring of
// recent entries as a table; a file sink gets every line as it is recorded;
// the file, the sink and a window's saved trace print entries with
// formatLine so they read the same.
//
// Each entry is decoded as it is recorded (TrafficDecoder), under the lock,
// so the decoder sees the traffic in the link's order: the window's columns
// and a sense reading's unit come from there. The lines keep the shorter
// meaning they always had.
//
// The trace file's lines also carry the wall clock, so that they can be put
// beside the log file and the sense CSVs; the sink shows the milliseconds alone.
//
// The trace file starts with a header of '#' lines (program, bridge, the wall
// clock at the trace's start), written once the bridge is known: when the
// link opens it, or with the first line or the close, whichever comes first.
// A later change of bridge adds a "# bridge:" line where it happened.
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

#include "link/LinkTraceEntry.h"
#include "link/TrafficDecoder.h"
#include "platform/LineWriter.h"

// Who records the trace, for the trace file's header.
struct LinkTraceOrigin {
    std::string program;            // "KRV610H38 Configurator 1.0.0", "krvctl 1.0.0"
    bool simulatedBridge = false;   // the bridge is the built-in simulated board
};

// What a trace file says about itself in its first lines.
struct LinkTraceHeader {
    std::string program;
    std::string bridge;             // the serial number, or "simulated board ..."
    std::chrono::system_clock::time_point started;
};

class LinkTrace {
public:
    static constexpr size_t DEFAULT_CAPACITY = 10000;
    using LineSink = std::function<void(const std::string& line)>;

    explicit LinkTrace(size_t capacity = DEFAULT_CAPACITY);
    explicit LinkTrace(LinkTraceOrigin origin, size_t capacity = DEFAULT_CAPACITY);
    ~LinkTrace();

    LinkTrace(const LinkTrace&) = delete;
    LinkTrace& operator=(const LinkTrace&) = delete;

    // A command report of `length` bytes, sent padded to `reportLength`.
    void recordWrite(const uint8_t* data, size_t length, size_t reportLength, bool transferred);
    // The end of one receive transaction: the bytes handed to the receiver.
    void recordAnswer(uint8_t reportId, uint8_t addr, std::span<const uint8_t> answer, bool ready,
                      int notReadyPolls, int failedReads);

    // The link opened this bridge (its serial number, empty when it gave none).
    void noteBridge(const std::string& serialNumber);
    // The link records into this trace from now on, for the first time or
    // after a time it did not: the decoder forgets the commands it saw before.
    void noteAttached();
    // The sense source in force (a sense code), for a trace attached while
    // the stream was already running, so that its readings get their unit.
    void noteSenseSource(uint8_t code);

    // Entries newer than `sequence` (0 for all held), oldest first.
    std::vector<LinkTraceEntry> snapshotSince(uint64_t sequence) const;
    // How many entries newer than `sequence` the ring holds.
    size_t countSince(uint64_t sequence) const;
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

    // The wall clock when the trace was made: the moment its milliseconds count from.
    std::chrono::system_clock::time_point startedAt() const { return started; }
    // This trace's header: its origin, the bridge last noted, its start.
    LinkTraceHeader header() const;
    // The header as the trace file's first lines, without line ends:
    //   # KRV610H38 bridge traffic
    //   # program: krvctl 1.0.0
    //   # bridge: SIM00001      (or "simulated board SIM00001", "none connected")
    //   # started: 2026-12-14T19:31:05.123Z
    static std::vector<std::string> headerLines(const LinkTraceHeader& header);

    // The bytes as a line shows them: "3F EF BE FE CA 03 02 +57 BE".
    static std::string formatBytes(const LinkTraceEntry& entry);
    // Milliseconds with three decimals and always a '.', whatever the C locale.
    static std::string formatMilliseconds(double milliseconds);

    // One entry as a line of text, e.g.
    // "    12.345 ms  OUT 0x3F  3F EF BE FE CA 03 02 +57 BE  HSS_CMD_READ_CONFIG chip 0x02"
    static std::string formatLine(const LinkTraceEntry& entry);
    // The same line as the trace file keeps it, after the UTC time with
    // milliseconds that the log file and the sense CSVs stamp with too:
    // "2026-12-14T19:31:05.123Z     12.345 ms  OUT 0x3F ...".
    static std::string formatFileLine(const LinkTraceEntry& entry);

private:
    void record(LinkTraceEntry entry);
    std::string bridgeText() const;
    // With the lock held: the header, if the file has not had it yet.
    void writeFileHeader();

    const size_t ringCapacity;
    const LinkTraceOrigin origin;
    const std::chrono::steady_clock::time_point start;
    const std::chrono::system_clock::time_point started;
    mutable std::mutex mutex;
    std::deque<LinkTraceEntry> ring;
    uint64_t nextSequence = 1;
    LineSink sink;
    TrafficDecoder decoder;
    std::optional<std::string> bridgeSerial;   // none until the link noted a bridge
    std::unique_ptr<LineWriter> file;
    bool fileHasHeader = false;
    std::string fileBridge;                    // the bridge the file last named
    std::function<void(const std::string&)> fileListener;
};
