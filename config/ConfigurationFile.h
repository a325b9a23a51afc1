// The configuration text file that holds both chips' registers: writing it
// from the two images, parsing it back, and moving it to and from disk.
// The File menu actions in the window use these; nothing here touches a chip.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "model/VardenConfiguration.h"

// The texts of a refused load, as the window's message boxes and every
// front end without a window say them.
inline constexpr std::string_view CHANNELS_ENABLED_TEXT =
    "Cannot load configuration while channels are enabled. Disable all channels (on both devices) and try again.";
inline constexpr std::string_view WRONG_FORMAT_TEXT = "File is in wrong format.";
inline constexpr std::string_view PARSE_ERROR_TEXT = "Parse Error!";

inline constexpr std::string_view MAGIC_FILE_WORD = "KRV610H38CONFIGURATOR";

// The 77-line file for the two images (chip 0x02 section, then chip 0x05),
// every line ending CR LF, no byte-order mark. Fault fields are not saved.
std::string writeConfigurationText(const VardenRegisters& first, const VardenRegisters& second);

enum class LoadOutcome { Loaded, WrongFormat, ParseError, ChannelsEnabled };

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

// The whole load decision for both front ends: refused (ChannelsEnabled)
// when either of the images the file is parsed against has a channel on,
// otherwise parseConfigurationText() on those very images. Checking one copy
// and parsing another would let an answer that arrived in between slip by.
LoadResult prepareConfigurationLoad(std::string_view contents, const VardenRegisters& first,
                                    const VardenRegisters& second);

// Writes the file through replaceFile() (platform/OutputFile.h): the contents go
// to a temporary beside it, renamed over it only once all is on disk, so the
// old file survives any failure, a full disk included. A symbolic link is
// followed, and stays a link, unless it lies in a shared sticky folder and
// belongs to neither the user nor the folder's owner: another user could have
// planted it there to have the save overwrite a file of the user's own
// elsewhere, so that save is refused.
// Anything but a regular file at the name is refused without blocking. Where
// no temporary can be created (a folder the user may not write) but the file
// itself is writable, it is overwritten in place once room for all of it is
// reserved: that keeps working, but is not atomic against a crash.
// Returns nullopt on success, otherwise the reason (e.g. "Permission denied").
std::optional<std::string> saveConfigurationFile(const std::string& path, std::string_view contents);

struct ReadResult {
    std::optional<std::string> contents;
    std::string error;  // set when contents is nullopt
};

// Reads a whole file as bytes. Anything but a regular file (a FIFO, a device
// node, a folder) is refused without blocking: it is opened non-blocking and
// its type checked before the first read. Files larger than
// MAX_CONFIGURATION_FILE_SIZE are refused: a real one is about two kilobytes.
inline constexpr std::size_t MAX_CONFIGURATION_FILE_SIZE = 1024 * 1024;
ReadResult readConfigurationFile(const std::string& path);

// Either image has a channel on (bits 0-3 of enable): the load must be refused.
bool channelsEnabled(const VardenRegisters& first, const VardenRegisters& second);
