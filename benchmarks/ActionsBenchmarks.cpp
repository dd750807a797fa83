/*
 * Times the phase search, a single slot preview and the low-end energy measure on one synthetic
 * ten-slot processor. The fixture writes generated kicks straight into the slots and then sets
 * their parameters, and the benchmark argument, where there is one, is its shaping level. Both
 * searches overwrite offsets and polarities, so they put those back before each run, while the
 * other two only read previews and need no reset.
 */
#include <benchmark/benchmark.h>
#include <JuceHeader.h>

#include "engine/Actions.h"
#include "engine/OfflineRender.h"
#include "engine/ThumpwrightProcessor.h"

#include <cmath>

namespace
{
/** A kick-like layer: a sine falling from `startHz` towards `endHz`, decaying. */
juce::AudioBuffer<float> kickLayer (double startHz, double endHz, double seconds, double tau)
{
    const double rate = 44100.0;
    const int length = (int) std::lround (seconds * rate);
    juce::AudioBuffer<float> buffer (2, length);
    double phase = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        // The sweep has a fixed 30 ms time constant: from 180 towards 45 Hz it has reached 45 +
        // 135 / e, about 95 Hz, after 30 ms.
        const double hz = endHz + (startHz - endHz) * std::exp (-t / 0.03);
        // The phase is summed sample by sample because the frequency keeps changing; sin (2 pi *
        // hz * t) with a moving hz would give a different sweep.
        phase += juce::MathConstants<double>::twoPi * hz / rate;
        const auto value = (float) (0.8 * std::exp (-t / tau) * std::sin (phase));
        buffer.setSample (0, i, value);
        buffer.setSample (1, i, value * 0.9f);
    }
    return buffer;
}

/** Ten audible slots of varied material, as a full cauldron would hold. How much of the
    voice each slot runs grows with `shaping`: 0 plays the samples plainly, 1 adds filters, EQ,
    decay and pitch drop, 2 adds drive as well. */
struct FullCauldron
{
    ThumpwrightProcessor p;

    explicit FullCauldron (int shaping = 2)
    {
        p.setNumActiveSlots (10);
        for (int s = 0; s < numSlots; ++s)
        {
            p.slots[(size_t) s].sample = kickLayer (180.0 + 40.0 * s, 45.0 + 5.0 * s, 0.6, 0.1 + 0.02 * s);
            // Slots 2, 5 and 8 declare 48 kHz for the same 26460 samples, so they stand for 0.55 s
            // instead of 0.6 s and the cauldron holds mixed source rates.
            p.slots[(size_t) s].sampleRate = s % 3 == 2 ? 48000.0 : 44100.0;
            p.sampleNames[(size_t) s] = "layer" + juce::String (s);

            const auto id = [s] (const char* key) { return slotParameterId (key, s); };
            p.setParameterValue (id ("mix"), 0.8f);
            // Tunes cycle through -2 to 2, so slots 2 and 7 stay at 0.
            p.setParameterValue (id ("tune"), (float) (s % 5) - 2.0f);
            if (shaping == 0)
                continue;

            p.setParameterValue (id ("eqlo"), 2.0f);
            p.setParameterValue (id ("hp"), s == 0 ? 20.0f : 60.0f);
            p.setParameterValue (id ("lp"), 8000.0f);
            p.setParameterValue (id ("dec"), 400.0f);
            p.setParameterValue (id ("pdrp"), s < 2 ? 4.0f : 0.0f);
            if (shaping >= 2)
                p.setParameterValue (id ("drive"), 20.0f);
        }
        resetSearchSettings();
    }

    /** Puts back the offsets and polarities that FIX PHASE changes, so every run does the same work.
        `firstOffsetMs` -10 puts every candidate offset below zero, where each one is a voice of its own. */
    void resetSearchSettings (float firstOffsetMs = 0.0f)
    {
        for (int s = 0; s < numSlots; ++s)
        {
            // Steps of 0.7 ms keep the slots' offsets apart: from 0 they reach 6.3 ms at slot 9,
            // from -10 they reach -3.7 ms.
            p.setParameterValue (slotParameterId ("off", s), firstOffsetMs + 0.7f * (float) s);
            p.setParameterValue (slotParameterId ("pol", s), (float) (s % 2));
        }
    }
};
} // namespace

static void BM_FixPhaseTenAudibleSlots (benchmark::State& state)
{
    FullCauldron cauldron ((int) state.range (0));
    for (auto _ : state)
    {
        // Without this, the second run would start from the offsets the first one found. It is
        // timed with the search, at two parameter writes per slot.
        cauldron.resetSearchSettings();
        cauldron.p.fixPhase();
    }
    state.SetLabel ("9 slots x 122 candidates against the reference");
}
BENCHMARK (BM_FixPhaseTenAudibleSlots)->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);

static void BM_FixPhaseEveryCandidateDistinct (benchmark::State& state)
{
    FullCauldron cauldron ((int) state.range (0));
    for (auto _ : state)
    {
        cauldron.resetSearchSettings (-10.0f);
        cauldron.p.fixPhase();
    }
    state.SetLabel ("as above, every candidate offset below zero");
}
BENCHMARK (BM_FixPhaseEveryCandidateDistinct)->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);

static void BM_OneSlotPreview (benchmark::State& state)
{
    FullCauldron cauldron ((int) state.range (0));
    // Offset 1.3 ms and polarity 0 are given outright, in place of slot 3's stored 2.1 ms and
    // polarity 1.
    for (auto _ : state)
        benchmark::DoNotOptimize (cauldron.p.renderSlotPreview (3, previewLength, 1.3f, 0));
}
BENCHMARK (BM_OneSlotPreview)->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);

static void BM_LowEndEnergiesOfOneSlotsCandidates (benchmark::State& state)
{
    FullCauldron cauldron;
    const auto reference = cauldron.p.renderSlotPreview (0, previewLength, ownOffset, ownPolarity);
    std::vector<std::vector<float>> previews;
    // One preview per offset, 2 * phaseSearchSteps + 1 in all; the 122 candidates of the label are
    // 61 offsets in two polarities.
    for (int n = -phaseSearchSteps; n <= phaseSearchSteps; ++n)
        previews.push_back (cauldron.p.renderSlotPreview (1, previewLength, (float) n * phaseSearchStepMs, 0));

    std::vector<PhaseCandidate> candidates;
    for (const bool inverted : { false, true })
        for (const auto& preview : previews)
            candidates.push_back ({ &preview, inverted });

    // The previews are rendered before the loop, so only the energy measure is timed.
    for (auto _ : state)
        benchmark::DoNotOptimize (lowEndEnergies (reference, candidates));
    state.SetLabel ("122 candidates");
}
BENCHMARK (BM_LowEndEnergiesOfOneSlotsCandidates)->Unit (benchmark::kMicrosecond);
