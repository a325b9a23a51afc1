// The one way both programs write a file: configurations, exported sense
// data, chart images, traces, the log, krvctl's --output and the simulated
// board's state all come through here, so that a full disk, a stalled reader
// or a link planted by another user is handled the same everywhere.
//
// A regular file is never written in place: the new contents go to a
// temporary of a fresh name beside it (created with O_EXCL|O_NOFOLLOW, so
// nothing that stood at that name before is written), every write is checked,
// and the temporary is renamed over the target only when it holds what it
// should. On any failure the temporary is removed and the old file is left
// byte for byte as it was.
//
// A symbolic link at the target is followed only where another user could not
// have planted it: the link is the user's own, or belongs to the folder's
// owner, or the folder is not both world-writable and sticky. That is the
// kernel's own rule for shared folders, kept here too because the kernel may
// not enforce it, and because the target is resolved before the rename.
//
// Anything but a regular file at the target is refused at once, without
// blocking, unless the caller writes a stream (a trace, a CSV stream) and
// accepts pipes and devices: those are opened non-blocking, so a FIFO that
// nobody reads is refused instead of waited on.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct OutputOptions {
    // Permissions of a file that did not exist (the umask applies); a
    // replaced file keeps its own unless keepPermissions is false.
    unsigned newFileMode = 0666;
    bool keepPermissions = true;
    // A FIFO with a reader, a pipe or a character device is written as it is.
    bool acceptStreams = false;
    // Where no temporary can be created (a folder the user may not write) but
    // the file itself is writable, its bytes are replaced in place once room
    // for all of them is reserved. Not atomic against a crash.
    bool inPlaceWhenFolderIsClosed = false;
    // False for files of the program's own in a folder of its own: a link at
    // the name is then replaced like a file, never written through.
    bool followLinks = true;
    // For a file written over a long time (a recording): once the file, or
    // the folder it was in, is deleted, further writes fail instead of going
    // on into a file nobody can reach. Costs a look at the file per write.
    bool failOnceRemoved = false;
};

class OutputFile {
public:
    enum class Outcome { Written, WouldBlock, Failed };

    // Opens `path` for its new contents; nullptr with the reason in `error`.
    static std::unique_ptr<OutputFile> open(const std::filesystem::path& path, const OutputOptions& options,
                                            std::string& error);
    // Whatever was not committed is discarded: the temporary is removed.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Writes all of `bytes`, or nothing of them: a write that fails part-way
    // is cut back off the file. A stream that cannot take more without
    // blocking gives WouldBlock with `done` telling how much it took; wait
    // with waitWritable() and write the rest.
    Outcome write(std::string_view bytes, std::size_t& done);
    bool writeAll(std::string_view bytes) {
        std::size_t done = 0;
        return write(bytes, done) == Outcome::Written;
    }
    // For streams that WouldBlock: true once more can be written, false when
    // `timeout` passed first.
    bool waitWritable(std::chrono::milliseconds timeout) const;

    // Puts the new file in place of the old now, while writing goes on (a
    // trace becomes visible under its name with its first line). Done by
    // commit() if not before.
    bool publish();
    // Flushes to disk, closes and puts the file in place; false with error()
    // when any of it failed, and the old file is then untouched if it was
    // not published yet.
    bool commit();

    const std::string& error() const { return failure; }
    // True for a pipe or device written as it is.
    bool isStream() const;

private:
    struct State;
    explicit OutputFile(std::unique_ptr<State> state);
    bool fail(int code);
    void discard();

    std::unique_ptr<State> state;
    std::string failure;
};

// The whole new contents of a file in one call; the reason when it failed.
std::optional<std::string> replaceFile(const std::filesystem::path& path, std::string_view contents,
                                       const OutputOptions& options = {});

// The name a link chain at `path` leads to, following each link only where
// another user could not have planted it (see above); the reason otherwise.
std::optional<std::filesystem::path> resolveOwnLinks(const std::filesystem::path& path, std::string& error);

// The text shown for a link another user could have planted.
inline constexpr std::string_view PLANTED_LINK_REFUSED =
    "it is a link in a shared folder that another user could have planted";
inline constexpr std::string_view NOT_A_REGULAR_FILE_REFUSED = "not a regular file";
inline constexpr std::string_view NO_READER_REFUSED = "no program is reading it";
inline constexpr std::string_view FILE_REMOVED = "the file or its folder was deleted";
