/*
 * Checks the per-voice processing of a slot: filters, three EQ bands, drive and clip, plus the
 * gain, attack, decay and pitch drop constants. Most tests write plain parameter values into a
 * processor, have it derive a VoiceChain or VoiceConstants, and then check the derived numbers or
 * run samples through the chain. The chain holds settings and VoiceChainState holds the filter
 * memory, so settings can change while the memory lives on. The last test builds its chains by
 * hand and holds the two-channel run to the results of the one-sample function.
 */
#include "TestSupport.h"
#include "VoiceFixtures.h"

#include <complex>
#include <random>

using namespace voice_fixtures;

namespace
{
/** The magnitude response of one section at `hz`, in decibels. */
double responseDb (const BiquadCoefficients& c, double hz, double rate)
{
    // Evaluates the transfer function on the unit circle, where z1 stands for a delay of one
    // sample. At half the sample rate z1 is -1, which is how the high shelf is measured at
    // Nyquist.
    const auto z1 = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * hz / rate);
    const auto z2 = z1 * z1;
    // The leading denominator coefficient is taken as 1, so the sections must be stored already
    // normalised.
    const auto h = ((double) c.b0 + (double) c.b1 * z1 + (double) c.b2 * z2)
                 / (1.0 + (double) c.a1 * z1 + (double) c.a2 * z2);
    return 20.0 * std::log10 (std::abs (h));
}

bool sameCoefficients (const BiquadCoefficients& a, const BiquadCoefficients& b)
{
    // Exact equality works because both sides come from the same design function; only a different
    // corner, gain or rate can make them differ.
    return a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2;
}

VoiceChain preparedChain (ThumpwrightProcessor& p, int slot, double rate, float slotGain = 1.0f)
{
    VoiceChain chain;
    // The chain is a snapshot of the parameters at this call. After a setSlotValue a test has to
    // prepare a new one to see the change.
    p.prepareVoiceChain (chain, slot, rate, slotGain);
    return chain;
}

VoiceConstants constantsOf (ThumpwrightProcessor& p, int slot, double rate)
{
    VoiceConstants constants;
    p.computeVoiceConstants (constants, slot, rate);
    return constants;
}
} // namespace

TEST (VoiceChain, DesignsHaveTheirShapes)
{
    const double rate = 48000.0;

    const auto hp = makeHighPass (100.0, rate);
    // At its corner a second-order Butterworth section passes 1 / sqrt(2) of the amplitude, which
    // is -3.01 dB.
    EXPECT_NEAR (responseDb (hp, 100.0, rate), -3.01, 0.02);
    EXPECT_NEAR (responseDb (hp, 10.0, rate), -40.0, 0.1);   // 12 dB per octave
    EXPECT_NEAR (responseDb (hp, 10000.0, rate), 0.0, 0.01);

    const auto lp = makeLowPass (1000.0, rate);
    EXPECT_NEAR (responseDb (lp, 1000.0, rate), -3.01, 0.02);
    EXPECT_NEAR (responseDb (lp, 20.0, rate), 0.0, 0.01);
    EXPECT_LT (responseDb (lp, 10000.0, rate), -38.0);

    const auto lowShelf = makeLowShelf (lowShelfCorner, 6.0, rate);
    EXPECT_NEAR (responseDb (lowShelf, 1.0, rate), 6.0, 0.01);
    // A shelf reaches half its gain in decibels at the corner, here 3 of 6 dB, and the full gain
    // only well beyond it.
    EXPECT_NEAR (responseDb (lowShelf, lowShelfCorner, rate), 3.0, 0.02);
    EXPECT_NEAR (responseDb (lowShelf, 10000.0, rate), 0.0, 0.02);

    const auto peak = makePeak (midPeakCentre, -9.0, midPeakQ, rate);
    EXPECT_NEAR (responseDb (peak, midPeakCentre, rate), -9.0, 0.01);
    EXPECT_NEAR (responseDb (peak, 20.0, rate), 0.0, 0.05);

    const auto highShelf = makeHighShelf (highShelfCorner, -6.0, rate);
    EXPECT_NEAR (responseDb (highShelf, rate / 2.0, rate), -6.0, 0.1);
    EXPECT_NEAR (responseDb (highShelf, highShelfCorner, rate), -3.0, 0.05);
    EXPECT_NEAR (responseDb (highShelf, 20.0, rate), 0.0, 0.01);
}

TEST (VoiceChain, CornersAreHeldBelowNyquist)
{
    ThumpwrightProcessor p;
    setSlotValue (p, keyEqHi, 0, 6.0f);
    setSlotValue (p, keyHp, 0, 2000.0f);

    // Corners are held at 0.45 of the sample rate. At 8000 Hz that is 3600 Hz, which limits the
    // high shelf but leaves the high-pass at its 2000 Hz.
    const auto at8k = preparedChain (p, 0, 8000.0);
    EXPECT_TRUE (sameCoefficients (at8k.highShelf, makeHighShelf (3600.0, 6.0, 8000.0)));
    EXPECT_TRUE (sameCoefficients (at8k.highPass, makeHighPass (2000.0, 8000.0)));
    // Shows that the comparison can tell 2000 Hz from 1800 Hz, so the match above means something.
    EXPECT_FALSE (sameCoefficients (at8k.highPass, makeHighPass (1800.0, 8000.0)));

    // Now the limit is 0.45 * 4000 = 1800 Hz. An unlimited corner of 2000 Hz would sit exactly on
    // Nyquist.
    const auto at4k = preparedChain (p, 0, 4000.0);
    EXPECT_TRUE (sameCoefficients (at4k.highPass, makeHighPass (1800.0, 4000.0)));
    EXPECT_NEAR (responseDb (at4k.highPass, 1800.0, 4000.0), -3.01, 0.05);
}

TEST (VoiceChain, StagesSwitchOnlyBeyondTheirThresholds)
{
    struct Case { int key; float value; bool on; };
    // The values sit on both sides of each threshold, and a value equal to its threshold leaves
    // the stage off: 21 Hz and 19000 Hz are off, 22 Hz and 18999 Hz are on. The EQ bands go by the
    // size of the gain, whatever its sign.
    const Case cases[] {
        { keyHp, 20.0f, false }, { keyHp, 21.0f, false }, { keyHp, 22.0f, true },
        { keyLp, 20000.0f, false }, { keyLp, 19000.0f, false }, { keyLp, 18999.0f, true },
        { keyEqLo, 0.1f, false }, { keyEqLo, -0.1f, false }, { keyEqLo, 0.2f, true }, { keyEqLo, -0.2f, true },
        { keyEqMid, 0.1f, false }, { keyEqMid, -0.1f, false }, { keyEqMid, 0.2f, true },
        { keyEqHi, 0.1f, false }, { keyEqHi, -0.1f, false }, { keyEqHi, -0.2f, true },
        { keyDrive, 0.5f, false }, { keyDrive, 1.0f, true },
        { keyClip, 0.5f, false }, { keyClip, 1.0f, true },
    };

    for (const auto& c : cases)
    {
        // A new processor for each case keeps the other stages at their defaults, which the check
        // for exactly one active stage needs.
        ThumpwrightProcessor p;
        setSlotValue (p, c.key, 4, c.value);
        const auto chain = preparedChain (p, 4, 44100.0);
        const bool flags[] { chain.hpOn, chain.lpOn, chain.lowShelfOn, chain.midPeakOn, chain.highShelfOn,
                             chain.driveOn, chain.clipOn };
        // This relies on the keys from keyHp to keyClip being consecutive and in the same order as
        // the flags array.
        const int stage = c.key - keyHp;
        for (int s = 0; s < 7; ++s)
            EXPECT_EQ (flags[s], s == stage && c.on) << slotParameterKeys[(size_t) c.key] << " = " << c.value << ", stage " << s;
    }

    ThumpwrightProcessor untouched;
    const auto chain = preparedChain (untouched, 0, 44100.0);
    VoiceChainState state;
    // With all stages off the sample must come back bit for bit, even 1.5, which lies beyond full
    // scale.
    for (float x : { 0.3f, -0.7f, 1.5f })
        EXPECT_EQ (processVoiceChain (chain, state, 0, x), x);
}

TEST (VoiceChain, DriveThenClipWithMakeUpGain)
{
    ThumpwrightProcessor p;
    setSlotValue (p, keyGain, 0, 12.0f);
    setSlotValue (p, keyDrive, 0, 100.0f);
    // 12 dB is 10^(12 / 20) = 3.981.
    const float slotGain = constantsOf (p, 0, 44100.0).slotGain;
    EXPECT_NEAR (slotGain, 3.981f, 0.001f);

    const auto drive = preparedChain (p, 0, 44100.0, slotGain);
    EXPECT_FLOAT_EQ (drive.driveAmount, 16.0f);
    EXPECT_FLOAT_EQ (drive.driveNorm, 1.0f);
    VoiceChainState state;
    // The input is driven to tanh (16 * 3.981), which is 1 in float precision.
    EXPECT_FLOAT_EQ (processVoiceChain (drive, state, 0, slotGain), 1.0f);
    EXPECT_FLOAT_EQ (processVoiceChain (drive, state, 0, 0.01f), std::tanh (0.16f));

    setSlotValue (p, keyClip, 0, 100.0f);
    const auto both = preparedChain (p, 0, 44100.0, slotGain);
    EXPECT_FLOAT_EQ (both.clipLevel, 0.1f);
    EXPECT_FLOAT_EQ (both.clipInverse, 10.0f);
    // Drive first: tanh(0.16) = 0.159 is then clipped to 0.1 and made up to full scale.
    EXPECT_FLOAT_EQ (processVoiceChain (both, state, 0, 0.01f), 1.0f);
    // A small negative sample stays inside the clip level: tanh (-0.016) is about -0.016, and the
    // make-up gain of 10 turns it into about -0.16.
    EXPECT_FLOAT_EQ (processVoiceChain (both, state, 0, -0.001f), std::tanh (-0.016f) * 10.0f);

    setSlotValue (p, keyDrive, 0, 0.0f);
    setSlotValue (p, keyClip, 0, 50.0f);
    const auto clip = preparedChain (p, 0, 44100.0, slotGain);
    // Both clip settings fit a level of 1 - 0.9 * clip / 100: 100 gives 0.1 and 50 gives 0.55.
    // Below, -3 is cut to -0.55 and made up to -1, while 0.11 passes uncut and becomes 0.11 / 0.55
    // = 0.2.
    EXPECT_FLOAT_EQ (clip.clipLevel, 0.55f);
    EXPECT_FLOAT_EQ (processVoiceChain (clip, state, 1, -3.0f), -1.0f);
    EXPECT_FLOAT_EQ (processVoiceChain (clip, state, 1, 0.11f), 0.2f);
}

TEST (VoiceChain, SectionMemoryRunsFreezesAndResumes)
{
    ThumpwrightProcessor p;
    setSlotValue (p, keyHp, 0, 200.0f);
    auto chain = preparedChain (p, 0, 44100.0);
    const auto c = chain.highPass;

    // A plain double-precision Direct Form I of the same coefficients.
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    const auto reference = [&] (double x)
    {
        const double y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
        // The older values must move first; assigning x1 before x2 would lose the previous sample.
        x2 = x1; x1 = x; y2 = y1; y1 = y;
        return y;
    };

    VoiceChainState state;
    // The single spike at sample 3 adds a sharp transient to the slow sine.
    const auto input = [] (int i) { return (float) std::sin (i * 0.05) + (i == 3 ? 1.0f : 0.0f); };

    // Both calls advance a filter, so each must run once per sample; EXPECT_NEAR evaluates its
    // arguments once. The tolerance covers the chain's float memory against the double reference.
    for (int i = 0; i < 200; ++i)
        EXPECT_NEAR (processVoiceChain (chain, state, 0, input (i)), reference (input (i)), 2.0e-5) << i;

    EXPECT_EQ (state.sections[0][1].x1, 0.0f) << "channel 1 keeps its own memory";

    // Sections are indexed by stage, then by channel; stage 0 is the high-pass.
    const auto frozen = state.sections[0][0];
    chain.hpOn = false;
    // While the stage is off, samples pass by without entering its memory. The reference is not
    // run here either, so both filters pause at sample 199.
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ (processVoiceChain (chain, state, 0, 0.25f), 0.25f);
    EXPECT_EQ (state.sections[0][0].y1, frozen.y1);
    EXPECT_EQ (state.sections[0][0].x1, frozen.x1);

    // Resuming at input 200 matches only if the memory still holds samples 198 and 199; a reset or
    // any trace of the 0.25 run would show.
    chain.hpOn = true;
    for (int i = 200; i < 260; ++i)
        EXPECT_NEAR (processVoiceChain (chain, state, 0, input (i)), reference (input (i)), 2.0e-5) << i;
}

TEST (VoiceConstants, FollowTheSlotParameters)
{
    ThumpwrightProcessor p;
    const double rate = 44100.0;

    auto fresh = constantsOf (p, 2, rate);
    EXPECT_EQ (fresh.slotGain, 1.0f);
    EXPECT_FALSE (fresh.attackOn);
    EXPECT_FALSE (fresh.decayOn);   // "dec" 2000 is off
    EXPECT_FALSE (fresh.dropOn);
    EXPECT_EQ (fresh.attackLength, 0.0);
    // The inverse stays 0 for a zero length, so no infinity from 1 / 0 reaches the constants.
    EXPECT_EQ (fresh.attackInverse, 0.0);
    EXPECT_EQ (fresh.decayFactor, 1.0);

    setSlotValue (p, keyGain, 2, 0.05f);
    // A gain of 0.05 dB counts as none, so the factor is exactly 1 and not 1.0058.
    EXPECT_EQ (constantsOf (p, 2, rate).slotGain, 1.0f);
    setSlotValue (p, keyGain, 2, -6.0f);
    EXPECT_FLOAT_EQ (constantsOf (p, 2, rate).slotGain, 0.501187f);

    setSlotValue (p, keyAtk, 2, 0.05f);
    auto attack = constantsOf (p, 2, rate);
    EXPECT_FALSE (attack.attackOn);
    // 0.05 ms at 44100 Hz is 2.205 samples.
    EXPECT_NEAR (attack.attackLength, 2.205, 1e-4);   // computed whether on or not
    setSlotValue (p, keyAtk, 2, 10.0f);
    attack = constantsOf (p, 2, rate);
    EXPECT_TRUE (attack.attackOn);
    EXPECT_NEAR (attack.attackLength, 441.0, 1e-9);
    EXPECT_NEAR (attack.attackInverse, 1.0 / 441.0, 1e-15);

    setSlotValue (p, keyDec, 2, 1900.0f);
    EXPECT_FALSE (constantsOf (p, 2, rate).decayOn);
    setSlotValue (p, keyDec, 2, 100.0f);
    const auto decay = constantsOf (p, 2, rate);
    EXPECT_TRUE (decay.decayOn);
    // 100 ms is 4410 samples, and the per-sample factor is the 4410th root of 0.001, about
    // 0.99843.
    EXPECT_NEAR (std::pow (decay.decayFactor, 4410.0), 0.001, 1e-9);   // -60 dB in 100 ms

    setSlotValue (p, keyPdrp, 2, 0.05f);
    EXPECT_FALSE (constantsOf (p, 2, rate).dropOn);
    setSlotValue (p, keyPdrp, 2, 12.0f);
    setSlotValue (p, keyPdrt, 2, 60.0f);
    const auto drop = constantsOf (p, 2, rate);
    EXPECT_TRUE (drop.dropOn);
    // Twelve semitones are one octave, hence a ratio of 2; the 60 ms drop lasts 0.06 * 44100 =
    // 2646 samples.
    EXPECT_DOUBLE_EQ (drop.dropRatio, 2.0);
    EXPECT_NEAR (drop.dropInverse, 1.0 / 2646.0, 1e-12);

    // A drop time below one output sample is held at one sample.
    const auto slowRate = constantsOf (p, 2, 10.0);
    EXPECT_DOUBLE_EQ (slowRate.dropInverse, 1.0);
}

TEST (VoiceChain, DriveCurveIsTheCorrectlyRoundedTanh)
{
    // The drive's tanh must agree with the float library tanh to float rounding; against a
    // long-double reference it is the correctly rounded value.
    int differentFromReference = 0, checked = 0;
    // Growing by a constant factor spreads the inputs evenly over the magnitudes, from the nearly
    // linear start of the curve to where it is flat at 1.
    for (float x = 1.0e-6f; x < 12.0f; x *= 1.0007f)
        for (const float v : { x, -x })
        {
            const float reference = (float) std::tanh ((long double) v);
            const float value = tanhOf (v);
            ++checked;
            differentFromReference += value != reference ? 1 : 0;
            ASSERT_LE (std::abs (value - std::tanh (v)), 2.0f * std::numeric_limits<float>::epsilon() * std::abs (reference)) << v;
            // Epsilon times the value is between one and two float steps, so a neighbouring float
            // still passes; the count below limits how often that may happen.
            ASSERT_LE (std::abs (value - reference), std::numeric_limits<float>::epsilon() * std::abs (reference)) << v;
        }

    // About 46,600 values are checked, so the whole-number division allows at most four that are
    // not correctly rounded.
    EXPECT_LE (differentFromReference, checked / 10000);
    EXPECT_EQ (tanhOf (0.0f), 0.0f);
    // For tiny inputs the cubic term of tanh is far below float rounding, so the input itself is
    // the right answer.
    EXPECT_EQ (tanhOf (1.0e-30f), 1.0e-30f);
    EXPECT_EQ (tanhOf (50.0f), 1.0f);
    EXPECT_EQ (tanhOf (-std::numeric_limits<float>::infinity()), -1.0f);
    EXPECT_TRUE (std::isnan (tanhOf (std::numeric_limits<float>::quiet_NaN())));
}

TEST (VoiceChain, TwoChannelRunMatchesTheChainSampleBySample)
{
    // Random chains (any set of stages, drive and clip) over inputs from near zero to far beyond
    // full scale: the two-channel run gives the same bits and leaves the same memory.
    std::mt19937 random (11);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    const auto coefficients = [&]
    {
        return makePeak (100.0 + 5000.0 * unit (random), -12.0 + 24.0 * unit (random), 0.5 + unit (random), 44100.0);
    };

    for (int trial = 0; trial < 200; ++trial)
    {
        VoiceChain chain;
        chain.highPass = makeHighPass (20.0 + 400.0 * unit (random), 44100.0);
        chain.lowPass = makeLowPass (500.0 + 15000.0 * unit (random), 44100.0);
        chain.lowShelf = coefficients();
        chain.midPeak = coefficients();
        chain.highShelf = coefficients();
        // Each bit switches one stage: 37 = 32 + 4 + 1 means drive, low shelf and high-pass.
        // Trials 0 to 127 cover every combination, and the rest repeat the first 72 with new
        // settings.
        const int stages = trial % 128;
        chain.hpOn = (stages & 1) != 0;
        chain.lpOn = (stages & 2) != 0;
        chain.lowShelfOn = (stages & 4) != 0;
        chain.midPeakOn = (stages & 8) != 0;
        chain.highShelfOn = (stages & 16) != 0;
        chain.driveOn = (stages & 32) != 0;
        chain.clipOn = (stages & 64) != 0;
        chain.driveAmount = 1.0f + 15.0f * unit (random);
        chain.driveNorm = 1.0f / tanhOf (chain.driveAmount);
        // The level is at least 0.1, so its inverse stays at 10 or below.
        chain.clipLevel = 0.1f + 0.9f * unit (random);
        chain.clipInverse = 1.0f / chain.clipLevel;

        VoiceChainState plainState, runState;
        for (auto& section : plainState.sections)
            for (auto& memory : section)
                memory = { unit (random) - 0.5f, unit (random) - 0.5f, unit (random) - 0.5f, unit (random) - 0.5f };
        // Copied only after the random fill, so both runs start from the same non-zero memory,
        // including that of stages that are off.
        runState = plainState;

        // Lengths run from a single sample up to about 64, odd ones included.
        const int count = 1 + (int) (unit (random) * 63.0f);
        std::vector<float> left ((size_t) count), right ((size_t) count);
        for (int j = 0; j < count; ++j)
        {
            // The exponent runs from -9 to 1, so the left channel spans a billionth of full scale
            // up to ten times it.
            const float magnitude = std::pow (10.0f, -9.0f + 10.0f * unit (random));
            left[(size_t) j] = (unit (random) < 0.5f ? -1.0f : 1.0f) * magnitude;
            right[(size_t) j] = 2.0f * unit (random) - 1.0f;
        }

        std::vector<float> plainLeft (left), plainRight (right);
        // This loop must come before the two-channel run, which overwrites left and right in
        // place.
        for (int j = 0; j < count; ++j)
        {
            plainLeft[(size_t) j] = processVoiceChain (chain, plainState, 0, left[(size_t) j]);
            plainRight[(size_t) j] = processVoiceChain (chain, plainState, 1, right[(size_t) j]);
        }

        processVoiceChainStereo (chain, runState, left.data(), right.data(), count);

        for (int j = 0; j < count; ++j)
        {
            ASSERT_EQ (left[(size_t) j], plainLeft[(size_t) j]) << "trial " << trial << " sample " << j;
            ASSERT_EQ (right[(size_t) j], plainRight[(size_t) j]) << "trial " << trial << " sample " << j;
        }

        // Equal output could hide a difference in what is carried into the next block, so the
        // memory is compared too, for all five filter sections and both channels.
        for (int s = 0; s < 5; ++s)
            for (int c = 0; c < 2; ++c)
            {
                const auto& a = plainState.sections[s][c];
                const auto& b = runState.sections[s][c];
                ASSERT_TRUE (a.x1 == b.x1 && a.x2 == b.x2 && a.y1 == b.y1 && a.y2 == b.y2) << trial << " " << s << " " << c;
            }
    }
}
