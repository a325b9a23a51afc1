// The operator log on disk: every line the Log page shows, appended to a file
// in the user's state directory and rotated at a few MiB, so that a bench
// left running for days keeps all of it while the page keeps only the
// newest lines. Plain C++; one writer (the window thread).
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

class RotatingLogFile {
public:
    static constexpr std::size_t DEFAULT_MAX_BYTES = 4u * 1024u * 1024u;
    static constexpr int DEFAULT_KEEP = 5;   // the current file and four older ones

    // "$XDG_STATE_HOME/krv610h38-configurator", else "~/.local/state/krv610h38-configurator";
    // a relative XDG_STATE_HOME is ignored, as the convention asks.
    static std::filesystem::path defaultDirectory();

    // Nothing is created until the first line.
    explicit RotatingLogFile(std::filesystem::path directory, std::size_t maxBytes = DEFAULT_MAX_BYTES,
                             int keep = DEFAULT_KEEP);
    ~RotatingLogFile();
    RotatingLogFile(const RotatingLogFile&) = delete;
    RotatingLogFile& operator=(const RotatingLogFile&) = delete;

    // Appends line and a line end, flushed at once; moves the file to .1
    // (and .1 to .2 ...) first when the line would take it past maxBytes.
    // False when the file cannot be written; the reason is in lastError().
    bool append(std::string_view line);

    // The current file: DIRECTORY/krv610h38-configurator.log; older ones end in .1 ... .N.
    std::filesystem::path path() const { return directory / "krv610h38-configurator.log"; }
    std::filesystem::path rotatedPath(int generation) const;
    const std::string& lastError() const { return error; }

private:
    bool open();
    void rotate();

    std::filesystem::path directory;
    std::size_t maxBytes;
    int keep;
    std::FILE* file = nullptr;
    std::size_t size = 0;
    std::string error;
};
