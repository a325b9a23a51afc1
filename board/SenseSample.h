// One sample of the sense stream as the board hands it to every front end:
// decoded, never a link transaction. Readings are kept raw as well, since the
// register map shows the bytes and the design's sense page converts them by
// the source it shows.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

struct SenseSample {
    using Clock = std::chrono::system_clock;
    // The source of the sense start in force when the sample was asked for
    // (a SENSE_CODE_*); values are in its unit.
    uint8_t sourceCode = 0;
    std::array<std::array<uint8_t, 4>, 2> raw{};       // [0]: chip 0x02, [1]: chip 0x05; channels 1..4
    std::array<std::array<float, 4>, 2> values{};      // raw in the source's unit
    uint8_t supplyRaw = 0;
    float supplyVolts = 0.0f;
    Clock::time_point time;
    uint32_t generation = 0;   // the sense generation it was asked under

    // chip 0x02 or 0x05, channel 1..4; 0 for anything else.
    float value(uint8_t chip, int channel) const {
        if (channel < 1 || channel > 4 || (chip != 0x02 && chip != 0x05)) return 0.0f;
        return values[chip == 0x02 ? 0 : 1][static_cast<size_t>(channel - 1)];
    }
    std::array<uint8_t, 4> rawOf(uint8_t chip) const { return raw[chip == 0x02 ? 0 : 1]; }
};
