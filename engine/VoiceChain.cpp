#include "VoiceChain.h"
#include "ThumpwrightProcessor.h"

#include <cmath>

namespace
{
/** Angular frequency of a corner held below the output's Nyquist frequency. */
double limitedOmega (double frequency, double sampleRate)
{
    return 2.0 * juce::MathConstants<double>::pi * std::min (frequency, 0.45 * sampleRate) / sampleRate;
}

BiquadCoefficients normalised (double b0, double b1, double b2, double a0, double a1, double a2)
{
    BiquadCoefficients c;
    c.b0 = (float) (b0 / a0);
    c.b1 = (float) (b1 / a0);
    c.b2 = (float) (b2 / a0);
    c.a1 = (float) (a1 / a0);
    c.a2 = (float) (a2 / a0);
    return c;
}

/** Q of 1/sqrt(2): the maximally flat pass filters. */
constexpr double passFilterDivisor = 1.41421356;
} // namespace

BiquadCoefficients makeHighPass (double corner, double sampleRate)
{
    const double w0 = limitedOmega (corner, sampleRate);
    const double cosW = std::cos (w0);
    const double alpha = std::sin (w0) / passFilterDivisor;
    return normalised ((1.0 + cosW) / 2.0, -(1.0 + cosW), (1.0 + cosW) / 2.0,
                       1.0 + alpha, -2.0 * cosW, 1.0 - alpha);
}

BiquadCoefficients makeLowPass (double corner, double sampleRate)
{
    const double w0 = limitedOmega (corner, sampleRate);
    const double cosW = std::cos (w0);
    const double alpha = std::sin (w0) / passFilterDivisor;
    return normalised ((1.0 - cosW) / 2.0, 1.0 - cosW, (1.0 - cosW) / 2.0,
                       1.0 + alpha, -2.0 * cosW, 1.0 - alpha);
}

BiquadCoefficients makeLowShelf (double corner, double gainDb, double sampleRate)
{
    const double w0 = limitedOmega (corner, sampleRate);
    const double cosW = std::cos (w0);
    const double a = std::pow (10.0, gainDb / 40.0);
    const double s = std::sqrt (2.0) * std::sqrt (a) * std::sin (w0);
    return normalised (a * ((a + 1.0) - (a - 1.0) * cosW + s),
                       2.0 * a * ((a - 1.0) - (a + 1.0) * cosW),
                       a * ((a + 1.0) - (a - 1.0) * cosW - s),
                       (a + 1.0) + (a - 1.0) * cosW + s,
                       -2.0 * ((a - 1.0) + (a + 1.0) * cosW),
                       (a + 1.0) + (a - 1.0) * cosW - s);
}

BiquadCoefficients makeHighShelf (double corner, double gainDb, double sampleRate)
{
    const double w0 = limitedOmega (corner, sampleRate);
    const double cosW = std::cos (w0);
    const double a = std::pow (10.0, gainDb / 40.0);
    const double s = std::sqrt (2.0) * std::sqrt (a) * std::sin (w0);
    return normalised (a * ((a + 1.0) + (a - 1.0) * cosW + s),
                       -2.0 * a * ((a - 1.0) + (a + 1.0) * cosW),
                       a * ((a + 1.0) + (a - 1.0) * cosW - s),
                       (a + 1.0) - (a - 1.0) * cosW + s,
                       2.0 * ((a - 1.0) - (a + 1.0) * cosW),
                       (a + 1.0) - (a - 1.0) * cosW - s);
}

BiquadCoefficients makePeak (double centre, double gainDb, double q, double sampleRate)
{
    const double w0 = limitedOmega (centre, sampleRate);
    const double cosW = std::cos (w0);
    const double a = std::pow (10.0, gainDb / 40.0);
    const double alpha = std::sin (w0) / (2.0 * q);
    return normalised (1.0 + alpha * a, -2.0 * cosW, 1.0 - alpha * a,
                       1.0 + alpha / a, -2.0 * cosW, 1.0 - alpha / a);
}

void ThumpwrightProcessor::prepareVoiceChain (VoiceChain& chain, int slot, double rate, float slotGain) const
{
    const float hp = slotParam (keyHp, slot);
    const float lp = slotParam (keyLp, slot);
    const float eqLow = slotParam (keyEqLo, slot);
    const float eqMid = slotParam (keyEqMid, slot);
    const float eqHigh = slotParam (keyEqHi, slot);
    const float drive = slotParam (keyDrive, slot);
    const float clip = slotParam (keyClip, slot);

    // The defaults (20 Hz, 20 kHz, 0 dB) sit just beyond these thresholds, so an untouched
    // slot runs no filter at all.
    chain.hpOn = hp > 21.0f;
    chain.lpOn = lp < 19000.0f;
    chain.lowShelfOn = std::abs (eqLow) > 0.1f;
    chain.midPeakOn = std::abs (eqMid) > 0.1f;
    chain.highShelfOn = std::abs (eqHigh) > 0.1f;
    chain.driveOn = drive > 0.5f;
    chain.clipOn = clip > 0.5f;

    if (chain.hpOn)        chain.highPass = makeHighPass (hp, rate);
    if (chain.lpOn)        chain.lowPass = makeLowPass (lp, rate);
    if (chain.lowShelfOn)  chain.lowShelf = makeLowShelf (lowShelfCorner, eqLow, rate);
    if (chain.midPeakOn)   chain.midPeak = makePeak (midPeakCentre, eqMid, midPeakQ, rate);
    if (chain.highShelfOn) chain.highShelf = makeHighShelf (highShelfCorner, eqHigh, rate);

    if (chain.driveOn)
    {
        // A full-scale input after the slot gain leaves the drive at full scale.
        chain.driveAmount = 1.0f + 0.15f * drive;
        chain.driveNorm = 1.0f / tanhOf (chain.driveAmount * slotGain);
    }

    if (chain.clipOn)
    {
        chain.clipLevel = 1.0f - (clip * 0.01f) * 0.9f;
        chain.clipInverse = 1.0f / chain.clipLevel;
    }
}

void ThumpwrightProcessor::computeVoiceConstants (VoiceConstants& constants, int slot, double rate) const
{
    const float gainDb = slotParam (keyGain, slot);
    const float attackMs = slotParam (keyAtk, slot);
    const float decayMs = slotParam (keyDec, slot);
    const float dropSemitones = slotParam (keyPdrp, slot);
    const float dropMs = slotParam (keyPdrt, slot);

    if (std::abs (gainDb) <= 0.05f)
        constants.slotGain = 1.0f;
    else
        constants.slotGain = gainDb > -100.0f ? powf (10.0f, gainDb * 0.05f) : 0.0f;

    constants.attackOn = attackMs > 0.05f;
    constants.attackLength = attackMs * 0.001 * rate;
    constants.attackInverse = constants.attackLength > 0.0 ? 1.0 / constants.attackLength : 0.0;

    constants.decayOn = decayMs < 1900.0f;
    if (constants.decayOn)
        // Takes the level from 1 to 0.001 (-60 dB) in the decay time.
        constants.decayFactor = std::exp (std::log (0.001) / std::max (decayMs * 0.001 * rate, 1.0));

    constants.dropOn = dropSemitones > 0.05f;
    if (constants.dropOn)
    {
        constants.dropRatio = std::pow (2.0, dropSemitones / 12.0);
        constants.dropInverse = 1.0 / std::max (dropMs * 0.001 * rate, 1.0);
    }
}

#if THUMPWRIGHT_CHAIN_SSE2
namespace
{
/** Both channels' memory of one section, channel 0 in lane 0 and channel 1 in lane 1. */
struct SectionPair
{
    __m128 x1, x2, y1, y2;
    __m128 b0, b1, b2, a1, a2;
};

SectionPair loadSection (const BiquadCoefficients& c, const BiquadState* s)
{
    SectionPair p;
    p.x1 = _mm_setr_ps (s[0].x1, s[1].x1, 0.0f, 0.0f);
    p.x2 = _mm_setr_ps (s[0].x2, s[1].x2, 0.0f, 0.0f);
    p.y1 = _mm_setr_ps (s[0].y1, s[1].y1, 0.0f, 0.0f);
    p.y2 = _mm_setr_ps (s[0].y2, s[1].y2, 0.0f, 0.0f);
    p.b0 = _mm_set1_ps (c.b0);
    p.b1 = _mm_set1_ps (c.b1);
    p.b2 = _mm_set1_ps (c.b2);
    p.a1 = _mm_set1_ps (c.a1);
    p.a2 = _mm_set1_ps (c.a2);
    return p;
}

void storeSection (const SectionPair& p, BiquadState* s)
{
    alignas (16) float lanes[4][4];
    _mm_store_ps (lanes[0], p.x1);
    _mm_store_ps (lanes[1], p.x2);
    _mm_store_ps (lanes[2], p.y1);
    _mm_store_ps (lanes[3], p.y2);
    for (int c = 0; c < 2; ++c)
        s[c] = { lanes[0][c], lanes[1][c], lanes[2][c], lanes[3][c] };
}

inline __m128 runSection (SectionPair& p, __m128 x) noexcept
{
    const __m128 y = _mm_sub_ps (_mm_sub_ps (_mm_add_ps (_mm_add_ps (_mm_mul_ps (p.x1, p.b1), _mm_mul_ps (x, p.b0)),
                                                         _mm_mul_ps (p.b2, p.x2)),
                                             _mm_mul_ps (p.y1, p.a1)),
                                  _mm_mul_ps (p.a2, p.y2));
    p.x2 = p.x1;
    p.x1 = x;
    p.y2 = p.y1;
    p.y1 = y;
    return y;
}

/** expForTanh on two lanes, the same operations in the same order. */
inline __m128d expForTanhPair (__m128d x) noexcept
{
    using namespace exp_detail;
    const __m128d shifter = _mm_set1_pd (roundingShifter);
    const __m128d shifted = _mm_add_pd (_mm_mul_pd (x, _mm_set1_pd (inverseLn2)), shifter);
    const __m128d n = _mm_sub_pd (shifted, shifter);
    const __m128d r = _mm_sub_pd (_mm_sub_pd (x, _mm_mul_pd (n, _mm_set1_pd (ln2High))),
                                  _mm_mul_pd (n, _mm_set1_pd (ln2Low)));

    __m128d p = _mm_set1_pd (taylor[0]);
    for (int i = 1; i < 14; ++i)
        p = _mm_add_pd (_mm_mul_pd (p, r), _mm_set1_pd (taylor[i]));

    const __m128i bias = _mm_set1_epi64x (1023 - 0x4338000000000000LL);
    const __m128i scaleBits = _mm_slli_epi64 (_mm_add_epi64 (_mm_castpd_si128 (shifted), bias), 52);
    return _mm_mul_pd (p, _mm_castsi128_pd (scaleBits));
}

/** tanhOf on the two low lanes. */
inline __m128 tanhOfPair (__m128 x) noexcept
{
    const __m128d d = _mm_cvtps_pd (x);
    const __m128d magnitude = _mm_andnot_pd (_mm_set1_pd (-0.0), d);
    const __m128d one = _mm_set1_pd (1.0);

    const __m128d e = expForTanhPair (_mm_mul_pd (_mm_set1_pd (2.0), d));
    const __m128d general = _mm_div_pd (_mm_sub_pd (e, one), _mm_add_pd (e, one));
    const __m128d saturated = _mm_or_pd (_mm_and_pd (_mm_set1_pd (-0.0), d), one);

    const __m128d small = _mm_cmplt_pd (magnitude, _mm_set1_pd (0x1p-12));
    const __m128d large = _mm_cmpgt_pd (magnitude, _mm_set1_pd (10.0));
    const __m128d notANumber = _mm_cmpunord_pd (d, d);

    __m128d result = general;
    if (_mm_movemask_pd (small) != 0)    // rare: near zero the series replaces the quotient
    {
        const __m128d series = _mm_sub_pd (d, _mm_div_pd (_mm_mul_pd (_mm_mul_pd (d, d), d), _mm_set1_pd (3.0)));
        result = _mm_or_pd (_mm_and_pd (small, series), _mm_andnot_pd (small, general));
    }
    result = _mm_or_pd (_mm_and_pd (large, saturated), _mm_andnot_pd (large, result));
    result = _mm_or_pd (_mm_and_pd (notANumber, d), _mm_andnot_pd (notANumber, result));
    return _mm_cvtpd_ps (result);
}
} // namespace

void processVoiceChainStereo (const VoiceChain& chain, VoiceChainState& state, float* left, float* right, int count)
{
    const BiquadCoefficients* const coefficients[5] { &chain.highPass, &chain.lowPass, &chain.lowShelf,
                                                      &chain.midPeak, &chain.highShelf };
    const bool on[5] { chain.hpOn, chain.lpOn, chain.lowShelfOn, chain.midPeakOn, chain.highShelfOn };

    // The sections that run, in chain order, with their memory in registers for the whole run.
    SectionPair sections[5];
    int running[5];
    int numRunning = 0;
    for (int s = 0; s < 5; ++s)
        if (on[s])
        {
            sections[numRunning] = loadSection (*coefficients[s], state.sections[s]);
            running[numRunning++] = s;
        }

    const __m128 driveAmount = _mm_set1_ps (chain.driveAmount);
    const __m128 driveNorm = _mm_set1_ps (chain.driveNorm);
    const __m128 clipLevel = _mm_set1_ps (chain.clipLevel);
    const __m128 clipFloor = _mm_set1_ps (-chain.clipLevel);
    const __m128 clipInverse = _mm_set1_ps (chain.clipInverse);

    // The filters first, then drive and clip in a pass of their own: the filters' memory makes
    // them a chain from sample to sample, while the drive's long arithmetic is independent per
    // sample and overlaps freely once it is out of that chain.
    if (numRunning > 0)
    {
        for (int j = 0; j < count; ++j)
        {
            __m128 x = _mm_unpacklo_ps (_mm_load_ss (left + j), _mm_load_ss (right + j));

            for (int s = 0; s < numRunning; ++s)
                x = runSection (sections[s], x);

            _mm_store_ss (left + j, x);
            _mm_store_ss (right + j, _mm_shuffle_ps (x, x, _MM_SHUFFLE (1, 1, 1, 1)));
        }

        for (int s = 0; s < numRunning; ++s)
            storeSection (sections[s], state.sections[running[s]]);
    }

    if (! chain.driveOn && ! chain.clipOn)
        return;

    for (int j = 0; j < count; ++j)
    {
        __m128 x = _mm_unpacklo_ps (_mm_load_ss (left + j), _mm_load_ss (right + j));

        if (chain.driveOn)
            x = _mm_mul_ps (tanhOfPair (_mm_mul_ps (x, driveAmount)), driveNorm);

        if (chain.clipOn)
            x = _mm_mul_ps (_mm_min_ps (clipLevel, _mm_max_ps (clipFloor, x)), clipInverse);

        _mm_store_ss (left + j, x);
        _mm_store_ss (right + j, _mm_shuffle_ps (x, x, _MM_SHUFFLE (1, 1, 1, 1)));
    }
}
#else
void processVoiceChainStereo (const VoiceChain& chain, VoiceChainState& state, float* left, float* right, int count)
{
    for (int j = 0; j < count; ++j)
    {
        left[j] = processVoiceChain (chain, state, 0, left[j]);
        right[j] = processVoiceChain (chain, state, 1, right[j]);
    }
}
#endif
