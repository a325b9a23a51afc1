// Tick steps a reader takes in at a glance: 1, 2 or 5 times a power of ten.
// The chart's value axis and its time scale both place their ticks by these;
// plain arithmetic, worked out once per sample and never per point.
#pragma once

struct NiceScale {
    double step = 1.0;   // 1, 2 or 5 × 10^n
    double low = 0.0;    // the range rounded outward to whole steps
    double high = 1.0;
};

// The smallest 1-2-5 step that covers [low, high] in at most maxIntervals
// steps, with the range rounded outward to it. An empty or inverted range
// (or one that is not finite) gets step 1 around low; maxIntervals below 1
// counts as 1.
NiceScale niceScale(double low, double high, int maxIntervals);

// The decimals a multiple of step needs to be written exactly: 0 for 1, 2, 5,
// 10 ...; 1 for 0.5, 0.2; 2 for 0.05.
int niceStepDecimals(double step);
