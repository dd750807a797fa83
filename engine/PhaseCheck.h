#pragma once

#include <vector>

/** One-pole low-pass at about 200 Hz for 44100 Hz material, in place. */
void onePoleLowPass (std::vector<float>& samples);

/** Correlation of two vectors normalised by their energies; 0 when either is nearly silent. */
float normalisedCorrelation (const std::vector<float>& a, const std::vector<float>& b);
