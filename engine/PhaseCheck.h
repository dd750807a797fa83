#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

/** Worst pair correlations below these make a clash or a slight opposition. */
constexpr float phaseClashThreshold = -0.25f;
constexpr float phaseOpposedThreshold = 0.1f;

/** Multiplier of the change hash (the 64-bit FNV prime). */
constexpr uint64_t changeHashPrime = 0x100000001b3ull;

/** The feedback of the phase check's one-pole low-pass: a pole of 2 pi 200 / 44100 (200 Hz at
    the preview rate), written to single precision. FIX PHASE weighs its candidates with the same
    filter, so both take it from here. */
inline float lowEndFeedback() noexcept
{
    return std::exp (-0.028495172f);
}

/** Two passes of a one-pole low-pass at 200 Hz for 44100 Hz material, each from rest, in place. */
void onePoleLowPass (std::vector<float>& samples);

/** Correlation of two vectors normalised by their energies; 0 when either is nearly silent. */
float normalisedCorrelation (const std::vector<float>& a, const std::vector<float>& b);
