#pragma once

#include <cmath>

/** The playback-rate factor of a shift by `semitones`: 2 to the power of the shift in twelfths.
    Every tuning, pitch drop and note-to-frequency conversion goes through this one formula, so
    the live voice, the offline renders and the analysis agree to the bit. */
inline double semitoneRatio (double semitones) noexcept
{
    return std::pow (2.0, semitones / 12.0);
}

/** MIDI note 69 is A at 440 Hz. */
constexpr double concertPitchHz = 440.0;
constexpr double concertPitchNote = 69.0;

/** The fractional MIDI note number of a frequency in Hz: the pitch analysis, the pitch text and
    MATCH TUNE all name a pitch through this one formula. */
inline double midiNoteFromHz (double hz) noexcept
{
    return 12.0 * std::log2 (hz / concertPitchHz) + concertPitchNote;
}
