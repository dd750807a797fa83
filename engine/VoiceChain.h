#pragma once

#include "Voice.h"

#include <algorithm>
#include <cmath>

/** One normalised second-order section, already divided by a0. */
struct BiquadCoefficients
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
};

/** Direct Form I memory of one section for one channel. */
struct BiquadState
{
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
};

/** Filter memory of one voice: [section in chain order][channel]. */
struct VoiceChainState
{
    BiquadState sections[5][2] {};
};

/** The designed filter chain, EQ, drive and clip of one voice. */
struct VoiceChain
{
    BiquadCoefficients highPass, lowPass, lowShelf, midPeak, highShelf;
    bool hpOn = false, lpOn = false, lowShelfOn = false, midPeakOn = false, highShelfOn = false;
    bool driveOn = false, clipOn = false;
    float driveAmount = 1.0f;
    float driveNorm = 1.0f;
    float clipLevel = 1.0f;
    float clipInverse = 1.0f;
};

/** Per-render constants read by the envelope. The first nine fields belong to the render,
    the rest are filled from the slot's parameters. */
struct VoiceConstants
{
    double rateRatio = 1.0;
    float outputScale = 1.0f;
    double outputRate = 44100.0;
    bool punchOn = false;
    bool kickFadeOn = false;
    double kickLength = 0.0;
    double fadeStart = 0.0;
    TrimSegment trim;
    double envelopeOffset = 0.0;

    float slotGain = 1.0f;
    bool attackOn = false, decayOn = false;
    double attackLength = 0.0, attackInverse = 0.0, decayFactor = 1.0;
    bool dropOn = false;
    double dropRatio = 1.0, dropInverse = 0.0;
};

// The chain's fixed corners and shapes.
constexpr double lowShelfCorner = 120.0;
constexpr double midPeakCentre = 800.0;
constexpr double midPeakQ = 0.9;
constexpr double highShelfCorner = 4000.0;

/** Second-order designs from the usual audio-EQ cookbook formulas, in double precision and
    stored as float. Every corner is first limited to 0.45 of `sampleRate`, so a design never
    reaches the Nyquist frequency at low output rates. */
BiquadCoefficients makeHighPass (double corner, double sampleRate);
BiquadCoefficients makeLowPass (double corner, double sampleRate);
BiquadCoefficients makeLowShelf (double corner, double gainDb, double sampleRate);
BiquadCoefficients makeHighShelf (double corner, double gainDb, double sampleRate);
BiquadCoefficients makePeak (double centre, double gainDb, double q, double sampleRate);

/** Single-precision tanh, rounded once from a double-precision evaluation: the float result is
    the correctly rounded one, and the double exponential is much cheaper per sample than the
    float library routine. */
inline float tanhOf (float x) noexcept
{
    const double d = x;
    const double magnitude = std::abs (d);

    if (magnitude < 0x1p-12)             // the series is exact to double precision here
        return (float) (d - d * d * d / 3.0);

    if (magnitude > 10.0)                // tanh is 1 to float precision, and exp would overflow later
        return std::copysign (1.0f, x);

    const double e = std::exp (2.0 * d);
    return (float) ((e - 1.0) / (e + 1.0));
}

/** One Direct Form I step of a section, summed in a fixed order so every build gives the same result. */
inline float runBiquad (const BiquadCoefficients& c, BiquadState& s, float x) noexcept
{
    const float y = ((s.x1 * c.b1 + x * c.b0) + c.b2 * s.x2) - s.y1 * c.a1 - c.a2 * s.y2;
    s.x2 = s.x1;
    s.x1 = x;
    s.y2 = s.y1;
    s.y1 = y;
    return y;
}

/** Runs one sample of one channel (0 or 1) through the chain, updating that channel's memory.
    Inline, because the live voice calls it twice per output sample. */
inline float processVoiceChain (const VoiceChain& chain, VoiceChainState& state, int channel, float x)
{
    auto* const sections = state.sections;

    if (chain.hpOn)        x = runBiquad (chain.highPass,  sections[0][channel], x);
    if (chain.lpOn)        x = runBiquad (chain.lowPass,   sections[1][channel], x);
    if (chain.lowShelfOn)  x = runBiquad (chain.lowShelf,  sections[2][channel], x);
    if (chain.midPeakOn)   x = runBiquad (chain.midPeak,   sections[3][channel], x);
    if (chain.highShelfOn) x = runBiquad (chain.highShelf, sections[4][channel], x);

    if (chain.driveOn)
        x = tanhOf (x * chain.driveAmount) * chain.driveNorm;

    if (chain.clipOn)
        x = std::min (std::max (x, -chain.clipLevel), chain.clipLevel) * chain.clipInverse;

    return x;
}
