#pragma once

#include <cstdint>

/** The stretch of a slot's sample that one voice plays, after the start and end trims
    and the direction of play. */
struct TrimSegment
{
    int32_t start = 0;
    int32_t direction = 1;
    double length = 0.0;
    double span = 0.0;
    double fadeInLength = 0.0;
    double fadeInInverse = 0.0;
    double fadeOutLength = 0.0;
    double fadeOutInverse = 0.0;
    bool hasFades = false;
    bool valid = false;
};

/** The moving state of one voice. */
struct VoiceCursor
{
    double position = 0.0;
    double decayLevel = 1.0;
};

/** The longest edge fade at a trimmed end of a sample, in seconds of the file. */
constexpr double trimFadeSeconds = 0.0015;

/** How long a re-triggered voice takes to fade out, in seconds. */
constexpr double releaseFadeSeconds = 0.004;

/** The level (-60 dB) the decay reaches at the end of its time, and at which a voice stops. */
constexpr double decaySilenceLevel = 0.001;
