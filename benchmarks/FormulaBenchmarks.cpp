#include <benchmark/benchmark.h>
#include <JuceHeader.h>

#include "engine/EmbeddedFlac.h"
#include "engine/StateAndFormula.h"
#include "engine/ThumpwrightProcessor.h"
#include "tests/TestAudio.h"

#include <cmath>
#include <cstdlib>
#include <random>

// Sealing and opening a full recipe (ten slots of ten seconds, 48 kHz stereo) beside the
// reference FLAC command line tool doing the same encode and decode of the same audio, so the
// ratio of the two holds under whatever else the machine is doing (benchmarks/action-figures.sh).
// The embedded streams use libFLAC's level 0 with adaptive mid-side stereo, which is the
// tool's "-1" preset.

namespace
{
constexpr int numBenchSlots = 10;
constexpr double benchRate = 48000.0;
constexpr int benchLength = 480000;

juce::File benchFolder()
{
    static const juce::File folder = []
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("thumpwright-formula-bench");
        f.deleteRecursively();
        f.createDirectory();
        return f;
    }();
    return folder;
}

/** A long decaying kick with a noisy tail, so the FLAC streams are of a realistic size. */
juce::AudioBuffer<float> benchKick (int slot)
{
    juce::AudioBuffer<float> buffer (2, benchLength);
    std::mt19937 random ((unsigned) slot + 1);
    std::normal_distribution<float> noise (0.0f, 0.02f);
    const double hz = 40.0 + 7.0 * slot;
    for (int i = 0; i < benchLength; ++i)
    {
        const double t = i / benchRate;
        const auto body = (float) (0.8 * std::exp (-t * 1.5) * std::sin (2.0 * juce::MathConstants<double>::pi * hz * t * (1.0 + 0.5 * std::exp (-t * 30.0))));
        buffer.setSample (0, i, body + noise (random));
        buffer.setSample (1, i, 0.9f * body + noise (random));
    }
    return buffer;
}

struct BenchRecipe
{
    juce::Array<juce::File> wavs;
    juce::File formula;
    std::unique_ptr<ThumpwrightProcessor> processor;
};

/** Ten loaded slots sealed into one formula; the source WAVs are then moved aside, so opening
    the formula has to decode every embedded copy. */
BenchRecipe& recipe()
{
    static BenchRecipe r = []
    {
        // Restored ingredients go to the documents folder: keep them out of the real one.
        const auto home = benchFolder().getChildFile ("home");
        home.createDirectory();
        testing_support::setHome (home);

        BenchRecipe made;
        made.processor = std::make_unique<ThumpwrightProcessor>();
        made.processor->setNumActiveSlots (numBenchSlots);
        auto sources = benchFolder().getChildFile ("sources");
        sources.createDirectory();
        for (int i = 0; i < numBenchSlots; ++i)
        {
            auto wav = testing_support::writeWav (sources.getChildFile ("kick" + juce::String (i) + ".wav"), benchKick (i), benchRate, 24);
            made.processor->loadSample (i, wav);
            made.wavs.add (wav);
        }
        made.formula = benchFolder().getChildFile ("bench.kickformula");
        made.processor->saveFormula (made.formula);
        sources.moveFileTo (benchFolder().getChildFile ("wavs"));
        made.wavs.clear();
        for (int i = 0; i < numBenchSlots; ++i)
            made.wavs.add (benchFolder().getChildFile ("wavs").getChildFile ("kick" + juce::String (i) + ".wav"));
        return made;
    }();
    return r;
}

/** Argument "workers": -1 for the pool's default, 0 for every slot on the calling thread. */
void useWorkers (ThumpwrightProcessor& p, const benchmark::State& state)
{
    p.workerPool->setMaxWorkers (state.range (0) < 0 ? WorkerPool::defaultMaxWorkers() : (int) state.range (0));
}

void BM_SaveFormula (benchmark::State& state)
{
    auto& r = recipe();
    useWorkers (*r.processor, state);
    const auto target = benchFolder().getChildFile ("saved.kickformula");
    for (auto _ : state)
        benchmark::DoNotOptimize (r.processor->saveFormula (target));
    state.counters["formulaMiB"] = (double) target.getSize() / (1024.0 * 1024.0);
}

/** The FLAC encoding alone, into memory: the share of a save that the library itself takes. */
void BM_EncodeSlotsInMemory (benchmark::State& state)
{
    auto& r = recipe();
    juce::MemoryBlock flac;
    for (auto _ : state)
        for (int i = 0; i < numBenchSlots; ++i)
            benchmark::DoNotOptimize (encodeSampleAsFlac (r.processor->slots[(size_t) i].sample, benchRate, flac));
}

void BM_LoadFormula (benchmark::State& state)
{
    auto& r = recipe();
    ThumpwrightProcessor p;
    useWorkers (p, state);
    for (auto _ : state)
    {
        state.PauseTiming();
        ingredientsFolder (p).deleteRecursively();  // every load decodes and writes all ten copies
        state.ResumeTiming();
        benchmark::DoNotOptimize (p.loadFormula (r.formula));
    }
}

juce::String quotedList (const juce::Array<juce::File>& files)
{
    juce::String list;
    for (const auto& f : files)
        list << " \"" << f.getFullPathName() << "\"";
    return list;
}

void BM_FlacCommandEncode (benchmark::State& state)
{
    const auto& r = recipe();
    const auto command = "flac -1 -s -f" + quotedList (r.wavs);
    for (auto _ : state)
        if (std::system (command.toRawUTF8()) != 0)
            state.SkipWithError ("flac failed");
}

void BM_FlacCommandDecode (benchmark::State& state)
{
    const auto& r = recipe();
    juce::Array<juce::File> flacs;
    for (const auto& wav : r.wavs)
        flacs.add (wav.withFileExtension ("flac"));
    if (std::system (("flac -1 -s -f" + quotedList (r.wavs)).toRawUTF8()) != 0)
        state.SkipWithError ("flac failed");

    const auto command = "flac -d -s -f" + quotedList (flacs);
    for (auto _ : state)
        if (std::system (command.toRawUTF8()) != 0)
            state.SkipWithError ("flac failed");
}
} // namespace

BENCHMARK (BM_SaveFormula)->ArgName ("workers")->Arg (-1)->Arg (0)->Unit (benchmark::kMillisecond)->MinTime (2.0)->UseRealTime();
BENCHMARK (BM_EncodeSlotsInMemory)->Unit (benchmark::kMillisecond)->MinTime (2.0)->UseRealTime();
BENCHMARK (BM_FlacCommandEncode)->Unit (benchmark::kMillisecond)->MinTime (2.0)->UseRealTime();
BENCHMARK (BM_LoadFormula)->ArgName ("workers")->Arg (-1)->Arg (0)->Unit (benchmark::kMillisecond)->MinTime (2.0)->UseRealTime();
BENCHMARK (BM_FlacCommandDecode)->Unit (benchmark::kMillisecond)->MinTime (2.0)->UseRealTime();
