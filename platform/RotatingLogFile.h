// The operator log on disk: every line the Log page shows, appended to a file
// in the user's state directory and rotated at a few MiB, so that a bench
// left running for days keeps all of it while the page keeps only the
// newest lines. Plain C++; the window feeds it from a LineWriter's thread.
//
// Several writers may share one folder (two windows, even two programs): a
// line is appended whole, in one write, and every writer takes a lock file
// beside the log before it looks at the size, rotates or writes. Under that
// lock a writer whose file was rotated away reopens the current one, so no
// line goes to a file that is already deleted, and the size is read from the
// file itself, so the limit holds whoever wrote last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/LineWriter.h"
#include "platform/StateFolder.h"

class RotatingLogFile {
public:
    static constexpr std::size_t DEFAULT_MAX_BYTES = 4u * 1024u * 1024u;
    static constexpr int DEFAULT_KEEP = 5;   // the current file and four older ones
    static constexpr std::string_view FILE_NAME = "krv610h38-configurator.log";

    // Why defaultDirectory() found no place, in words for the user.
    static constexpr std::string_view NO_DIRECTORY = NO_STATE_FOLDER;

    // The private folder kept across sessions (StateFolder.h), or an empty
    // path: the log is then not kept at all.
    static std::filesystem::path defaultDirectory();

    // Nothing is created until the first line; missing folders are made 0700.
    explicit RotatingLogFile(std::filesystem::path directory, std::size_t maxBytes = DEFAULT_MAX_BYTES,
                             int keep = DEFAULT_KEEP);
    ~RotatingLogFile();
    RotatingLogFile(const RotatingLogFile&) = delete;
    RotatingLogFile& operator=(const RotatingLogFile&) = delete;

    // Appends line and a line end in one write; moves the file to .1 (and .1
    // to .2 ...) first when the line would take it past maxBytes. A write
    // that fails part-way is cut off again, and should even that fail, the
    // next line starts on a line of its own. False when the line was not
    // written; the reason is in lastError(). One thread at a time.
    bool append(std::string_view line);

    // The current file: DIRECTORY/krv610h38-configurator.log; older ones end in .1 ... .N.
    std::filesystem::path path() const { return directory / FILE_NAME; }
    std::filesystem::path rotatedPath(int generation) const;
    // The lock every writer of this folder takes: DIRECTORY/krv610h38-configurator.log.lock.
    std::filesystem::path lockPath() const;
    const std::string& lastError() const { return error; }

private:
    struct Handles;   // the system's handles of the log and the lock file

    bool openLock();
    bool openCurrent();
    bool rotate();
    bool writeLine(bool startOnNewLine);
    bool fail(const std::string& what, const std::filesystem::path& file, const std::string& reason);

    const std::filesystem::path directory;
    const std::size_t maxBytes;
    const int keep;
    std::unique_ptr<Handles> handles;
    std::string pending;        // the line being appended, with its line end
    uint64_t size = 0;          // the current file's size, read under the lock
    // The size our last whole line left the file at: while the file still
    // has it, it ends in a line end and need not be read to know that.
    int64_t wholeAt = -1;
    std::string error;
};

// Lines from a LineWriter into `log`, which must outlive the writer.
std::unique_ptr<LineWriter::Target> rotatingLogTarget(RotatingLogFile& log);
