/*
 * Builds HID report descriptors byte by byte from small item helpers and checks the feature report
 * length read out of them. parseFeatureReportLength hands back an optional length beside an error
 * text, so the two tables expect either a number or a refusal with a reason. featureReportLength
 * gives just the optional length and is run on the simulated bridge's own descriptor, on that
 * descriptor cut short, and on random bytes. Accepted lengths include one byte for the report ID.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "link/ReportDescriptor.h"
#include "sim/BridgeSimulator.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Takes the left side by value, so a chain of + grows a copy and shared pieces such as push or
// valid stay unchanged.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Short items, spelled the way descriptor listings write them.
Bytes reportSize(uint8_t bits) { return {0x75, bits}; }
Bytes reportCount(uint8_t count) { return {0x95, count}; }
// Item data is little-endian: 300 is 0x012C and goes out as 0x2C, 0x01. Counts above 255 need this
// form, as reportCount holds one byte.
Bytes reportCount16(uint16_t count) { return {0x96, uint8_t(count), uint8_t(count >> 8)}; }
Bytes reportId(uint8_t id) { return {0x85, id}; }
Bytes feature() { return {0xB1, 0x02}; }
Bytes input() { return {0x81, 0x02}; }
Bytes output() { return {0x91, 0x02}; }
const Bytes push = {0xA4};
const Bytes pop = {0xB4};
const Bytes vendorCollection = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01};
const Bytes endCollection = {0xC0};

struct LengthCase {
    const char* name;
    Bytes descriptor;
    uint32_t expected;
};

TEST(ReportDescriptorTest, FeatureLengthIsLargestFeatureReportPlusReportIdByte) {
    // Worked figures: report 7 collects 30 + 20 bytes, beats report 8 with 40, and gives 50 + 1 =
    // 51. Fields of 3 and 4 bits make 7 bits, so one byte plus the ID byte is 2. Without the Pop,
    // 100 fields of 16 bits would give 201 in place of 11. In the long item, 0x95, 0x50 read as an
    // item would set the count to 80 and give 81.
    const std::vector<LengthCase> cases = {
        {"five 63-byte reports with IDs",
         vendorCollection + reportSize(8) + reportCount(63) + reportId(0x3B) + feature() +
             reportId(0x3C) + feature() + reportId(0x3D) + feature() + reportId(0x3E) + feature() +
             reportId(0x3F) + feature() + endCollection,
         64},
        {"reports of different sizes: the largest wins",
         vendorCollection + reportSize(8) + reportId(1) + reportCount(10) + feature() +
             reportId(2) + reportCount(40) + feature() + reportId(3) + reportCount(20) + feature() +
             endCollection,
         41},
        {"items of one report ID add up",
         reportSize(8) + reportId(7) + reportCount(30) + feature() + reportId(8) +
             reportCount(40) + feature() + reportId(7) + reportCount(20) + feature(),
         51},
        {"no report IDs: the zero ID byte still counts",
         vendorCollection + reportSize(8) + reportCount(32) + feature() + endCollection, 33},
        {"partial bytes round up", reportSize(1) + reportCount(3) + feature() + reportSize(4) +
                                       reportCount(1) + feature(),
         2},
        {"input and output reports do not count",
         reportSize(8) + reportCount(200) + input() + output() + reportCount(16) + feature(), 17},
        {"Pop restores size, count and ID",
         reportSize(8) + reportCount(10) + reportId(1) + push + reportSize(16) + reportCount(100) +
             reportId(2) + pop + feature(),
         11},
        {"two-byte count and four-byte size data",
         Bytes{0x77, 0x08, 0x00, 0x00, 0x00} + reportCount16(300) + feature(), 301},
        {"feature item without data bytes", reportSize(8) + reportCount(5) + Bytes{0xB0}, 6},
        {"long item data is skipped, not read as items",
         reportSize(8) + reportCount(9) + Bytes{0xFE, 0x02, 0x10, 0x95, 0x50} + feature(), 10},
    };
    for (const auto& c : cases) {
        const auto result = parseFeatureReportLength(c.descriptor);
        // Must stop the test on failure, because the next line dereferences the optional.
        ASSERT_TRUE(result.length.has_value()) << c.name << ": " << result.error;
        EXPECT_EQ(*result.length, c.expected) << c.name;
    }
}

TEST(ReportDescriptorTest, RefusesMalformedOrAbsurdDescriptors) {
    const Bytes valid = reportSize(8) + reportCount(63) + reportId(0x3F) + feature();
    Bytes tooLong = valid;
    // 0xC0 is a complete one-byte item, so the padding does not bring in a truncated item as a
    // second fault.
    tooLong.resize(MAX_REPORT_DESCRIPTOR_SIZE + 1, 0xC0);
    Bytes deepPush = valid;
    // The <= makes one Push more than the limit.
    for (size_t i = 0; i <= MAX_GLOBAL_STACK_DEPTH; ++i)
        deepPush = deepPush + push;
    // Each item alone stays small at 255 bytes, so the sum is what has to be refused: sixteen make
    // 4080 bytes, the seventeenth makes 4335.
    Bytes overOneReport = reportSize(8) + reportCount(255);
    for (int i = 0; i < 17; ++i)   // 17 * 255 bytes > 4096
        overOneReport = overOneReport + feature();

    // Many cases put the fault behind a valid descriptor, so a length already found must be given
    // up when a later item is broken. In the overflow case both factors are 0xFFFFFFFF; their
    // product cut to 32 bits would be 1, which would pass for a one-bit field.
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"empty", {}},
        {"only input reports", reportSize(8) + reportCount(8) + input()},
        {"only empty feature reports", reportSize(8) + reportCount(0) + feature()},
        {"truncated short item", valid + Bytes{0x96, 0x01}},
        {"truncated four-byte item", valid + Bytes{0x77, 0x08, 0x00}},
        {"truncated long item header", valid + Bytes{0xFE, 0x05}},
        {"truncated long item data", valid + Bytes{0xFE, 0x05, 0x10, 0x01, 0x02}},
        {"Pop without Push", valid + pop},
        {"Push deeper than the limit", deepPush},
        {"report ID 0", reportSize(8) + reportCount(8) + reportId(0) + feature()},
        {"report ID beyond a byte",
         reportSize(8) + reportCount(8) + Bytes{0x86, 0x00, 0x01} + feature()},
        {"size times count overflows",
         Bytes{0x77, 0xFF, 0xFF, 0xFF, 0xFF} + Bytes{0x97, 0xFF, 0xFF, 0xFF, 0xFF} + feature()},
        {"one item larger than a report may be",
         reportSize(8) + reportCount16(MAX_FEATURE_REPORT_BYTES + 1) + feature()},
        {"items adding up beyond a report", overOneReport},
        {"descriptor longer than the limit", tooLong},
    };
    for (const auto& [name, descriptor] : cases) {
        const auto result = parseFeatureReportLength(descriptor);
        // value_or keeps the failure message from reading an empty optional.
        EXPECT_FALSE(result.length.has_value()) << name << " gave " << result.length.value_or(0);
        EXPECT_FALSE(result.error.empty()) << name;
    }
}

TEST(ReportDescriptorTest, BridgeDeclaresItsFeatureReportLength) {
    EXPECT_EQ(featureReportLength(BridgeSimulator::reportDescriptor()),
              BridgeSimulator::FEATURE_REPORT_LENGTH);
}

// Device-supplied bytes: cut anywhere or replaced by noise, the parser must
// stay inside the buffer (the sanitizer build checks that) and never report
// more than one report may hold.
TEST(ReportDescriptorTest, SurvivesTruncationAndNoise) {
    // Binding to a const reference works whether the simulator returns a reference or a temporary,
    // whose life it would extend.
    const Bytes& bridge = BridgeSimulator::reportDescriptor();
    const auto full = featureReportLength(bridge);
    ASSERT_TRUE(full.has_value());
    for (size_t cut = 0; cut < bridge.size(); ++cut) {
        const Bytes prefix(bridge.begin(), bridge.begin() + static_cast<std::ptrdiff_t>(cut));
        const auto length = featureReportLength(prefix);
        // A cut may fall between two items and leave a shorter descriptor that still parses, so a
        // length is allowed here but may not exceed the full one.
        if (length) {
            EXPECT_LE(*length, *full) << "cut at " << cut;
        }
    }

    // The fixed seed gives the same byte sequence in each run, so the round number in a failure
    // message is enough to reproduce it.
    std::mt19937 random(20240611);
    for (int round = 0; round < 3000; ++round) {
        Bytes noise(random() % 200);
        for (auto& byte : noise) byte = static_cast<uint8_t>(random());
        const auto length = featureReportLength(noise);
        if (length) {
            // Reports without data are refused, so the smallest length is one data byte plus the
            // ID byte.
            EXPECT_GE(*length, 2u) << "round " << round;
            EXPECT_LE(*length, MAX_FEATURE_REPORT_BYTES + 1) << "round " << round;
        }
    }
}

}  // namespace
