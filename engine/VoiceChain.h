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

/** The double-precision exponential behind the drive's tanh, for |x| up to about 700. With
    x = (64 n + j + r / (ln 2 / 64)) ln 2 / 64, exp(x) = 2^n x 2^(j/64) x exp(r): a table of the 64
    values 2^(j/64) and a degree-5 Taylor polynomial on |r| <= ln 2 / 128, whose truncation (below
    4e-17) and rounding (a few units in the last place) stay far below what rounding the tanh to
    float can see. The scalar form here and the two-lane form of the chain do the same operations
    in the same order, so both give the same bits. */
namespace exp_detail
{
constexpr double toTableSteps = 64.0 * 1.4426950408889634074;   // 64 / ln 2
constexpr double ln2High = 6.93147180369123816490e-01 / 64.0;   // few enough bits that n x ln2High is exact
constexpr double ln2Low = 1.90821492927058770002e-10 / 64.0;
constexpr double roundingShifter = 6755399441055744.0;          // 1.5 x 2^52: adding it rounds to an integer
constexpr double taylor[] { 1.0 / 120.0, 1.0 / 24.0, 1.0 / 6.0, 0.5, 1.0, 1.0 };

/** 2^(j/64), correctly rounded. */
alignas (16) constexpr double powersOfTwo[64] {
    0x1.0000000000000p+0, 0x1.02c9a3e778061p+0, 0x1.059b0d3158574p+0, 0x1.0874518759bc8p+0,
    0x1.0b5586cf9890fp+0, 0x1.0e3ec32d3d1a2p+0, 0x1.11301d0125b51p+0, 0x1.1429aaea92de0p+0,
    0x1.172b83c7d517bp+0, 0x1.1a35beb6fcb75p+0, 0x1.1d4873168b9aap+0, 0x1.2063b88628cd6p+0,
    0x1.2387a6e756238p+0, 0x1.26b4565e27cddp+0, 0x1.29e9df51fdee1p+0, 0x1.2d285a6e4030bp+0,
    0x1.306fe0a31b715p+0, 0x1.33c08b26416ffp+0, 0x1.371a7373aa9cbp+0, 0x1.3a7db34e59ff7p+0,
    0x1.3dea64c123422p+0, 0x1.4160a21f72e2ap+0, 0x1.44e086061892dp+0, 0x1.486a2b5c13cd0p+0,
    0x1.4bfdad5362a27p+0, 0x1.4f9b2769d2ca7p+0, 0x1.5342b569d4f82p+0, 0x1.56f4736b527dap+0,
    0x1.5ab07dd485429p+0, 0x1.5e76f15ad2148p+0, 0x1.6247eb03a5585p+0, 0x1.6623882552225p+0,
    0x1.6a09e667f3bcdp+0, 0x1.6dfb23c651a2fp+0, 0x1.71f75e8ec5f74p+0, 0x1.75feb564267c9p+0,
    0x1.7a11473eb0187p+0, 0x1.7e2f336cf4e62p+0, 0x1.82589994cce13p+0, 0x1.868d99b4492edp+0,
    0x1.8ace5422aa0dbp+0, 0x1.8f1ae99157736p+0, 0x1.93737b0cdc5e5p+0, 0x1.97d829fde4e50p+0,
    0x1.9c49182a3f090p+0, 0x1.a0c667b5de565p+0, 0x1.a5503b23e255dp+0, 0x1.a9e6b5579fdbfp+0,
    0x1.ae89f995ad3adp+0, 0x1.b33a2b84f15fbp+0, 0x1.b7f76f2fb5e47p+0, 0x1.bcc1e904bc1d2p+0,
    0x1.c199bdd85529cp+0, 0x1.c67f12e57d14bp+0, 0x1.cb720dcef9069p+0, 0x1.d072d4a07897cp+0,
    0x1.d5818dcfba487p+0, 0x1.da9e603db3285p+0, 0x1.dfc97337b9b5fp+0, 0x1.e502ee78b3ff6p+0,
    0x1.ea4afa2a490dap+0, 0x1.efa1bee615a27p+0, 0x1.f50765b6e4540p+0, 0x1.fa7c1819e90d8p+0
};

/** The bits that turn table entry j into 2^n times it, from the rounded step count k = 64 n + j
    held in the low bits of `shiftedBits`: shifting right by six gives n (the shifter's own bits
    leave the word on the way back up), and adding n at the exponent multiplies by 2^n. */
inline uint64_t exponentStep (uint64_t shiftedBits) noexcept
{
    return (shiftedBits >> 6) << 52;
}
}

inline double expForTanh (double x) noexcept
{
    using namespace exp_detail;
    const double shifted = x * toTableSteps + roundingShifter;
    const double k = shifted - roundingShifter;
    const double r = (x - k * ln2High) - k * ln2Low;

    double p = taylor[0];
    for (int i = 1; i < 6; ++i)
        p = p * r + taylor[i];

    uint64_t bits;
    std::memcpy (&bits, &shifted, sizeof (bits));
    uint64_t entryBits;
    std::memcpy (&entryBits, powersOfTwo + (bits & 63), sizeof (entryBits));
    entryBits += exponentStep (bits);
    double scaledEntry;
    std::memcpy (&scaledEntry, &entryBits, sizeof (scaledEntry));
    return p * scaledEntry;
}

/** Single-precision tanh, rounded once from a double-precision evaluation: the float result is
    the correctly rounded one for all but a few dozen floats (checked against every float from
    2^-12 to 10 in magnitude), and never more than one unit in the last place off. */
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
    processVoiceChain sample by sample on channel 0 (`left`) and channel 1 (`right`) with the
    same results, the channels and the filter sections side by side in registers. */
void processVoiceChainStereo (const VoiceChain& chain, VoiceChainState& state, float* left, float* right, int count);
