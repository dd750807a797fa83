#pragma once

#include <cmath>

/** The playback-rate factor of a shift by `semitones`: 2 to the power of the shift in twelfths.
    Every tuning, pitch drop and note-to-frequency conversion goes through this one formula, so
    the live voice, the offline renders and the analysis agree to the bit. */
inline double semitoneRatio (double semitones) noexcept
{
    return std::pow (2.0, semitones / 12.0);
}
