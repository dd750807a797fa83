#include <benchmark/benchmark.h>

#include "engine/ThumpwrightProcessor.h"
#include "engine/SampleReader.h"
#include "tests/VoiceFixtures.h"

#include <chrono>
#include <cmath>

using namespace voice_fixtures;

namespace
{
constexpr int blockSize = 512;
constexpr double outputRate = 44100.0;

/** Ten slots, every stage of the chain on, each slot's file at `fileRate` so the reader
    runs at fileRate / 44100 source samples per output sample. */
void loadHeavyKit (ThumpwrightProcessor& p, double fileRate)
{
    p.setNumActiveSlots (10);
    for (int slot = 0; slot < numSlots; ++slot)
    {
        putSample (p, slot, makeKick (0.8, fileRate, 1 + slot % 2), fileRate);
        setHeavyChain (p, slot);
    }
    p.params[punchIndex]->store (0.5f);
}

/** Runs processBlock per iteration and reports the share of one core's real-time budget
    that a 512-sample block at 44.1 kHz takes, in percent. */
void runBlocks (benchmark::State& state, ThumpwrightProcessor& p, int blocksBetweenTriggers)
{
    p.prepareToPlay (outputRate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer noteOn, none;
    noteOn.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 110), 0);

    p.processBlock (buffer, noteOn);
    p.processBlock (buffer, none);

    int block = 0;
    const auto start = std::chrono::steady_clock::now();

    for (auto _ : state)
    {
        p.processBlock (buffer, ++block % blocksBetweenTriggers == 0 ? noteOn : none);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    const double elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    const double blockSeconds = blockSize / outputRate;
    state.counters["budget_pct"] = 100.0 * elapsed / ((double) state.iterations() * blockSeconds);
}

/** Three slots of 44.1 kHz kicks at their own pitch, default settings, a kick every 0.46 s. */
void BM_VoiceTypical (benchmark::State& state)
{
    ThumpwrightProcessor p;
    for (int slot = 0; slot < 3; ++slot)
        putSample (p, slot, makeKick (0.6, outputRate, 2), outputRate);
    runBlocks (state, p, 40);
}

/** Ten slots read at twice their rate (35-tap sinc), every stage on, a re-trigger every block
    so every slot also renders a releasing voice. At a whole rate every read of a voice has the
    same phase and reuses the weights of the one before; BM_VoiceHeavyUnevenRate measures the
    same kit where no read can. */
void BM_VoiceHeavy (benchmark::State& state)
{
    ThumpwrightProcessor p;
    loadHeavyKit (p, 2.0 * outputRate);
    runBlocks (state, p, 1);
}

/** The heavy kit with files at 89.4 kHz: still 35 taps, but at 2.03 source samples per output
    sample the phase moves from read to read, so no read can reuse the weights of the one before. */
void BM_VoiceHeavyUnevenRate (benchmark::State& state)
{
    ThumpwrightProcessor p;
    loadHeavyKit (p, 89400.0);
    runBlocks (state, p, 1);
}

/** The same at eight times the rate (97-tap sinc). */
void BM_VoiceExtreme (benchmark::State& state)
{
    ThumpwrightProcessor p;
    loadHeavyKit (p, 8.0 * outputRate);
    runBlocks (state, p, 1);
}

/** One band-limited read of a stereo sample at the given rate ratio, per iteration. */
void BM_SincRead (benchmark::State& state)
{
    const double ratio = (double) state.range (0);
    const auto sample = makeKick (0.5, 44100.0, 2);
    const int n = sample.getNumSamples();
    double position = 100.0;
    float l = 0, r = 0;
    for (auto _ : state)
    {
        readSampleSinc (sample.getReadPointer (0), sample.getReadPointer (1), n, position, ratio, l, r);
        benchmark::DoNotOptimize (l);
        benchmark::DoNotOptimize (r);
        position = position > n - 200.0 ? 100.0 : position + ratio;
    }
}
} // namespace

BENCHMARK (BM_VoiceTypical);
BENCHMARK (BM_VoiceHeavy);
BENCHMARK (BM_VoiceHeavyUnevenRate);
BENCHMARK (BM_VoiceExtreme);
BENCHMARK (BM_SincRead)->Arg (2)->Arg (8);
