// What the fuzz targets share: a check that stops the run with the property
// that failed, and the layout of the answer-path inputs, which the corpus
// generator writes too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// A broken property is a finding like a crash: abort, so libFuzzer keeps the input.
#define FUZZ_CHECK(condition, what)                                                          \
    do {                                                                                     \
        if (!(condition)) {                                                                  \
            std::fprintf(stderr, "property violated at %s:%d: %s\n  (%s)\n", __FILE__, __LINE__, \
                         what, #condition);                                                  \
            std::abort();                                                                    \
        }                                                                                    \
    } while (false)

namespace fuzzinput {

// The answer path reads its input as a sequence of records: one selector byte
// and one 64-byte feature report, as the bridge's reports 0x3B..0x3E come back
// (ready flag in byte 0). A short last record is padded with zeros.
inline constexpr std::size_t ANSWER_LENGTH = 64;
inline constexpr std::size_t ANSWER_RECORD = 1 + ANSWER_LENGTH;

// Selector bits 0-1: the report, 0x3B + value. Bit 2: the chip, 0x02 or 0x05.
// Bits 3-4: the sense source item (3 = the code in bits 5-7, which may be none
// the chip knows).
inline constexpr uint8_t answerSelector(uint8_t reportId, bool secondChip, uint8_t sourceItem, uint8_t rawCode = 0) {
    return static_cast<uint8_t>((reportId - 0x3B) | (secondChip ? 4 : 0) | (sourceItem << 3) | (rawCode << 5));
}

// The console target: one byte picks the chip (bit 0), the rest is the line.
}  // namespace fuzzinput
