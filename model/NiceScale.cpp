#include "model/NiceScale.h"

#include <algorithm>
#include <array>
#include <cmath>

NiceScale niceScale(double low, double high, int maxIntervals) {
    if (!std::isfinite(low) || !std::isfinite(high) || !(high > low)) {
        const double base = std::isfinite(low) ? std::floor(low) : 0.0;
        return {1.0, base, base + 1.0};
    }
    const double intervals = std::max(maxIntervals, 1);
    const double rough = (high - low) / intervals;
    double power = std::pow(10.0, std::floor(std::log10(rough)));
    // A step that is a hair short of covering the range (rounding in the
    // division above) would add an interval: compare with some slack, then
    // check the rounded-out range itself.
    for (;;) {
        for (const double factor : std::array{1.0, 2.0, 5.0}) {
            const double step = factor * power;
            const double first = std::floor(low / step + 1e-9) * step;
            const double last = std::ceil(high / step - 1e-9) * step;
            if ((last - first) / step <= intervals + 1e-9) return {step, first, last};
        }
        power *= 10.0;
    }
}

int niceStepDecimals(double step) {
    if (!(step > 0) || !std::isfinite(step)) return 0;
    // 0.5 → 1, 0.2 → 1, 0.05 → 2; a tiny slack keeps 0.1 (0.1000000000000000055) at 1.
    return std::max(0, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
}
