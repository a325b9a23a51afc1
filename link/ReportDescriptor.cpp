/*
 * Walks the descriptor once from front to back, one item at a time. Global items update the
 * current report size, count and ID, and each Feature item adds size times count bits to the total
 * kept for the current ID. After the last item the largest total is rounded up to bytes and gains
 * one for the ID byte. The first broken rule ends the walk with an empty length and a reason that
 * names the byte offset where one applies.
 */
#include "link/ReportDescriptor.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

constexpr uint8_t LONG_ITEM_PREFIX = 0xFE;

enum ItemType : uint8_t { MAIN_ITEM = 0, GLOBAL_ITEM = 1, LOCAL_ITEM = 2, RESERVED_ITEM = 3 };

constexpr uint8_t MAIN_FEATURE = 0xB;

constexpr uint8_t GLOBAL_REPORT_SIZE = 0x7;
constexpr uint8_t GLOBAL_REPORT_ID = 0x8;
constexpr uint8_t GLOBAL_REPORT_COUNT = 0x9;
constexpr uint8_t GLOBAL_PUSH = 0xA;
constexpr uint8_t GLOBAL_POP = 0xB;

// Kept in bits because fields need not fill whole bytes: 4096 * 8 = 32768.
constexpr uint64_t MAX_REPORT_BITS = uint64_t{MAX_FEATURE_REPORT_BYTES} * 8;

// The part of the global state that decides report sizes; Push and Pop save
// and restore exactly this.
struct GlobalState {
    uint32_t reportSize = 0;
    uint32_t reportCount = 0;
    uint8_t reportId = 0;
};

FeatureLengthResult refuse(std::string why) {
    return FeatureLengthResult{std::nullopt, std::move(why)};
}

std::string at(size_t offset) {
    return " at byte " + std::to_string(offset);
}

}  // namespace

FeatureLengthResult parseFeatureReportLength(std::span<const uint8_t> descriptor) {
    if (descriptor.size() > MAX_REPORT_DESCRIPTOR_SIZE)
        return refuse("report descriptor of " + std::to_string(descriptor.size()) +
                      " bytes is longer than " + std::to_string(MAX_REPORT_DESCRIPTOR_SIZE));

    GlobalState global;
    std::vector<GlobalState> stack;
    // Feature bits declared so far, per report ID (0 while no ID is in use).
    std::array<uint64_t, 256> featureBits{};
    bool anyFeature = false;

    size_t offset = 0;
    while (offset < descriptor.size()) {
        const uint8_t prefix = descriptor[offset];

        // Must be tested before the prefix is split: 0xFE would otherwise pass for a reserved
        // short item with two data bytes, and the rest of the long item would be read as items.
        if (prefix == LONG_ITEM_PREFIX) {
            // No long item tags are defined; only their length matters, to skip them.
            if (descriptor.size() - offset < 3)
                return refuse("truncated long item" + at(offset));
            const size_t dataSize = descriptor[offset + 1];
            // The check above guarantees three header bytes, so this subtraction cannot wrap below
            // zero.
            if (descriptor.size() - offset - 3 < dataSize)
                return refuse("truncated long item" + at(offset));
            offset += 3 + dataSize;
            continue;
        }

        const size_t sizeCode = prefix & 0x03;
        // Size code 3 stands for four data bytes. For example 0x95 0x40 splits into size code 1,
        // type 1 and tag 9: a report count of 64.
        const size_t dataSize = sizeCode == 3 ? 4 : sizeCode;
        const auto type = static_cast<ItemType>((prefix >> 2) & 0x03);
        const uint8_t tag = prefix >> 4;
        if (descriptor.size() - offset - 1 < dataSize)
            return refuse("truncated item" + at(offset));

        // Data bytes come lowest first, so 0x00 0x01 gives 256. An item without data keeps 0,
        // which makes a bare Report ID item invalid below.
        uint32_t value = 0;
        for (size_t i = 0; i < dataSize; ++i)
            value |= uint32_t{descriptor[offset + 1 + i]} << (8 * i);

        if (type == MAIN_ITEM && tag == MAIN_FEATURE) {
            // Widened before multiplying: 0x10000 times 0x10000 would wrap to 0 in 32 bits and
            // slip past the limit.
            const uint64_t bits = uint64_t{global.reportSize} * global.reportCount;
            // Feature items with the same ID add up to one report, even when items of other IDs
            // stand between them.
            uint64_t& total = featureBits[global.reportId];
            if (bits > MAX_REPORT_BITS || total + bits > MAX_REPORT_BITS)
                return refuse("feature report " + std::to_string(global.reportId) +
                              " is longer than " + std::to_string(MAX_FEATURE_REPORT_BYTES) +
                              " bytes" + at(offset));
            total += bits;
            anyFeature = true;
        } else if (type == GLOBAL_ITEM) {
            switch (tag) {
            case GLOBAL_REPORT_SIZE:
                global.reportSize = value;
                break;
            case GLOBAL_REPORT_COUNT:
                global.reportCount = value;
                break;
            case GLOBAL_REPORT_ID:
                // Report ID 0 is reserved for "no report ID"; a device that
                // names it (or a larger value than a byte) is broken.
                if (value == 0 || value > 255)
                    return refuse("invalid report ID " + std::to_string(value) + at(offset));
                global.reportId = static_cast<uint8_t>(value);
                break;
            case GLOBAL_PUSH:
                if (stack.size() >= MAX_GLOBAL_STACK_DEPTH)
                    return refuse("global item stack deeper than " +
                                  std::to_string(MAX_GLOBAL_STACK_DEPTH) + at(offset));
                stack.push_back(global);
                break;
            case GLOBAL_POP:
                if (stack.empty())
                    return refuse("Pop without Push" + at(offset));
                // The report ID comes back too, so Feature items after the Pop count towards the
                // ID in force at the Push.
                global = stack.back();
                stack.pop_back();
                break;
            default:
                break;
            }
        }
        offset += 1 + dataSize;
    }

    if (!anyFeature)
        return refuse("report descriptor declares no feature reports");
    const uint64_t largestBits = *std::max_element(featureBits.begin(), featureBits.end());
    // Feature items with a size or count of 0 set anyFeature but add no bits.
    if (largestBits == 0)
        return refuse("report descriptor declares only empty feature reports");
    // Partial bytes round up: 512 bits give 64 + 1 = 65, and 12 bits give 2 + 1 = 3. The limit on
    // each total keeps the result at 4097 or less, so the cast loses nothing.
    return FeatureLengthResult{static_cast<uint32_t>((largestBits + 7) / 8 + 1), {}};
}

std::optional<uint32_t> featureReportLength(std::span<const uint8_t> descriptor) {
    return parseFeatureReportLength(descriptor).length;
}
