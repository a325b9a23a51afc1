/*
 * Starts, feeds and closes a CSV recording of sense samples. start() opens the file, hands it to a
 * LineWriter and queues the metadata and header before it returns a recording, so append() can
 * only add rows below them. stop() and the destructor both close the writer and differ in how long
 * they bear a stall.
 */
#include "model/SenseRecording.h"

#include <array>

namespace {

constexpr std::array<int, SenseHistory::CHANNELS> ALL_CHANNELS{1, 2, 3, 4};

}  // namespace

std::unique_ptr<SenseRecording> SenseRecording::start(const std::filesystem::path& path, std::string name,
                                                      const SenseCsvMetadata& metadata,
                                                      LineWriter::ProblemListener listener, std::string& error) {
    OutputOptions options;
    // A named pipe works as well as a file: a script may read the rows as they come.
    options.acceptStreams = true;
    options.failOnceRemoved = true;
    std::unique_ptr<OutputFile> file = OutputFile::open(path, options, error);
    if (!file) return nullptr;
    auto writer = std::make_unique<LineWriter>(outputFileTarget(std::move(file)), std::move(name));
    // Set before the first write, so that a failure on the metadata lines already reaches the
    // listener.
    writer->setProblemListener(std::move(listener));
    for (const std::string& line : senseCsvMetadataLines(metadata)) writer->write(line);
    // Metadata without a source gets the column header of the first entry in SENSE_SOURCES.
    writer->write(senseCsvHeader(metadata.source ? *metadata.source : SENSE_SOURCES[0], ALL_CHANNELS));
    // The constructor is private, which std::make_unique cannot reach, hence the plain new.
    return std::unique_ptr<SenseRecording>(new SenseRecording(std::move(writer), metadata.started));
}

SenseRecording::SenseRecording(std::unique_ptr<LineWriter> writer, std::chrono::system_clock::time_point started)
    : writer(std::move(writer)), started(started) {}

SenseRecording::~SenseRecording() { writer->close(std::chrono::milliseconds(0)); }

void SenseRecording::forgetProblemListener() { writer->setProblemListener({}); }

void SenseRecording::append(const SenseHistory::Sample& sample) {
    // Seconds as a fraction: a sample taken 1500 ms after the start gives 1.5.
    const std::chrono::duration<double> since = sample.time - started;
    writer->write(senseCsvRow(sample.time, since.count(), sample.values));
    // Counts rows queued, not rows that have reached the file.
    ++appended;
}

std::optional<std::string> SenseRecording::stop(std::chrono::milliseconds stall) {
    writer->close(stall);
    return writer->problem();
}
