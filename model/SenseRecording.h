// A recording of the sense stream: every sample, from the moment it starts
// until it is stopped, as CSV rows in a file, whatever the window's chart
// keeps. Rows go to the file on a LineWriter's thread, so a slow or full disk
// never holds up the window. Plain C++; the window starts, feeds and stops it.
//
// The file is the sense CSV of the window's export and of krvctl, with its
// metadata lines first and a column for each of the four channels. A write
// that fails (a full disk, a deleted file or folder) is told once through the
// problem listener; the lines already in the file stay whole, so what was
// recorded up to then reads as a complete CSV.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/LineWriter.h"
#include "model/SenseCsv.h"
#include "model/SenseHistory.h"

class SenseRecording {
public:
    // Creates the file at path and queues its metadata and header;
    // metadata.started is the moment the "seconds" column counts from.
    // nullptr with the reason when the file cannot be created. `name` starts
    // every problem text ("Sense recording /tmp/run.csv"). The listener is
    // told the first problem, once, on the writer's thread: it must be quick
    // and must not call back into the recording.
    static std::unique_ptr<SenseRecording> start(const std::filesystem::path& path, std::string name,
                                                 const SenseCsvMetadata& metadata,
                                                 LineWriter::ProblemListener listener, std::string& error);
    // Stops without waiting for a target that does not move.
    ~SenseRecording();
    SenseRecording(const SenseRecording&) = delete;
    SenseRecording& operator=(const SenseRecording&) = delete;

    // No one is told problems from now on (its listener is going away).
    void forgetProblemListener();

    // Queues one row with all four channels; returns at once.
    void append(const SenseHistory::Sample& sample);
    uint64_t rows() const { return appended; }

    // Writes out what is queued (giving up once the file took nothing for
    // `stall`) and closes the file; what went wrong, if anything.
    std::optional<std::string> stop(std::chrono::milliseconds stall);
    std::optional<std::string> problem() const { return writer->problem(); }

private:
    SenseRecording(std::unique_ptr<LineWriter> writer, std::chrono::system_clock::time_point started);

    std::unique_ptr<LineWriter> writer;
    const std::chrono::system_clock::time_point started;
    uint64_t appended = 0;
};
