#pragma once

#include <array>

/** Kaiser-windowed sinc kernel, 256 entries per zero crossing over 8 crossings, plus a
    trailing zero so interpolation between entries never reads past the end. */
struct SincTable
{
    static constexpr int entriesPerZeroCrossing = 256;
    static constexpr int zeroCrossings = 8;
    static constexpr int size = 2050;

    SincTable();
    std::array<float, size> table {};
};

/** Built at static initialisation, read-only afterwards. */
extern const SincTable sincTable;

double besselI0 (double y);

void readSample (const float* left, const float* right, int numSamples, double position,
                 double rateRatio, float& outLeft, float& outRight);

void readSampleSinc (const float* left, const float* right, int numSamples, double position,
                     double rateRatio, float& outLeft, float& outRight);
