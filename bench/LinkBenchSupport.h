// What the link benchmarks share: a waiter for the receive event and the
// request every round trip makes (a register read, the console's exchange).
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace linkbench {

// Counts finished transactions; the benchmark thread spins on it, so the
// figure is the link's and not a condition variable's wake-up.
class AnswerCounter {
public:
    void answered() { count.fetch_add(1, std::memory_order_release); }
    uint64_t seen() const { return count.load(std::memory_order_acquire); }
    void waitBeyond(uint64_t before) const {
        for (int spins = 0; count.load(std::memory_order_acquire) <= before; ++spins) {
#if defined(__x86_64__) || defined(__i386__)
            _mm_pause();
#endif
            // On a busy machine the worker may need this core.
            if (spins % 64 == 63) std::this_thread::yield();
        }
    }

private:
    std::atomic<uint64_t> count{0};
};

// The register read's command bytes: 3F EF BE FE CA 06 02 21.
inline std::vector<uint8_t> readRegisterCommand() { return {0x3F, 0xEF, 0xBE, 0xFE, 0xCA, 0x06, 0x02, 0x21}; }

}  // namespace linkbench
