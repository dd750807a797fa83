#pragma once

#include "SlotSettings.h"

/* Where a per-slot setting switches its part of the voice on or off. The voice chain, the kick
   length and the value texts of the settings name these values here rather than repeating them. */

/** A toggle setting ("mute", "pol", "rev") counts as on above this value. */
constexpr float toggleThreshold = 0.5f;

/** The attack (ms) and the pitch drop (semitones) act only above this value; their knobs read
    "OFF" below it. */
constexpr float offThreshold = 0.05f;

/** The decay (ms) acts only below this time; from it up to the end of its range it reads "OFF"
    and the sample plays out as it is. */
constexpr float decayOffMs = 1900.0f;

/* The filters, the EQ bands, the drive and the clip switch on a margin away from their defaults
   in the table, so an untouched slot runs none of them. */
constexpr float highPassOnAbove = slotSettings[keyHp].defaultValue + 1.0f;      // 21 Hz
constexpr float lowPassOnBelow = slotSettings[keyLp].defaultValue - 1000.0f;    // 19 kHz
constexpr float eqOnBeyond = slotSettings[keyEqLo].defaultValue + 0.1f;         // +-0.1 dB
constexpr float driveOnAbove = slotSettings[keyDrive].defaultValue + 0.5f;      // 0.5 %
constexpr float clipOnAbove = slotSettings[keyClip].defaultValue + 0.5f;        // 0.5 %

static_assert (slotSettings[keyEqLo].defaultValue == 0.0f && slotSettings[keyEqMid].defaultValue == 0.0f
                   && slotSettings[keyEqHi].defaultValue == 0.0f,
               "the EQ bands switch on by their distance from 0 dB");
