#include "config/ConfigurationFile.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <system_error>
#include <vector>

#include "platform/OutputFile.h"
#include "model/RegisterMap.h"
#include "platform/ErrorText.h"
#include "platform/Utf8Path.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr std::string_view LINE_END = "\r\n";

struct SectionLayout {
    std::string_view header;
    std::string_view addressLine;
};

// The loader insists on "2" and "5" as the address lines, so the saver writes
// exactly those rather than whatever an image's address field holds; in the
// program the two images are always 0x02 and 0x05, so the outcome is the same.
constexpr std::array<SectionLayout, 2> SECTIONS{{
    {"/* Device Address #1 (0x02) */", "2"},
    {"/* Device Address #2 (0x05) */", "5"},
}};

void appendLine(std::string& out, std::string_view line) {
    out.append(line);
    out.append(LINE_END);
}

void appendSection(std::string& out, const SectionLayout& layout, const VardenRegisters& image) {
    appendLine(out, layout.header);
    appendLine(out, layout.addressLine);
    for (const RegisterInfo& reg : REGISTER_MAP) {
        out.append("/* ").append(reg.name).append(" */").append(LINE_END);
        out.append(std::to_string(reg.address))
            .append(",")
            .append(std::to_string(image.*reg.field))
            .append(LINE_END);
    }
}

// Lines end at CR LF, LF or CR. A terminator at the very end does not start
// another (empty) line, so a saved file has exactly 77 lines.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(text.substr(start, i - start));
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            ++i;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n'; }

// A decimal integer in 32-bit signed range with optional blanks around it and
// an optional sign directly before the digits.
std::optional<int32_t> parseDecimal32(std::string_view field) {
    std::size_t begin = 0;
    std::size_t end = field.size();
    while (begin < end && isBlank(field[begin])) ++begin;
    while (end > begin && isBlank(field[end - 1])) --end;
    bool negative = false;
    if (begin < end && (field[begin] == '+' || field[begin] == '-')) {
        negative = field[begin] == '-';
        ++begin;
    }
    if (begin == end) return std::nullopt;

    // One past the largest magnitude, so leading zeros of any length still parse.
    constexpr int64_t LIMIT = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    int64_t magnitude = 0;
    for (std::size_t i = begin; i < end; ++i) {
        const char c = field[i];
        if (c < '0' || c > '9') return std::nullopt;
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > LIMIT) return std::nullopt;
    }
    if (!negative && magnitude == LIMIT) return std::nullopt;
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

uint8_t lowByte(int32_t value) { return static_cast<uint8_t>(static_cast<uint32_t>(value) & 0xFFu); }

// Applies one candidate line of a section to its image. Returns an error text
// for a value line whose numbers cannot be read; every other line that is not
// a value line is skipped without complaint.
std::optional<std::string> applyLine(std::string_view line, VardenRegisters& image) {
    if (line.find("/*") != std::string_view::npos) return std::nullopt;
    const std::size_t comma = line.find(',');
    if (comma == std::string_view::npos || line.find(',', comma + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    const auto address = parseDecimal32(line.substr(0, comma));
    const auto value = parseDecimal32(line.substr(comma + 1));
    if (!address) return std::string("register address is not a 32-bit decimal number");
    if (!value) return std::string("register value is not a 32-bit decimal number");

    if (const RegisterInfo* reg = findRegister(lowByte(*address))) image.*reg->field = lowByte(*value);
    return std::nullopt;
}

std::string lineDetail(std::size_t index, std::string_view why) {
    return "line " + std::to_string(index + 1) + ": " + std::string(why);
}

constexpr std::string_view NOT_A_REGULAR_FILE = "Not a regular file";

// Closes a stdio file on early exits.
struct FileCloser {
    void operator()(std::FILE* file) const {
        if (file) std::fclose(file);
    }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

std::string writeConfigurationText(const VardenRegisters& first, const VardenRegisters& second) {
    std::string out;
    appendLine(out, MAGIC_FILE_WORD);
    appendSection(out, SECTIONS[0], first);
    appendSection(out, SECTIONS[1], second);
    return out;
}

LoadResult parseConfigurationText(std::string_view contents, const VardenRegisters& first,
                                  const VardenRegisters& second) {
    auto refuse = [&](LoadOutcome outcome, std::string detail) {
        return LoadResult{outcome, first, second, std::move(detail)};
    };

    constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
    if (contents.starts_with(BYTE_ORDER_MARK)) contents.remove_prefix(BYTE_ORDER_MARK.size());
    const std::vector<std::string_view> lines = splitLines(contents);

    if (lines.empty() || lines[0] != MAGIC_FILE_WORD) {
        return refuse(LoadOutcome::WrongFormat, lineDetail(0, "not the magic word"));
    }
    if (lines.size() < 3) return refuse(LoadOutcome::ParseError, lineDetail(2, "missing"));
    if (lines[2] != "2") return refuse(LoadOutcome::ParseError, lineDetail(2, "expected \"2\""));
    if (lines.size() < 4) {
        return refuse(LoadOutcome::ParseError, lineDetail(3, "file ends before the first section"));
    }

    LoadResult result{LoadOutcome::Loaded, first, second, {}};

    // Line 4 always belongs to the first section, even when it reads "5".
    std::size_t index = 3;
    for (; index < lines.size(); ++index) {
        if (index > 3 && lines[index] == "5") break;
        if (auto error = applyLine(lines[index], result.first)) {
            return refuse(LoadOutcome::ParseError, lineDetail(index, *error));
        }
    }
    if (index == lines.size()) {
        return refuse(LoadOutcome::ParseError,
                      lineDetail(index, "file ends before the second section's \"5\" line"));
    }
    for (; index < lines.size(); ++index) {
        if (auto error = applyLine(lines[index], result.second)) {
            return refuse(LoadOutcome::ParseError, lineDetail(index, *error));
        }
    }
    return result;
}

std::optional<std::string> saveConfigurationFile(const std::string& path, std::string_view contents) {
    OutputOptions options;
    // A folder the user may not write but a file there that they may: the
    // file is written in place, as it always could be.
    options.inPlaceWhenFolderIsClosed = true;
    return replaceFile(pathFromUtf8(path), contents, options);
}

ReadResult readConfigurationFile(const std::string& path) {
#if defined(_WIN32)
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path name = pathFromUtf8(path);
    const fs::file_status status = fs::status(name, ec);
    if (ec) return {std::nullopt, ec.message()};
    if (!fs::is_regular_file(status)) return {std::nullopt, std::string(NOT_A_REGULAR_FILE)};
    FileHandle file(openFile(name, "rb"));
    if (!file) return {std::nullopt, errnoText(errno)};
    std::string contents;
    std::array<char, 4096> chunk{};
    while (true) {
        const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file.get());
        if (got < chunk.size() && std::ferror(file.get())) return {std::nullopt, errnoText(errno)};
        contents.append(chunk.data(), got);
        if (contents.size() > MAX_CONFIGURATION_FILE_SIZE) return {std::nullopt, "File too large"};
        if (got < chunk.size()) break;
    }
    return {std::move(contents), {}};
#else
    // Non-blocking, so that opening a FIFO with no writer returns at once
    // instead of waiting for one; the type check then refuses it.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) return {std::nullopt, errnoText(errno)};
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{descriptor};

    struct stat info {};
    if (::fstat(descriptor, &info) != 0) return {std::nullopt, errnoText(errno)};
    if (!S_ISREG(info.st_mode)) return {std::nullopt, std::string(NOT_A_REGULAR_FILE)};

    std::string contents;
    std::array<char, 4096> chunk{};
    while (true) {
        const ssize_t got = ::read(descriptor, chunk.data(), chunk.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return {std::nullopt, errnoText(errno)};
        }
        if (got == 0) break;
        contents.append(chunk.data(), static_cast<std::size_t>(got));
        if (contents.size() > MAX_CONFIGURATION_FILE_SIZE) return {std::nullopt, "File too large"};
    }
    return {std::move(contents), {}};
#endif
}

LoadResult prepareConfigurationLoad(std::string_view contents, const VardenRegisters& first,
                                    const VardenRegisters& second) {
    if (channelsEnabled(first, second)) return LoadResult{LoadOutcome::ChannelsEnabled, first, second, {}};
    return parseConfigurationText(contents, first, second);
}

bool channelsEnabled(const VardenRegisters& first, const VardenRegisters& second) {
    return anyChannelOn(first.enable) || anyChannelOn(second.enable);
}
