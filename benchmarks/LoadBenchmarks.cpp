#include <benchmark/benchmark.h>
#include <JuceHeader.h>

#include "engine/Pitch.h"
#include "engine/ThumpwrightProcessor.h"
#include "tests/SampleBytes.h"
#include "tests/TestAudio.h"

#include <cmath>
#include <random>

// The load of the longest sample a slot keeps, ten seconds of 48 kHz stereo, taken apart:
// the decode alone, then each analysis pass over the decoded buffer.

namespace
{
constexpr double rate = 48000.0;
constexpr int length = 480000;

/** A steady low tone with a little noise: every pitch frame gets analysed. */
float steadyTone (int channel, int i, std::mt19937& random)
{
    std::uniform_real_distribution<float> noise (-0.01f, 0.01f);
    const double t = i / rate;
    return (float) (0.7 * std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * t + 0.1 * channel)) + noise (random);
}

/** A decaying kick after 50 ms of silence: the analysis stops where the tail fades. */
float kick (int, int i, std::mt19937&)
{
    if (i < 2400)
        return 0.0f;
    const double t = (i - 2400) / rate;
    return (float) (0.9 * std::exp (-t / 0.25) * std::sin (2.0 * juce::MathConstants<double>::pi * 50.0 * t));
}

juce::AudioBuffer<float> makeSignal (float (*f) (int, int, std::mt19937&))
{
    std::mt19937 random (3);
    juce::AudioBuffer<float> buffer (2, length);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            buffer.setSample (c, i, f (c, i, random));
    return buffer;
}

/** The WAV file every benchmark reads, written once into the temporary folder. */
struct TenSecondFile
{
    TenSecondFile()
    {
        testing_support::writeWav (file, makeSignal (steadyTone), rate, 24);
    }

    ~TenSecondFile() { file.deleteFile(); }

    juce::File file = juce::File::createTempFile (".wav");
};

const TenSecondFile& tenSecondFile()
{
    static const TenSecondFile instance;
    return instance;
}

juce::AudioBuffer<float> decodeFile (juce::AudioFormatManager& formats)
{
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (tenSecondFile().file));
    return reader != nullptr ? decodeCapped (*reader) : juce::AudioBuffer<float>();
}

void BM_LoadDecode (benchmark::State& state)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    tenSecondFile();

    for (auto _ : state)
    {
        auto buffer = decodeFile (formats);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}

void BM_LoadOverview (benchmark::State& state)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto buffer = decodeFile (formats);
    std::vector<float> overview;

    for (auto _ : state)
    {
        computeOverview (buffer, overview);
        benchmark::DoNotOptimize (overview.data());
    }
}

void BM_LoadOnset (benchmark::State& state)
{
    const auto buffer = makeSignal (kick);
    for (auto _ : state)
        benchmark::DoNotOptimize (detectOnset (buffer));
}

void BM_LoadPitchSteadyTone (benchmark::State& state)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto buffer = decodeFile (formats);
    SlotAnalysis analysis;

    for (auto _ : state)
    {
        ThumpwrightProcessor::detectPitch (buffer, rate, detectOnset (buffer), analysis);
        benchmark::DoNotOptimize (analysis.pitchHz);
    }
}

void BM_LoadPitchDecayingKick (benchmark::State& state)
{
    const auto buffer = makeSignal (kick);
    const int onset = detectOnset (buffer);
    SlotAnalysis analysis;

    for (auto _ : state)
    {
        ThumpwrightProcessor::detectPitch (buffer, rate, onset, analysis);
        benchmark::DoNotOptimize (analysis.pitchHz);
    }
}

void BM_LoadWholeSample (benchmark::State& state)
{
    ThumpwrightProcessor processor;
    const auto& file = tenSecondFile().file;

    for (auto _ : state)
        benchmark::DoNotOptimize (processor.loadSample (0, file));
}
//==============================================================================
// Files that once held the message thread for seconds, each loaded or refused the way a drop
// does it. The large ones are sparse: their gigabytes of zeros take no disk.

/** A temporary file that goes when the benchmark ends. */
struct ScratchFile
{
    explicit ScratchFile (const juce::String& ending) : file (juce::File::createTempFile (ending)) {}
    ~ScratchFile() { file.deleteFile(); }
    juce::File file;
};

/** `file` is what sparseFile gave: an empty File when it could not be made, which would be
    refused in no time and so measure nothing. */
void loadOrRefuse (benchmark::State& state, const juce::File& file, bool loads)
{
    if (file == juce::File())
    {
        state.SkipWithError ("the file could not be made");
        return;
    }

    ThumpwrightProcessor processor;
    for (auto _ : state)
        if (processor.loadSample (0, file) != loads)
            state.SkipWithError ("the file did not load or refuse as it should");
}

/** Two gigabytes of zeros under each ending (argument: 0 .wav, 1 .flac, 2 .mp3, 3 .ogg). */
void BM_RefuseTwoGigabytesOfZeros (benchmark::State& state)
{
    const char* endings[] { ".wav", ".flac", ".mp3", ".ogg" };
    const ScratchFile zeros (endings[state.range (0)]);
    loadOrRefuse (state, sample_fixtures::sparseFile (zeros.file, {}, (juce::int64) 2 << 30), false);
}

/** 106 MB of a WAV file whose RIFF tag is damaged (argument 0), and the same file whole (1),
    whose first ten seconds load through the buffered stream. */
void BM_LargeWav (benchmark::State& state)
{
    const bool whole = state.range (0) == 1;
    const ScratchFile wav (".wav");
    const juce::uint32 dataBytes = 106000000;
    auto head = sample_fixtures::joined (sample_fixtures::wavHeader (2, 44100, 16, 1, dataBytes),
                                         sample_fixtures::pcm16 (testing_support::makeSine (55.0, 1.0)));
    if (! whole)
        static_cast<char*> (head.getData())[3] = 'X';
    loadOrRefuse (state, sample_fixtures::sparseFile (wav.file, head, 44 + (juce::int64) dataBytes), whole);
}

/** An RF64 file with cue points after its data (argument: their number), of one second of sound
    read whole (second argument 0), or of 100 MB read as it is needed (1). */
void BM_LoadRf64WithCuePoints (benchmark::State& state)
{
    const auto cues = sample_fixtures::cueChunk ((int) state.range (0));
    const auto pcm = sample_fixtures::pcm16 (testing_support::makeSine (55.0, 1.0));
    const juce::uint64 dataBytes = state.range (1) == 1 ? 100000000 : pcm.getSize();
    const ScratchFile rf64 (".wav");
    loadOrRefuse (state,
                  sample_fixtures::sparseFile (rf64.file, sample_fixtures::rf64Head (dataBytes, cues.getSize(), pcm),
                                               80 + (juce::int64) dataBytes + (juce::int64) cues.getSize(), cues),
                  true);
}
} // namespace

BENCHMARK (BM_RefuseTwoGigabytesOfZeros)->DenseRange (0, 3)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LargeWav)->DenseRange (0, 1)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LoadRf64WithCuePoints)->ArgsProduct ({ { 100000, 400000 }, { 0, 1 } })->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LoadDecode)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LoadOverview)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LoadOnset)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LoadPitchSteadyTone)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LoadPitchDecayingKick)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LoadWholeSample)->Unit (benchmark::kMillisecond);
