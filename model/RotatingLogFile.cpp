/*
 * Appends lines to a log file and shifts it through numbered older files once it is full. append
 * opens the file on first use, and rotates and reopens it when the next line would not fit. The
 * file handle and the running byte count are shared by these steps: rotate leaves the handle null,
 * and open sets both again.
 */
#include "model/RotatingLogFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "model/Utf8Path.h"

std::filesystem::path RotatingLogFile::defaultDirectory() {
#if defined(_WIN32)
    // Windows keeps a program's own state under the local application data
    // folder; read wide, since a user name need not fit the ANSI code page.
    if (const wchar_t* local = ::_wgetenv(L"LOCALAPPDATA");
        local != nullptr && std::filesystem::path(local).is_absolute())
        return std::filesystem::path(local) / "krv610h38-configurator";
#endif
    const char* state = std::getenv("XDG_STATE_HOME");
    std::filesystem::path base;
    if (state != nullptr && std::filesystem::path(state).is_absolute()) {
        base = state;
    } else {
        // Without HOME the path starts at the current directory.
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home != nullptr ? home : ".") / ".local" / "state";
    }
    return base / "krv610h38-configurator";
}

RotatingLogFile::RotatingLogFile(std::filesystem::path directory, std::size_t maxBytes, int keep)
    : directory(std::move(directory)), maxBytes(maxBytes), keep(keep < 1 ? 1 : keep) {}

RotatingLogFile::~RotatingLogFile() {
    if (file != nullptr) std::fclose(file);
}

// Uses += because / would add a path separator: the suffix has to join the file name itself.
std::filesystem::path RotatingLogFile::rotatedPath(int generation) const {
    std::filesystem::path rotated = path();
    rotated += "." + std::to_string(generation);
    return rotated;
}

bool RotatingLogFile::open() {
    std::error_code ec;
    // The error is not checked here, since a directory that could not be made shows up as a failed
    // open just below.
    std::filesystem::create_directories(directory, ec);
    file = openFile(path(), "ab");
    if (file == nullptr) {
        error = "cannot open " + utf8FromPath(path()) + ": " + std::strerror(errno);
        return false;
    }
    // Counts what an earlier run left in the file, so the limit holds across restarts.
    const auto existing = std::filesystem::file_size(path(), ec);
    size = ec ? 0 : static_cast<std::size_t>(existing);
    return true;
}

void RotatingLogFile::rotate() {
    // Closed before renaming, as Windows normally refuses to rename an open file.
    std::fclose(file);
    file = nullptr;
    std::error_code ec;
    // Works from the oldest down so that no file is overwritten before it has moved. With keep 5,
    // .4 is deleted, .3 becomes .4, .2 becomes .3, .1 becomes .2, and the current file becomes .1.
    // Errors are ignored, as early on some generations do not exist yet.
    std::filesystem::remove(rotatedPath(keep - 1), ec);
    for (int generation = keep - 2; generation >= 1; --generation)
        std::filesystem::rename(rotatedPath(generation), rotatedPath(generation + 1), ec);
    if (keep > 1)
        std::filesystem::rename(path(), rotatedPath(1), ec);
    else
        std::filesystem::remove(path(), ec);
}

bool RotatingLogFile::append(std::string_view line) {
    if (file == nullptr && !open()) return false;
    const std::size_t length = line.size() + 1;
    // An empty file takes a line of any length, so an oversized line does not cause endless
    // rotation. With maxBytes 100 and size 95, a 4-character line still fits; a 5-character one
    // rotates first.
    if (size > 0 && size + length > maxBytes) {
        rotate();
        if (!open()) return false;
    }
    const bool written = std::fwrite(line.data(), 1, line.size(), file) == line.size() &&
                         std::fputc('\n', file) != EOF && std::fflush(file) == 0;
    if (!written) {
        error = "cannot write " + utf8FromPath(path()) + ": " + std::strerror(errno);
        return false;
    }
    size += length;
    return true;
}
