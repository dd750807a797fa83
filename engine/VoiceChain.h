#pragma once

#include "Voice.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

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

#if defined (__SSE2__) || defined (_M_X64) || defined (_M_AMD64)
 #include <emmintrin.h>
 #define THUMPWRIGHT_CHAIN_SSE2 1
#endif

/** The double-precision exponential behind the drive's tanh, for |x| up to about 700: 2^n times
    a degree-13 Taylor polynomial on |r| <= ln 2 / 2, whose truncation (below 1e-17) and rounding
    (a few units in the last place) stay far below what rounding the tanh to float can see. The
    scalar form here and the two-lane form of the chain do the same operations in the same order,
    so both give the same bits. */
namespace exp_detail
{
constexpr double inverseLn2 = 1.4426950408889634074;
constexpr double ln2High = 6.93147180369123816490e-01;     // few enough bits that n x ln2High is exact
constexpr double ln2Low = 1.90821492927058770002e-10;
constexpr double roundingShifter = 6755399441055744.0;     // 1.5 x 2^52: adding it rounds to an integer
constexpr double taylor[] { 1.0 / 6227020800.0, 1.0 / 479001600.0, 1.0 / 39916800.0, 1.0 / 3628800.0,
                            1.0 / 362880.0, 1.0 / 40320.0, 1.0 / 5040.0, 1.0 / 720.0, 1.0 / 120.0,
                            1.0 / 24.0, 1.0 / 6.0, 0.5, 1.0, 1.0 };
}

inline double expForTanh (double x) noexcept
{
    using namespace exp_detail;
    const double shifted = x * inverseLn2 + roundingShifter;
    const double n = shifted - roundingShifter;
    const double r = (x - n * ln2High) - n * ln2Low;

    double p = taylor[0];
    for (int i = 1; i < 14; ++i)
        p = p * r + taylor[i];

    int64_t bits;
    std::memcpy (&bits, &shifted, sizeof (bits));
    const int64_t scaleBits = (int64_t) ((uint64_t) (bits - 0x4338000000000000LL + 1023) << 52);
    double scale;
    std::memcpy (&scale, &scaleBits, sizeof (scale));
    return p * scale;
}

/** Single-precision tanh, rounded once from a double-precision evaluation: the float result is
    the correctly rounded one. */
inline float tanhOf (float x) noexcept
{
    const double d = x;
    const double magnitude = std::abs (d);

    if (magnitude < 0x1p-12)             // the series is exact to double precision here
        return (float) (d - d * d * d / 3.0);

    if (! (magnitude <= 10.0))           // tanh is 1 to float precision, and exp would overflow later
        return magnitude > 10.0 ? std::copysign (1.0f, x) : x;

    const double e = expForTanh (2.0 * d);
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

/** Runs `count` samples of both channels through the chain in place, the same arithmetic as
    processVoiceChain sample by sample on channel 0 (`left`) and channel 1 (`right`), with the
    two channels side by side in one register. */
void processVoiceChainStereo (const VoiceChain& chain, VoiceChainState& state, float* left, float* right, int count);
