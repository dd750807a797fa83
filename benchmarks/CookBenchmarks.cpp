#include <benchmark/benchmark.h>
#include <JuceHeader.h>

#include "engine/ThumpwrightProcessor.h"
#include "tests/TestAudio.h"
#include "tests/VoiceFixtures.h"

#include <cstdlib>

using voice_fixtures::installBuffer;

namespace
{
/** Keeps the benchmark's elixirs out of the real documents folder: HOME points at a
    scratch folder for the benchmark's life and is put back afterwards. */
struct ScratchHome
{
    ScratchHome()
    {
        if (const char* old = std::getenv ("HOME"))
            previous = old;
        home = testing_support::makeScratchHome ("/tmp/thumpwright-bench-XXXXXX");
    }

    ~ScratchHome()
    {
        if (home != juce::File())
            home.deleteRecursively();
        if (previous.isNotEmpty())
            testing_support::setHome (juce::File (previous));
    }

    juce::File home;
    juce::String previous;
};

/** A decaying low sine with a little noise on top, one per slot so no two are alike. */
juce::AudioBuffer<float> slotKick (int slot, double seconds, double rate)
{
    const int length = (int) (seconds * rate);
    juce::AudioBuffer<float> buffer (2, length);
    juce::Random random (slot + 1);
    const double hz = 45.0 + 7.0 * slot;

    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        const auto v = (float) (0.6 * std::exp (-t / 1.5) * std::sin (juce::MathConstants<double>::twoPi * hz * t));
        buffer.setSample (0, i, v + 0.01f * (random.nextFloat() - 0.5f));
        buffer.setSample (1, i, v - 0.01f * (random.nextFloat() - 0.5f));
    }
    return buffer;
}

/** How much of each slot's voice works: none of its chain, the filters and EQ, the whole chain,
    or every stage of the voice besides (tuned reads, attack, pitch drop, punch, gain and the
    fades of trimmed ends; the decay stays off so the kick keeps its ten seconds). */
enum ChainLoad { plainChain = 0, filteredChain = 1, fullChain = 2, everyStage = 3 };

/** Ten active slots, each with a sample of `seconds` and as much of its chain working as asked. */
void fillCauldron (ThumpwrightProcessor& p, double seconds, int load = fullChain)
{
    p.setNumActiveSlots (10);
    for (int slot = 0; slot < numSlots; ++slot)
    {
        installBuffer (p, slot, slotKick (slot, seconds, 44100.0), 44100.0);
        const auto id = [slot] (const char* key) { return slotParameterId (key, slot); };
        p.setParameterValue (id ("mix"), 0.8f);
        p.setParameterValue (id ("off"), (float) slot);

        if (load >= filteredChain)
        {
            p.setParameterValue (id ("hp"), 30.0f);
            p.setParameterValue (id ("lp"), 12000.0f);
            p.setParameterValue (id ("eqlo"), 3.0f);
            p.setParameterValue (id ("eqmid"), -2.0f);
            p.setParameterValue (id ("eqhi"), 1.5f);
        }

        if (load >= fullChain)
        {
            p.setParameterValue (id ("drive"), 20.0f);
            p.setParameterValue (id ("clip"), 10.0f);
        }

        if (load >= everyStage)
        {
            p.setParameterValue (id ("tune"), -0.37f - 0.05f * (float) slot);
            p.setParameterValue (id ("atk"), 4.0f);
            p.setParameterValue (id ("pdrp"), 5.0f);
            p.setParameterValue (id ("pdrt"), 80.0f);
            p.setParameterValue (id ("gain"), -1.5f);
            p.setParameterValue (id ("strt"), 0.5f);
            p.setParameterValue (id ("end"), 99.5f);
        }
    }

    if (load >= everyStage)
        p.setParameterValue ("punch", 0.6f);
}
} // namespace

static void BM_PhaseCheckTenSlots (benchmark::State& state)
{
    ThumpwrightProcessor p;
    fillCauldron (p, 1.0, (int) state.range (0));

    for (auto _ : state)
    {
        p.runPhaseCheck();
        benchmark::DoNotOptimize (p.phaseText);
    }
}
BENCHMARK (BM_PhaseCheckTenSlots)->ArgName ("chain")->DenseRange (plainChain, fullChain)->Unit (benchmark::kMillisecond);

static void BM_CookRenderTenSlotsTenSeconds (benchmark::State& state)
{
    ThumpwrightProcessor p;
    fillCauldron (p, 10.0, (int) state.range (0));
    const double rate = 44100.0;
    const int length = (int) (p.computeKickLengthSamples (rate) + 0.5);
    juce::AudioBuffer<float> buffer (2, juce::jlimit (1, (int) (10 * rate), length));

    for (auto _ : state)
    {
        buffer.clear();
        for (int slot = 0; slot < numSlots; ++slot)
            if (p.isSlotAudible (slot))
                p.renderSlotForCook (buffer, slot, rate);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.counters["seconds"] = buffer.getNumSamples() / rate;
}
BENCHMARK (BM_CookRenderTenSlotsTenSeconds)->ArgName ("chain")->DenseRange (plainChain, fullChain)->Unit (benchmark::kMillisecond);

static void BM_ElixirWavWriteTenSeconds (benchmark::State& state)
{
    const ScratchHome home;
    ThumpwrightProcessor p;
    auto buffer = slotKick (0, 10.0, 44100.0);

    for (auto _ : state)
    {
        const auto file = p.writeElixirWav (buffer, 44100.0);
        state.PauseTiming();
        file.deleteFile();
        state.ResumeTiming();
    }
}
BENCHMARK (BM_ElixirWavWriteTenSeconds)->Unit (benchmark::kMillisecond);

/** The whole cook as the COOK button runs it, with the slots on the default workers (workers -1)
    or all on the calling thread (workers 0): at the slots' default settings besides their mix and
    offset (chain 0), with the whole chain (chain 2) and with every stage on (chain 3). */
static void BM_CookWholeTenSlotsTenSeconds (benchmark::State& state)
{
    const ScratchHome home;
    ThumpwrightProcessor p;
    fillCauldron (p, 10.0, (int) state.range (0));
    p.workerPool->setMaxWorkers (state.range (1) < 0 ? WorkerPool::defaultMaxWorkers() : (int) state.range (1));

    for (auto _ : state)
    {
        const bool ok = p.cook();
        benchmark::DoNotOptimize (ok);
        state.PauseTiming();
        p.getElixirFile().deleteFile();
        state.ResumeTiming();
    }
}
BENCHMARK (BM_CookWholeTenSlotsTenSeconds)->ArgNames ({ "chain", "workers" })
    ->Args ({ plainChain, -1 })->Args ({ plainChain, 0 })->Args ({ fullChain, -1 })->Args ({ fullChain, 0 })
    ->Args ({ everyStage, -1 })->Args ({ everyStage, 0 })
    ->Unit (benchmark::kMillisecond)->UseRealTime();
