// Reads the one number the link needs from a HID report descriptor: the
// feature-report length in bytes, report ID byte included, as the Windows HID
// capabilities give it. The hidraw backend feeds it what the device supplies,
// so every malformed or hostile descriptor is refused, never trusted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

// Longer descriptors than the kernel itself accepts are refused.
inline constexpr size_t MAX_REPORT_DESCRIPTOR_SIZE = 4096;
// No single report may declare more data than this many bytes.
inline constexpr uint32_t MAX_FEATURE_REPORT_BYTES = 4096;
// Push without Pop deeper than this is refused.
inline constexpr size_t MAX_GLOBAL_STACK_DEPTH = 16;

struct FeatureLengthResult {
    std::optional<uint32_t> length;   // largest feature report plus its report ID byte
    std::string error;                // why length is empty
};

// The largest feature report of the descriptor, in bytes, plus one byte for
// the report ID. The byte is counted also when the descriptor uses no report
// IDs: the Windows capabilities count a zero report-ID byte there too.
FeatureLengthResult parseFeatureReportLength(std::span<const uint8_t> descriptor);

// The same, without the reason.
std::optional<uint32_t> featureReportLength(std::span<const uint8_t> descriptor);
