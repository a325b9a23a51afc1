// The configuration text file that holds both chips' registers: writing it
// from the two images, parsing it back, and moving it to and from disk.
// The File menu actions in the window use these; nothing here touches a chip.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "model/VardenConfiguration.h"

inline constexpr std::string_view MAGIC_FILE_WORD = "KRV610H38CONFIGURATOR";

// The 77-line file for the two images (chip 0x02 section, then chip 0x05),
// every line ending CR LF, no byte-order mark. Fault fields are not saved.
std::string writeConfigurationText(const VardenRegisters& first, const VardenRegisters& second);

enum class LoadOutcome { Loaded, WrongFormat, ParseError };

struct LoadResult {
    LoadOutcome outcome;
    // The loaded copies. They start from the images passed in, so registers
    // the file does not mention keep their values; on any outcome other than
    // Loaded they equal the inputs.
    VardenRegisters first;
    VardenRegisters second;
    std::string detail;  // for ParseError: which line and why
};

// Parses a whole file's contents. All or nothing: a file that is cut short or
// holds a value line whose numbers cannot be read changes neither image, so
// the caller applies the copies only on Loaded.
LoadResult parseConfigurationText(std::string_view contents, const VardenRegisters& first,
                                  const VardenRegisters& second);

// Writes to a temporary file beside the target and renames it over the target
// only once everything is written, so the old file survives any failure.
// Returns nullopt on success, otherwise the reason (e.g. "Permission denied").
std::optional<std::string> saveConfigurationFile(const std::string& path, std::string_view contents);

struct ReadResult {
    std::optional<std::string> contents;
    std::string error;  // set when contents is nullopt
};

// Reads a whole file as bytes. Files larger than MAX_CONFIGURATION_FILE_SIZE
// are refused: a real one is about two kilobytes, and picking a device node or
// a huge file by mistake must not exhaust memory.
inline constexpr std::size_t MAX_CONFIGURATION_FILE_SIZE = 1024 * 1024;
ReadResult readConfigurationFile(const std::string& path);

// Either image has a channel on (bits 0-3 of enable): the load must be refused.
bool channelsEnabled(const VardenRegisters& first, const VardenRegisters& second);
