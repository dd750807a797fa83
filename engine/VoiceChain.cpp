#include "VoiceChain.h"
#include "CpuForms.h"
#include "SettingThresholds.h"
#include "Tuning.h"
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

    // The defaults sit just beyond these thresholds, so an untouched slot runs no filter at all.
    chain.hpOn = hp > highPassOnAbove;
    chain.lpOn = lp < lowPassOnBelow;
    chain.lowShelfOn = std::abs (eqLow) > eqOnBeyond;
    chain.midPeakOn = std::abs (eqMid) > eqOnBeyond;
    chain.highShelfOn = std::abs (eqHigh) > eqOnBeyond;
    chain.driveOn = drive > driveOnAbove;
    chain.clipOn = clip > clipOnAbove;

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

    constants.attackOn = attackMs > offThreshold;
    constants.attackLength = attackMs * 0.001 * rate;
    constants.attackInverse = constants.attackLength > 0.0 ? 1.0 / constants.attackLength : 0.0;

    constants.decayOn = decayMs < decayOffMs;
    if (constants.decayOn)
        // Takes the level from 1 to decaySilenceLevel (-60 dB) in the decay time.
        constants.decayFactor = std::exp (std::log (decaySilenceLevel) / std::max (decayMs * 0.001 * rate, 1.0));

    constants.dropOn = dropSemitones > offThreshold;
    if (constants.dropOn)
    {
        constants.dropRatio = semitoneRatio (dropSemitones);
        constants.dropInverse = 1.0 / std::max (dropMs * 0.001 * rate, 1.0);
    }
}

#if THUMPWRIGHT_CHAIN_SSE2
namespace
{
/** `chosen` in the lanes whose mask bits are set, `otherwise` in the rest. */
inline __m128 choose (__m128 mask, __m128 chosen, __m128 otherwise) noexcept
{
    return _mm_or_ps (_mm_and_ps (mask, chosen), _mm_andnot_ps (mask, otherwise));
}

/** The running sections side by side: section s of the run in lanes 2s (channel 0) and 2s + 1
    (channel 1), so register r holds sections 2r and 2r + 1. The sections are skewed by a sample
    each: in one step section s works on sample t - s, whose input section s - 1 produced in the
    step before. The sections of a step are then independent of each other, and a step costs
    the latency of one section instead of the whole chain. Every section does runBiquad's
    arithmetic on its own memory, so the results are those of the chain sample by sample. */
template <int numRegisters>
struct SkewedSections
{
    static constexpr size_t size = (size_t) numRegisters;
    __m128 b0[size], b1[size], b2[size], a1[size], a2[size];
    __m128 x1[size], x2[size], y1[size], y2[size];

    /** One step. `input` holds the new sample of section 0 in its low two lanes. With `masked`,
        only the lanes set in `active` take the step; the others keep their memory. */
    template <bool masked>
    inline void step (__m128 input, const __m128* active) noexcept
    {
        __m128 x[size];
        x[0] = _mm_movelh_ps (input, y1[0]);
        for (int r = 1; r < numRegisters; ++r)
            x[r] = _mm_shuffle_ps (y1[r - 1], y1[r], _MM_SHUFFLE (1, 0, 3, 2));

        for (int r = 0; r < numRegisters; ++r)
        {
            const __m128 y = _mm_sub_ps (_mm_sub_ps (_mm_add_ps (_mm_add_ps (_mm_mul_ps (x1[r], b1[r]), _mm_mul_ps (x[r], b0[r])),
                                                                 _mm_mul_ps (b2[r], x2[r])),
                                                     _mm_mul_ps (y1[r], a1[r])),
                                         _mm_mul_ps (a2[r], y2[r]));
            if (masked)
            {
                x2[r] = choose (active[r], x1[r], x2[r]);
                x1[r] = choose (active[r], x[r], x1[r]);
                y2[r] = choose (active[r], y1[r], y2[r]);
                y1[r] = choose (active[r], y, y1[r]);
            }
            else
            {
                x2[r] = x1[r];
                x1[r] = x[r];
                y2[r] = y1[r];
                y1[r] = y;
            }
        }
    }
};

/** Gathers or scatters one field of the running sections' memory into lane order. */
struct SectionLanes
{
    float lanes[12] {};

    void gather (const VoiceChainState& state, const int* running, int numRunning, float BiquadState::* field)
    {
        for (int s = 0; s < numRunning; ++s)
            for (int c = 0; c < 2; ++c)
                lanes[2 * s + c] = state.sections[running[s]][c].*field;
    }

    void scatter (VoiceChainState& state, const int* running, int numRunning, float BiquadState::* field) const
    {
        for (int s = 0; s < numRunning; ++s)
            for (int c = 0; c < 2; ++c)
                state.sections[running[s]][c].*field = lanes[2 * s + c];
    }
};

template <int numRegisters>
void runSkewed (const BiquadCoefficients* const* designs, const int* running, int numRunning,
                VoiceChainState& state, float* left, float* right, int count)
{
    SkewedSections<numRegisters> sections;

    const auto loadCoefficient = [&] (__m128* target, float BiquadCoefficients::* field)
    {
        SectionLanes values;
        for (int s = 0; s < numRunning; ++s)
            values.lanes[2 * s] = values.lanes[2 * s + 1] = designs[s]->*field;
        for (int r = 0; r < numRegisters; ++r)
            target[r] = _mm_loadu_ps (values.lanes + 4 * r);
    };
    loadCoefficient (sections.b0, &BiquadCoefficients::b0);
    loadCoefficient (sections.b1, &BiquadCoefficients::b1);
    loadCoefficient (sections.b2, &BiquadCoefficients::b2);
    loadCoefficient (sections.a1, &BiquadCoefficients::a1);
    loadCoefficient (sections.a2, &BiquadCoefficients::a2);

    const auto loadMemory = [&] (__m128* target, float BiquadState::* field)
    {
        SectionLanes values;
        values.gather (state, running, numRunning, field);
        for (int r = 0; r < numRegisters; ++r)
            target[r] = _mm_loadu_ps (values.lanes + 4 * r);
    };
    loadMemory (sections.x1, &BiquadState::x1);
    loadMemory (sections.x2, &BiquadState::x2);
    loadMemory (sections.y1, &BiquadState::y1);
    loadMemory (sections.y2, &BiquadState::y2);

    const int last = numRunning - 1;
    const int outputRegister = last / 2;
    const auto output = [&] (int t)
    {
        // Section `last` has just produced sample t - last.
        const __m128 y = sections.y1[outputRegister];
        const __m128 pair = (last & 1) != 0 ? _mm_movehl_ps (y, y) : y;
        _mm_store_ss (left + t - last, pair);
        _mm_store_ss (right + t - last, _mm_shuffle_ps (pair, pair, _MM_SHUFFLE (1, 1, 1, 1)));
    };
    const auto input = [&] (int t)
    {
        return t < count ? _mm_unpacklo_ps (_mm_load_ss (left + t), _mm_load_ss (right + t)) : _mm_setzero_ps();
    };

    // Filling and draining the skew: section s takes a step only while 0 <= t - s < count.
    __m128i sectionOfLane[SkewedSections<numRegisters>::size];
    for (int r = 0; r < numRegisters; ++r)
        sectionOfLane[r] = _mm_setr_epi32 (2 * r, 2 * r, 2 * r + 1, 2 * r + 1);

    const auto maskedStep = [&] (int t)
    {
        const __m128i first = _mm_set1_epi32 (std::max (0, t - count + 1));
        const __m128i beyondLast = _mm_set1_epi32 (std::min (t, last) + 1);
        __m128 active[SkewedSections<numRegisters>::size];
        for (int r = 0; r < numRegisters; ++r)
            active[r] = _mm_castsi128_ps (_mm_andnot_si128 (_mm_cmpgt_epi32 (first, sectionOfLane[r]),
                                                            _mm_cmpgt_epi32 (beyondLast, sectionOfLane[r])));
        sections.template step<true> (input (t), active);
        if (t >= last)
            output (t);
    };

    const int steps = count + last;
    const int steadyEnd = std::max (last, count);
    int t = 0;
    for (; t < last && t < steps; ++t)
        maskedStep (t);
    // Unrolled, shifting the filter memory from step to step becomes a renaming of registers.
   #if defined (__GNUC__) && ! defined (__clang__)
    #pragma GCC unroll 4
   #endif
    for (; t < steadyEnd; ++t)
    {
        sections.template step<false> (input (t), nullptr);
        output (t);
    }
    for (; t < steps; ++t)
        maskedStep (t);

    const auto storeMemory = [&] (const __m128* source, float BiquadState::* field)
    {
        SectionLanes values;
        for (int r = 0; r < numRegisters; ++r)
            _mm_storeu_ps (values.lanes + 4 * r, source[r]);
        values.scatter (state, running, numRunning, field);
    };
    storeMemory (sections.x1, &BiquadState::x1);
    storeMemory (sections.x2, &BiquadState::x2);
    storeMemory (sections.y1, &BiquadState::y1);
    storeMemory (sections.y2, &BiquadState::y2);
}

void runFilters (const VoiceChain& chain, VoiceChainState& state, float* left, float* right, int count)
{
    const BiquadCoefficients* const designs[5] { &chain.highPass, &chain.lowPass, &chain.lowShelf,
                                                 &chain.midPeak, &chain.highShelf };
    const bool on[5] { chain.hpOn, chain.lpOn, chain.lowShelfOn, chain.midPeakOn, chain.highShelfOn };

    const BiquadCoefficients* runningDesigns[5];
    int running[5];
    int numRunning = 0;
    for (int s = 0; s < 5; ++s)
        if (on[s])
        {
            runningDesigns[numRunning] = designs[s];
            running[numRunning++] = s;
        }

    if (numRunning == 0 || count <= 0)
        return;

    if (numRunning <= 2)
        runSkewed<1> (runningDesigns, running, numRunning, state, left, right, count);
    else if (numRunning <= 4)
        runSkewed<2> (runningDesigns, running, numRunning, state, left, right, count);
    else
        runSkewed<3> (runningDesigns, running, numRunning, state, left, right, count);
}

/** expForTanh on two lanes, the same operations in the same order. */
inline __m128d expForTanhPair (__m128d x) noexcept
{
    using namespace exp_detail;
    const __m128d shifter = _mm_set1_pd (roundingShifter);
    const __m128d shifted = _mm_add_pd (_mm_mul_pd (x, _mm_set1_pd (toTableSteps)), shifter);
    const __m128d k = _mm_sub_pd (shifted, shifter);
    const __m128d r = _mm_sub_pd (_mm_sub_pd (x, _mm_mul_pd (k, _mm_set1_pd (ln2High))),
                                  _mm_mul_pd (k, _mm_set1_pd (ln2Low)));

    __m128d p = _mm_set1_pd (taylor[0]);
    for (int i = 1; i < 6; ++i)
        p = _mm_add_pd (_mm_mul_pd (p, r), _mm_set1_pd (taylor[i]));

    const __m128i bits = _mm_castpd_si128 (shifted);
    const int low = _mm_cvtsi128_si32 (bits) & 63;
    const int high = _mm_cvtsi128_si32 (_mm_shuffle_epi32 (bits, _MM_SHUFFLE (3, 2, 3, 2))) & 63;
    const __m128d entries = _mm_loadh_pd (_mm_load_sd (powersOfTwo + low), powersOfTwo + high);
    const __m128i step = _mm_slli_epi64 (_mm_srli_epi64 (bits, 6), 52);
    return _mm_mul_pd (p, _mm_castsi128_pd (_mm_add_epi64 (_mm_castpd_si128 (entries), step)));
}

/** tanhOf on two lanes in double precision. */
inline __m128d tanhOfPair (__m128d d) noexcept
{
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
    return _mm_or_pd (_mm_and_pd (notANumber, d), _mm_andnot_pd (notANumber, result));
}

/** tanhOf on four lanes: two independent halves, whose long arithmetic overlaps. */
inline __m128 tanhOfQuad (__m128 x) noexcept
{
    const __m128d low = tanhOfPair (_mm_cvtps_pd (x));
    const __m128d high = tanhOfPair (_mm_cvtps_pd (_mm_movehl_ps (x, x)));
    return _mm_movelh_ps (_mm_cvtpd_ps (low), _mm_cvtpd_ps (high));
}

/** Drive and clip of one channel's run, four samples at a time: they act on each sample alone. */
THUMPWRIGHT_WITH_AVX2_FORM
void shapeRun (const VoiceChain& chain, float* samples, int count)
{
    const __m128 driveAmount = _mm_set1_ps (chain.driveAmount);
    const __m128 driveNorm = _mm_set1_ps (chain.driveNorm);
    const __m128 clipLevel = _mm_set1_ps (chain.clipLevel);
    const __m128 clipFloor = _mm_set1_ps (-chain.clipLevel);
    const __m128 clipInverse = _mm_set1_ps (chain.clipInverse);

    int j = 0;
    for (; j + 4 <= count; j += 4)
    {
        __m128 x = _mm_loadu_ps (samples + j);

        if (chain.driveOn)
            x = _mm_mul_ps (tanhOfQuad (_mm_mul_ps (x, driveAmount)), driveNorm);

        if (chain.clipOn)
            x = _mm_mul_ps (_mm_min_ps (clipLevel, _mm_max_ps (clipFloor, x)), clipInverse);

        _mm_storeu_ps (samples + j, x);
    }

    for (; j < count; ++j)
    {
        float x = samples[j];
        if (chain.driveOn)
            x = tanhOf (x * chain.driveAmount) * chain.driveNorm;
        if (chain.clipOn)
            x = std::min (std::max (x, -chain.clipLevel), chain.clipLevel) * chain.clipInverse;
        samples[j] = x;
    }
}

} // namespace

void processVoiceChainStereo (const VoiceChain& chain, VoiceChainState& state, float* left, float* right, int count)
{
    // The filters first, then drive and clip in passes of their own: the filters' memory makes
    // them a chain from sample to sample, while the drive's long arithmetic is independent per
    // sample and overlaps freely once it is out of that chain.
    runFilters (chain, state, left, right, count);

    if (chain.driveOn || chain.clipOn)
    {
        // A one-channel sample feeds both channels alike, and then they leave the filters alike.
        const bool sameChannels = count > 0 && std::memcmp (left, right, sizeof (float) * (size_t) count) == 0;

        shapeRun (chain, left, count);
        if (sameChannels)
            std::memcpy (right, left, sizeof (float) * (size_t) count);
        else
            shapeRun (chain, right, count);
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
