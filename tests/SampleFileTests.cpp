/*
 * Writes sound files into a scratch folder, loads them through the processor's loadSample and
 * checks what reaches its slots: sample values, rate, channel count, length and pitch text, or an
 * empty slot name when a file is refused. Some fixtures are put together byte by byte and others
 * come from external command line encoders, so tests or single cases are skipped when those tools
 * are absent. The larger tests walk a table of cases, with a new processor for each load so that
 * no state carries over. Expected values are worked out from the source tone, taken from a
 * reference decoder, or read from a second load of the same sound in another file.
 */
#include "SampleFileFixtures.h"
#include "engine/OfflineRender.h"
#include "engine/PhaseCheck.h"
#include "engine/SampleFormats.h"

#include <ogg/ogg.h>

#include <cfloat>

using namespace testing_support;
using namespace sample_fixtures;

namespace
{
// 1105 samples. Added to the source length it gives the shortest length a decoded MP3 may have,
// and it shifts the place where the end of the tone is looked for.
constexpr int lameDelay = 576 + 529;   // the encoder's delay plus the decoder's, in output samples

// findTool is taken to answer with an empty File when the program is absent, the same sign that
// the other tool checks here rely on.
bool haveLame() { return findTool ("lame") != juce::File(); }

bool finite (float v) { return std::isfinite (v); }

/** The largest magnitude in the buffer, or infinity when any value is not finite. */
float peakOrInfinity (const float* data, int n)
{
    // Starting from zero means that an empty range reports silence, not an error, so callers that
    // need content must check the length themselves.
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        // This has to come before the std::max below: a comparison with NaN is false, so std::max
        // (peak, NaN) would return the old peak and the bad value would go unnoticed.
        if (! finite (data[i]))
            return std::numeric_limits<float>::infinity();
        peak = std::max (peak, std::abs (data[i]));
    }
    return peak;
}

// An infinity from one channel survives the std::max over the others, so a single bad value
// anywhere in the buffer decides the result. A buffer with no channels gives 0.
float peakOrInfinity (const juce::AudioBuffer<float>& buffer)
{
    float peak = 0.0f;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        peak = std::max (peak, peakOrInfinity (buffer.getReadPointer (c), buffer.getNumSamples()));
    return peak;
}

// Lets overview curves held in vectors go through the same check as audio. With an empty vector
// the count is 0 and the pointer is never read.
float peakOrInfinity (const std::vector<float>& values)
{
    return peakOrInfinity (values.data(), (int) values.size());
}

/** A mono 55 Hz tone at half scale with the given values written over it from index 1000 on. */
std::vector<double> toneWith (int length, std::initializer_list<double> damage)
{
    // The tone surrounds the damage with ordinary sound, so the test also covers what extreme
    // values do to their normal neighbours.
    std::vector<double> values ((size_t) length);
    for (int i = 0; i < length; ++i)
        values[(size_t) i] = 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * i / 44100.0);
    // The writes are not bounds checked, so the length must be at least 1000 plus the number of
    // damaged values. The shortest use here is 3000 samples with two values.
    size_t at = 1000;
    for (const double v : damage)
        values[at++] = v;
    return values;
}

// Puts the largest possible step between every two neighbours. With the level at FLT_MAX their
// difference is twice the float limit, so float arithmetic that subtracts them unbounded would
// overflow to infinity.
std::vector<double> alternating (int length, double level)
{
    std::vector<double> values ((size_t) length);
    for (int i = 0; i < length; ++i)
        values[(size_t) i] = (i % 2 == 0) ? level : -level;
    return values;
}

// Narrows each value, so finite inputs must lie within the float range. The caller passes 2e38 at
// most, below the limit of about 3.4e38.
std::vector<float> asFloats (const std::vector<double>& values)
{
    return std::vector<float> (values.begin(), values.end());
}

/** The settings that drive a slot hardest: every boost, drive, tuning up, a long pitch drop. */
void driveHard (ThumpwrightProcessor& p, int slot, bool tuneDown)
{
    // These four keys exist once per slot, so the slot number is part of each parameter's id.
    for (const auto* key : { "eqlo", "eqmid", "eqhi", "gain" })
        p.setParameterValue (slotParameterId (key, slot), 12.0f);
    // Drive goes to full in slot 0 alone; the other slots get 0, so both the driven and the
    // undriven way through are covered in one run.
    p.setParameterValue (slotParameterId ("drive", slot), slot == 0 ? 100.0f : 0.0f);
    // The caller asks for tuning down in slot 2 only, which leaves slots 0 and 1 an octave up and
    // slot 2 an octave down if the unit is semitones.
    p.setParameterValue (slotParameterId ("tune", slot), tuneDown ? -12.0f : 12.0f);
    p.setParameterValue (slotParameterId ("pdrp", slot), 12.0f);
    p.setParameterValue (slotParameterId ("pdrt", slot), 300.0f);
    p.setParameterValue (slotParameterId ("atk", slot), 5.0f);
    // The ids of master and punch carry no slot number, so calling this for three slots sets them
    // three times to the same values.
    p.setParameterValue ("master", 1.25f);
    p.setParameterValue ("punch", 1.0f);
}

/** Runs every render path over the loaded slots and gives the largest magnitude any of them
    produced (infinity when one produced a value that is not finite). */
float peakOfEveryRenderPath (ThumpwrightProcessor& p, double hostRate)
{
    // One running maximum collects every check below. Failures that are not sample values, such as
    // a bad parameter or text, are folded in as infinity, so the caller has a single number to
    // test.
    float peak = 0.0f;
    // A full velocity note at the first sample of the block, built anew on each call because every
    // block is handed its own MIDI buffer.
    const auto note = [] { juce::MidiBuffer m; m.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 127), 0); return m; };

    // The block size given here must match the 512 samples rendered per block below. 24 blocks
    // make 12288 samples, about 0.28 s at 44.1 kHz and 1.5 s at 8 kHz.
    p.prepareToPlay (hostRate, 512);
    for (int block = 0; block < 24; ++block)
    {
        // The audition is started by setting its flag directly, halfway through the run, so it is
        // rendered in the same pass as the notes and not in a run of its own.
        if (block == 12)
            p.auditionPending = true;
        // Notes start in blocks 0 and 6, so the second arrives 3072 samples after the first: about
        // 70 ms at 44.1 kHz, 384 ms at 8 kHz.
        peak = std::max (peak, peakOrInfinity (processOnce (p, 512, block == 0 || block == 6 ? note() : juce::MidiBuffer())));
    }

    // Covers the paths that do not go through the audio callback: the drawn overview, the preview,
    // the render used for cooking, and the pitch analysis with its text.
    for (int slot = 0; slot < p.getNumActiveSlots(); ++slot)
    {
        peak = std::max (peak, peakOrInfinity (p.getOverview (slot)));
        peak = std::max (peak, peakOrInfinity (p.renderSlotPreview (slot, previewLength, ownOffset, ownPolarity)));

        // A new AudioBuffer does not clear its memory. Without the clear, samples the render
        // leaves untouched would hold leftovers and could be measured as its output.
        juce::AudioBuffer<float> cooked (2, 20000);
        cooked.clear();
        p.renderSlotForCook (cooked, slot, hostRate);
        peak = std::max (peak, peakOrInfinity (cooked));

        // Analysis results are plain numbers that no buffer check would see, so they are tested
        // one by one and turned into an infinite peak.
        const auto& a = p.analysis[(size_t) slot];
        if (! std::isfinite (a.pitchHz) || ! std::isfinite (a.pitchConfidence))
            peak = std::numeric_limits<float>::infinity();
        // Lower case makes the search catch every spelling of a formatted NaN or infinity. It
        // looks at what a user would read, after the number has been turned into text.
        const auto text = p.getPitchText (slot).toLowerCase();
        if (text.contains ("nan") || text.contains ("inf"))
            peak = std::numeric_limits<float>::infinity();
    }

    // The phase functions run before the parameters are read, so a value that is not finite and
    // that one of them stored in a parameter would be found by the loop below.
    p.runPhaseCheck();
    p.fixPhase();
    p.autoAlign();
    for (auto* value : p.params)
        if (! std::isfinite (value->load()))
            peak = std::numeric_limits<float>::infinity();
    if (p.phaseText.toLowerCase().contains ("nan") || ! std::isfinite (p.getDisplayLengthMs()))
        peak = std::numeric_limits<float>::infinity();

    // Cooking comes last, after the other paths have been measured. When cook() returns false
    // nothing is added to the peak, so a refused cook does not count as a failure here.
    if (p.cook())
        peak = std::max (peak, peakOrInfinity (p.elixirOverview));

    return peak;
}

/** The position just after the heap was handed back full of 0x7f bytes, as damaged decoders have
    read from it. */
void fillFreedHeap()
{
    // Holding every block until the function ends keeps the allocator from handing the same memory
    // out again, so four separate blocks of each size are filled and then freed together.
    std::vector<std::unique_ptr<char[]>> blocks;
    // Sizes double from 64 bytes to 1 MiB, which is 15 sizes and 60 blocks, about 8 MiB in all, so
    // that later requests of many sizes may land on filled memory.
    for (size_t size = 64; size <= (1u << 20); size *= 2)
        for (int i = 0; i < 4; ++i)
        {
            // Four bytes of 0x7f read as a float are about 3.4e38, finite but enormous, so a
            // sample taken from memory that was never written stands out clearly from sound.
            blocks.emplace_back (new char[size]);
            std::memset (blocks.back().get(), 0x7f, size);
        }
}
} // namespace

//==============================================================================
TEST (SampleFiles, ExtremeValuesGiveFiniteOutputOnEveryRenderPath)
{
    // 2e38 fits in a float, but the step from +2e38 to -2e38 is 4e38 and does not. That is why
    // single values can look valid while interpolation between them overflows.
    const double huge = 2.0e38, nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();

    // The file is made by a function so that it is written only when its case runs. Cases are
    // expected to load unless they say otherwise.
    struct Case { const char* what; std::function<juce::File()> make; bool loads = true; };
    // In the stereo case the 40000 values are interleaved, so odd indexes are the second channel:
    // index 1 gets +2e38, index 3 gets -2e38, and so on. The first channel keeps its tone values.
    const Case cases[] {
        { "float WAV, neighbours at +2e38 and -2e38", [&] { return writeFloatWav ("neighbours.wav", toneWith (44100, { huge, -huge }), 1, 44100); } },
        { "float WAV, every sample at the float limit, alternating", [&] { return writeFloatWav ("limit.wav", alternating (20000, FLT_MAX), 1, 44100); } },
        { "float WAV, NaN, infinities and huge values together", [&] { return writeFloatWav ("mixed.wav", toneWith (30000, { nan, huge, inf, -huge, -inf, 1e30, -1e30, nan }), 1, 44100); } },
        { "stereo float WAV, huge values in one channel only", [&] { auto v = toneWith (40000, {}); for (size_t i = 1; i < v.size(); i += 2) v[i] = (i % 4 == 1) ? huge : -huge; return writeFloatWav ("stereo.wav", v, 2, 44100); } },
        { "float WAV declaring 7.49 MHz", [&] { return writeFloatWav ("fast.wav", toneWith (60000, { huge, -huge, huge, -huge }), 1, 7490000); } },
        { "float WAV declaring 1 kHz", [&] { return writeFloatWav ("slow.wav", toneWith (3000, { huge, -huge }), 1, 1000); } },
        { "AIFF-C fl32, neighbours at +2e38 and -2e38", [&] { return writeAiffcFloat ("neighbours.aif", asFloats (toneWith (44100, { huge, -huge })), 44100); } },
        { "64-bit float WAV beyond the float range", [&] { return writeFloatWav ("double.wav", toneWith (20000, { 1e300, -1e300, 1e39 }), 1, 44100, 64); }, false },
        { "16-bit WAV at full scale, alternating", [&] { return writeWav (scratchFolder().getChildFile ("full16.wav"), makeBuffer (1, 20000, [] (int, int i) { return i % 2 == 0 ? 1.0f : -1.0f; }), 44100.0, 16); } },
    };

    for (const auto& c : cases)
    {
        // Written once per case and then read by all the combinations of settings and host rate
        // below, which must leave it unchanged.
        const auto file = c.make();
        for (const bool hard : { false, true })
        {
            // The low host rate makes the ratio between file and host rate extreme: the 7.49 MHz
            // file at 8 kHz steps about 936 source samples for each output sample.
            for (const double hostRate : { 44100.0, 8000.0 })
            {
                SCOPED_TRACE (juce::String (c.what) + (hard ? ", driven hard" : ", plain settings") + " at " + juce::String (hostRate));
                // A processor for each combination, so the hard settings of one run cannot leak
                // into the plain run of the next.
                ThumpwrightProcessor p;

                // JUCE's WAV reader refuses 64-bit floats outright; every other case loads.
                ASSERT_EQ (p.loadSample (0, file), c.loads);
                if (! c.loads)
                {
                    // A refused load must leave the slot unnamed; there is nothing to render, so
                    // the remaining checks are passed over.
                    EXPECT_TRUE (p.getSampleName (0).isEmpty());
                    continue;
                }
                // The same damaged file fills the other two slots as well, so the mix adds up
                // three extreme signals and not just one.
                for (int slot = 1; slot < 3; ++slot)
                    ASSERT_TRUE (p.loadSample (slot, file));
                if (hard)
                    for (int slot = 0; slot < 3; ++slot)
                        driveHard (p, slot, slot == 2);

                // Checked before rendering, so a failure here points to the loader, while a
                // failure only in the peak below points to the processing after it.
                EXPECT_LE (p.slots[0].sample.getMagnitude (0, p.slots[0].sample.getNumSamples()), maxSampleMagnitude);
                const float peak = peakOfEveryRenderPath (p, hostRate);
                // An infinite peak fails both checks. The second also catches output that is
                // finite but has grown far beyond what the bounded input allows.
                EXPECT_TRUE (finite (peak));
                EXPECT_LT (peak, 1.0e15f) << "the headroom the bound is chosen for";
            }
        }
    }
}

TEST (SampleFiles, BoundKeepsRealRecordingsAsTheyAre)
{
    // Float files legitimately go past full scale; nothing a recording means comes near the bound.
    const std::vector<double> loud { 0.5, -1.5, 8.0, -300.0, 65536.0, -8388608.0, 1.0e-30, -1.0e-38 };
    // Every value must come back exactly, including the smallest: -1.0e-38 is below the normal
    // float range, so flushing denormals to zero on loading would fail here too.
    ThumpwrightProcessor p;
    ASSERT_TRUE (p.loadSample (0, writeFloatWav ("loud.wav", loud, 1, 44100)));
    for (size_t i = 0; i < loud.size(); ++i)
        EXPECT_EQ (p.slots[0].sample.getSample (0, (int) i), (float) loud[i]) << i;

    // Values past the bound are set to it with their sign kept. As 8388608 passed unchanged above
    // and 3.0e7 is cut here, the bound must lie between the two.
    ASSERT_TRUE (p.loadSample (0, writeFloatWav ("beyond.wav", { 3.0e7, -1.0e20, FLT_MAX }, 1, 44100)));
    EXPECT_EQ (p.slots[0].sample.getSample (0, 0), maxSampleMagnitude);
    EXPECT_EQ (p.slots[0].sample.getSample (0, 1), -maxSampleMagnitude);
    EXPECT_EQ (p.slots[0].sample.getSample (0, 2), maxSampleMagnitude);
}

//==============================================================================
TEST (SampleFiles, Mp3OfEveryRateLoadsWithItsSoundAndRealLength)
{
    if (! haveLame())
        GTEST_SKIP() << "lame is not installed";

    // 55 Hz is the note A1, which is what the pitch check expects after each encoding. The tone
    // lasts 0.8 s at a peak of 0.7.
    const auto stereo = writeWav (scratchFolder().getChildFile ("stereo.wav"), makeSine (55.0, 0.8, 44100.0, 0.7f, 2), 44100.0, 16);
    const auto mono = writeWav (scratchFolder().getChildFile ("mono.wav"), makeSine (55.0, 0.8, 44100.0, 0.7f, 1), 44100.0, 16);

    // A layer III frame decodes to 1152 samples in MPEG-1 and to 576 in MPEG-2 and 2.5, so the
    // frame length has to follow the rate of each case.
    struct Case { const char* what; bool monoSource; juce::StringArray options; double rate; int channels; int frameLength; };
    const Case cases[] {
        { "MPEG-1, 44.1 kHz stereo", false, { "-b", "192" }, 44100.0, 2, 1152 },
        { "MPEG-1, 32 kHz mono", true, { "--resample", "32", "-m", "m" }, 32000.0, 1, 1152 },
        { "MPEG-2, 22.05 kHz mono", true, { "--resample", "22.05", "-m", "m" }, 22050.0, 1, 576 },
        { "MPEG-2, 24 kHz stereo", false, { "--resample", "24" }, 24000.0, 2, 576 },
        { "MPEG-2, 16 kHz stereo, no info frame", false, { "--resample", "16", "-t" }, 16000.0, 2, 576 },
        { "MPEG-2.5, 8 kHz stereo", false, { "--resample", "8" }, 8000.0, 2, 576 },
        { "MPEG-2.5, 11.025 kHz mono", true, { "--resample", "11.025", "-m", "m" }, 11025.0, 1, 576 },
        { "MPEG-2.5, 12 kHz mono, no info frame", true, { "--resample", "12", "-m", "m", "-t" }, 12000.0, 1, 576 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The rate names the file, which works because no two cases share one. A new case with a
        // rate already in the table would overwrite the earlier file.
        const auto mp3 = encodeMp3 (c.monoSource ? mono : stereo, juce::String (c.rate) + ".mp3", c.options);
        ASSERT_TRUE (mp3.existsAsFile());

        ThumpwrightProcessor p;
        ASSERT_TRUE (p.loadSample (0, mp3));
        const auto& sample = p.slots[0].sample;
        // The source length counted at the rate of the encoded file, since the encoder resamples:
        // 0.8 s is 35280 samples at 44.1 kHz but 17640 at 22.05 kHz.
        const int source = (int) std::lround (0.8 * c.rate);

        EXPECT_DOUBLE_EQ (p.slots[0].sampleRate, c.rate);
        EXPECT_EQ (sample.getNumChannels(), c.channels);
        // Together with the two range checks below this allows just one length, because the range
        // is one frame wide. At 44.1 kHz the range is 36385 up to but not including 37537, and the
        // only multiple of 1152 in it is 36864.
        EXPECT_EQ (sample.getNumSamples() % c.frameLength, 0) << "whole frames, as JUCE counts MPEG-1";
        EXPECT_GE (sample.getNumSamples(), source + lameDelay);
        EXPECT_LT (sample.getNumSamples(), source + lameDelay + c.frameLength);

        // Sound to the end of the source, not the silence of a failed last read.
        const int tailStart = lameDelay + source * 9 / 10;
        // The window covers 90 to 95 percent of the source, 40 ms at every rate, which holds two
        // full periods of 55 Hz and so a peak near 0.7. The limit of 0.5 leaves room for encoding
        // loss.
        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_GT (sample.getMagnitude (ch, tailStart, source / 20), 0.5f) << "channel " << ch;
        EXPECT_EQ (p.getPitchText (0), "A1");
    }
}

TEST (SampleFiles, Mp3ChangingItsLayoutPartWayIsDeterministicAndBounded)
{
    if (! haveLame())
        GTEST_SKIP() << "lame is not installed";

    // Stereo MPEG-1 frames, then mono MPEG-2 frames, in one file.
    const auto stereo = writeWav (scratchFolder().getChildFile ("stereo.wav"), makeSine (55.0, 0.5, 44100.0, 0.7f, 2), 44100.0, 16);
    // Both encodings use -t to leave out the info frame, so joining them gives plain audio frames
    // and no frame count that describes only one of the parts.
    const auto first = encodeMp3 (stereo, "first.mp3", { "-t", "-b", "128" });
    const auto second = encodeMp3 (stereo, "second.mp3", { "-t", "--resample", "22.05", "-m", "m" });
    ASSERT_TRUE (first.existsAsFile() && second.existsAsFile());

    // The two files are joined as raw bytes with nothing between them, so the layout changes right
    // at a frame boundary.
    juce::MemoryBlock bytes, tail;
    first.loadFileAsData (bytes);
    second.loadFileAsData (tail);
    bytes.append (tail.getData(), tail.getSize());
    const auto spliced = writeBytes ("spliced.mp3", bytes);

    // Copies kept outside the loop, because each round's processor is destroyed at the end of its
    // round.
    juce::AudioBuffer<float> loaded[2];
    for (int round = 0; round < 2; ++round)
    {
        ThumpwrightProcessor p;
        // The heap is filled after the processor is built and just before the load, so the memory
        // the load asks for is the likeliest to be reused. Output that depends on unwritten memory
        // would then differ from round 0.
        if (round == 1)
            fillFreedHeap();
        ASSERT_TRUE (p.loadSample (0, spliced));
        loaded[round] = p.slots[0].sample;
        // The file keeps the rate of its first part although the second part is encoded at 22.05
        // kHz.
        EXPECT_EQ (p.slots[0].sampleRate, 44100.0);
        EXPECT_EQ (p.getPitchText (0), "A1");
    }

    // These are fatal checks because the comparison below reads through raw channel pointers, and
    // its length comes from the first round alone.
    ASSERT_EQ (loaded[0].getNumChannels(), 2);
    ASSERT_EQ (loaded[1].getNumSamples(), loaded[0].getNumSamples());
    // The first part alone is 0.5 s, or 22050 samples, plus the 1105 of delay, so anything shorter
    // would mean that some of it was lost.
    EXPECT_GE (loaded[0].getNumSamples(), 22050 + lameDelay);
    for (int c = 0; c < 2; ++c)
    {
        // Comparing bytes is stricter than comparing floats: it tells +0 from -0 and treats equal
        // NaN patterns as equal, so it asks only whether both rounds did the same.
        EXPECT_EQ (std::memcmp (loaded[0].getReadPointer (c), loaded[1].getReadPointer (c),
                                sizeof (float) * (size_t) loaded[0].getNumSamples()), 0) << "channel " << c;
        // The tone peaks at 0.7, so 1.5 allows for overshoot at the join but not for a value read
        // from the filled heap, and an infinity fails as well.
        EXPECT_LT (peakOrInfinity (loaded[1].getReadPointer (c), loaded[1].getNumSamples()), 1.5f);
    }
}

//==============================================================================
TEST (SampleFiles, FilesWhoseEndingLiesLoadByTheirContent)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    const auto tone = makeSine (55.0, 0.5, 44100.0, 0.7f, 2);

    // The format object decides the bytes and the name is used only for the path, which is how a
    // file with a misleading ending is made.
    const auto written = [&] (juce::AudioFormat& format, const char* name)
    {
        const auto file = scratchFolder().getChildFile (name);
        // JUCE opens an existing file for appending, so a file left from an earlier run would keep
        // its old bytes in front of the new ones.
        file.deleteFile();
        auto stream = file.createOutputStream();
        // The writer takes over the stream only when it is created. On failure the unique_ptr
        // still owns the stream and deletes it.
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), 44100.0, 2, 16, {}, 0));
        if (writer != nullptr)
        {
            // Released only after the writer exists, since it now deletes the stream itself. The
            // writer is destroyed when the lambda returns, which completes the file before anyone
            // loads it.
            stream.release();
            writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
        }
        return file;
    };

    // The exact length is not asked of the MP3 case, because encoding adds delay and fills the
    // last frame.
    struct Case { const char* what; juce::File file; bool exactLength; };
    std::vector<Case> cases {
        { "AIFF named .wav", written (aiff, "aiff.wav"), true },
        { "WAV named .aif", written (wav, "wav.aif"), true },
        { "FLAC named .wav", written (flac, "flac.wav"), true },
        { "WAV named .flac", written (wav, "wav.flac"), true },
    };
    if (haveLame())
        cases.push_back ({ "MP3 named .wav", encodeMp3 (written (wav, "source.wav"), "mp3.wav", { "-b", "128" }), false });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ThumpwrightProcessor p;
        ASSERT_TRUE (p.loadSample (0, c.file));
        EXPECT_EQ (p.slots[0].sample.getNumChannels(), 2);
        if (c.exactLength)
        {
            EXPECT_EQ (p.slots[0].sample.getNumSamples(), tone.getNumSamples());
            // One 16-bit step is about 3.1e-5, so the tolerance is some three steps: enough for
            // rounding, too little for a wrong byte order or sample format.
            EXPECT_NEAR (p.slots[0].sample.getSample (1, 5000), tone.getSample (1, 5000), 1.0e-4);
        }
        EXPECT_EQ (p.getPitchText (0), "A1");

        // A state that names the file restores it the same way.
        juce::MemoryBlock state;
        // Goes through a second processor, so the sample can only come from reading the file again
        // by the path in the state. The misleading ending must be handled there as it is in
        // loadSample.
        p.getStateInformation (state);
        ThumpwrightProcessor restored;
        restored.setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_EQ (restored.getSamplePath (0), c.file.getFullPathName());
        EXPECT_EQ (restored.slots[0].sample.getNumSamples(), p.slots[0].sample.getNumSamples());
        EXPECT_FALSE (restored.isSampleMissing (0));
    }
}

namespace
{
/** Bytes with no structure, the same on every run. */
juce::MemoryBlock noise (int size)
{
    // The fixed seed keeps the bytes the same, so a reader that accepts them by chance does so on
    // every run and not now and then.
    juce::MemoryBlock bytes ((size_t) size);
    juce::Random random (21);
    for (int i = 0; i < size; ++i)
        static_cast<juce::uint8*> (bytes.getData())[i] = (juce::uint8) random.nextInt (256);
    return bytes;
}

/** Silent MPEG-1 layer III frames (128 kb/s, 44.1 kHz), their headers 417 bytes apart: what
    libmpg123 finds, now and then, in the bytes of any file. */
juce::MemoryBlock mp3FrameSyncs (int frames)
{
    // The block starts out zeroed and only three header bytes of each frame are set, so the fourth
    // header byte and the frame's contents stay zero. 417 is 144 * 128000 / 44100 rounded down,
    // the frame size without padding.
    juce::MemoryBlock bytes ((size_t) frames * 417, true);
    auto* data = static_cast<juce::uint8*> (bytes.getData());
    for (int i = 0; i < frames; ++i)
    {
        data[i * 417] = 0xff;
        data[i * 417 + 1] = 0xfb;
        data[i * 417 + 2] = 0x90;
    }
    return bytes;
}

/** A Sun AU header of 16-bit mono at 44.1 kHz for `dataBytes`. */
juce::MemoryBlock sunAuHeader (juce::uint32 dataBytes)
{
    // The magic and five 32-bit fields make 24 bytes, which is the value of the first field, the
    // offset of the sound data. AU stores its numbers big-endian.
    juce::MemoryOutputStream out;
    out.write (".snd", 4);
    for (const juce::uint32 v : { 24u, dataBytes, 3u, 44100u, 1u })
        out.writeIntBigEndian ((int) v);
    return out.getMemoryBlock();
}

/** The slot's sample after loading `file` into a fresh processor; no channels when refused. */
juce::AudioBuffer<float> loaded (const juce::File& file, double* rate = nullptr)
{
    // The processor lives only for this call, so the buffer is returned as a copy. On refusal
    // `rate` is left as the caller set it, and the name check is made here so that every refused
    // case gets it.
    ThumpwrightProcessor p;
    if (! p.loadSample (0, file))
    {
        EXPECT_TRUE (p.getSampleName (0).isEmpty());
        return {};
    }
    if (rate != nullptr)
        *rate = p.slots[0].sampleRate;
    return p.slots[0].sample;
}

/** True when `a` begins with every sample of `b`, bit for bit. */
bool beginsWith (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // An empty `b` counts as no match. Otherwise a reference that failed to load would agree with
    // anything, and the test would pass without comparing a sample.
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() < b.getNumSamples() || b.getNumSamples() == 0)
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) b.getNumSamples()) != 0)
            return false;
    return true;
}
} // namespace

TEST (SampleFiles, EachFileGoesToTheReaderOfWhatItsBytesAre)
{
    const auto tone = makeSine (55.0, 0.3, 44100.0, 0.7f, 2);
    juce::WavAudioFormat wavFormat;
    juce::AiffAudioFormat aiffFormat;
    juce::FlacAudioFormat flacFormat;
    const auto wav = writeWith (wavFormat, scratchFolder().getChildFile ("tone.wav"), tone, 44100.0, 16);
    const auto aiff = writeWith (aiffFormat, scratchFolder().getChildFile ("tone.aif"), tone, 44100.0, 16);
    const auto flac = writeWith (flacFormat, scratchFolder().getChildFile ("tone.flac"), tone, 44100.0, 16);
    const auto folder = scratchFolder().getFullPathName() + "/";
    // The input goes to the front and the output to the end, so the options in between apply to
    // the output file, as sox reads its arguments by position.
    const auto sox = [&] (const juce::String& name, juce::StringArray options)
    {
        options.insert (0, wav.getFullPathName());
        options.add (folder + name);
        return madeBy ("sox", options);
    };

    // These are made before the table and may be empty Files when a tool is absent. The cases that
    // wrap them pass the empty File on, which the loop takes as a sign to skip.
    const auto ogg = madeBy ("oggenc", { "-Q", wav.getFullPathName(), "-o", folder + "tone.ogg" });
    const auto mp3 = encodeMp3 (wav, "tone.mp3", { "-b", "128" });
    // Mono sound for the files that are built by hand; plain.wav holds it behind an ordinary
    // header and serves as the reference for those cases.
    const auto pcm = pcm16 (makeSine (55.0, 0.3, 44100.0, 0.7f));
    const auto plainWav = writeBytes ("plain.wav", joined (wavHeader (1, 44100, 16, 1, (juce::uint32) pcm.getSize()), pcm));
    const auto aiffBytesWithSound = aiffBytes (pcm, true);
    const auto syncs = mp3FrameSyncs (40);
    // The same bytes as synced.mp3 below, but under a .wav name. Comparing the two shows that the
    // name and the MP3 headers within the samples change nothing.
    const auto syncedWav = writeBytes ("synced.wav", joined (wavHeader (1, 44100, 16, 1, 417 * 40), syncs));

    // What the refused files held before: a reader that took them gave noise or header bytes.
    enum class Expect { sameAs, beginsAs, refused };
    // sameAs asks for equal samples and equal length, beginsAs for the reference followed by
    // silence. A beginsAs case without a reference stands for ten seconds of pure silence.
    struct Case { const char* what; std::function<juce::File()> make; Expect expect; juce::File reference = {}; };
    // Several cases depend on exact offsets. Cutting at 12 + 8 + 10 bytes keeps the file header,
    // the chunk header and 10 bytes of the format. A FORM length of 4 + 26 covers the form type
    // and the COMM chunk only. In RF64 the 64-bit RIFF length sits at byte 20, and the sound
    // starts at byte 80, so a data length of the 64-bit maximum minus 83 ends 3 bytes below that
    // maximum.
    const Case cases[] {
        { "WAV named .mp3", [&] { return copyAs (wav, "wav.mp3"); }, Expect::sameAs, wav },
        { "WAV whose samples hold MP3 frame syncs, named .mp3", [&] { return writeBytes ("synced.mp3", joined (wavHeader (1, 44100, 16, 1, 417 * 40), syncs)); }, Expect::sameAs, syncedWav },
        { "AIFF named .mp3", [&] { return copyAs (aiff, "aiff.mp3"); }, Expect::sameAs, aiff },
        { "FLAC named .mp3", [&] { return copyAs (flac, "flac.mp3"); }, Expect::sameAs, flac },
        { "FLAC after an ID3v2 tag", [&] { return writeBytes ("tagged.flac", joined (id3v2Tag (3000), bytesOf (flac))); }, Expect::sameAs, flac },
        { "MP3 after an ID3v2 tag, named .wav", [&] { return mp3 == juce::File() ? mp3 : writeBytes ("tagged-mp3.wav", joined (id3v2Tag (500), bytesOf (mp3))); }, Expect::sameAs, mp3 },
        { "MP3 inside a WAV (format tag 0x55)", [&] { return mp3 == juce::File() ? mp3 : writeBytes ("mp3-in.wav", wavOfCodec (0x55, bytesOf (mp3))); }, Expect::sameAs, mp3 },
        { "Vorbis inside a WAV, named .ogg", [&] { return ogg == juce::File() ? ogg : writeBytes ("vorbis-in-wav.ogg", wavOfCodec (0x674f, bytesOf (ogg))); }, Expect::sameAs, ogg },
        { "Vorbis inside a WAV, named .wav", [&] { return ogg == juce::File() ? ogg : writeBytes ("vorbis-in.wav", wavOfCodec (0x6750, bytesOf (ogg))); }, Expect::sameAs, ogg },
        { "RF64 with 100000 cue points after its data", [&] { const auto cues = cueChunk (100000); return writeBytes ("cues.wav", joined (rf64Head (pcm.getSize(), cues.getSize(), pcm), cues)); }, Expect::sameAs, plainWav },
        { "RF64 of 100 MB, read as it is needed, with cue points after its data", [&] { const auto cues = cueChunk (100000); return sparseFile (scratchFolder().getChildFile ("large-cues.wav"), rf64Head (100000000, cues.getSize(), pcm), 80 + 100000000 + (juce::int64) cues.getSize(), cues); }, Expect::beginsAs, plainWav },
        { "RF64 whose ds64 declares a RIFF length at the top of the range", [&] { auto b = rf64Head (pcm.getSize(), 0, pcm); const juce::uint64 top = 0x7fffffffffffffffull; std::memcpy (static_cast<char*> (b.getData()) + 20, &top, 8); return writeBytes ("top-riff.wav", b); }, Expect::refused },
        { "RF64 whose data length ends just below the top of the range", [&] { return writeBytes ("top-data.wav", rf64Head (0x7fffffffffffffffull - 80 - 3, 0, pcm)); }, Expect::beginsAs, plainWav },
        { "MS ADPCM WAV", [&] { return sox ("ms-adpcm.wav", { "-e", "ms-adpcm" }); }, Expect::refused },
        { "IMA ADPCM WAV", [&] { return sox ("ima-adpcm.wav", { "-e", "ima-adpcm" }); }, Expect::refused },
        { "A-law WAV", [&] { return sox ("a-law.wav", { "-e", "a-law" }); }, Expect::refused },
        { "MS ADPCM WAV whose data hold MP3 frame syncs", [&] { return writeBytes ("adpcm-synced.wav", joined (wavHeader (1, 44100, 4, 2, 417 * 40), syncs)); }, Expect::refused },
        { "Sun AU named .wav whose data hold MP3 frame syncs", [&] { return writeBytes ("au-synced.wav", joined (sunAuHeader (417 * 40), syncs)); }, Expect::refused },
        { "Sun AU named .wav", [&] { const auto au = sox ("sun.au", {}); return au == juce::File() ? au : copyAs (au, "sun.wav"); }, Expect::refused },
        { "CAF named .aiff", [&] { return writeBytes ("core.aiff", cafBytes (pcm)); }, Expect::refused },
        { "Ogg FLAC named .ogg", [&] { return madeBy ("flac", { "-s", "-f", "--ogg", wav.getFullPathName(), "-o", folder + "ogg-flac.ogg" }); }, Expect::sameAs, flac },
        { "Ogg FLAC named .mp3", [&] { return madeBy ("flac", { "-s", "-f", "--ogg", wav.getFullPathName(), "-o", folder + "ogg-flac.mp3" }); }, Expect::sameAs, flac },
        { "Ogg FLAC named .flac", [&] { return madeBy ("flac", { "-s", "-f", "--ogg", wav.getFullPathName(), "-o", folder + "ogg-flac.flac" }); }, Expect::sameAs, flac },
        { "AIFF without SSND", [&] { return writeBytes ("no-sound.aif", aiffBytes (pcm, false)); }, Expect::refused },
        { "AIFF cut inside COMM", [&] { return writeBytes ("cut-comm.aif", juce::MemoryBlock (aiffBytesWithSound.getData(), 12 + 8 + 10)); }, Expect::refused },
        { "AIFF whose COMM runs past the file's end", [&] { auto b = aiffBytesWithSound; static_cast<char*> (b.getData())[19] = 0x7f; return writeBytes ("long-comm.aif", b); }, Expect::refused },
        { "WAV padded with 1 MB of zeros past its RIFF length", [&] { return writeBytes ("padded.wav", joined (bytesOf (plainWav), juce::MemoryBlock (1 << 20, true))); }, Expect::sameAs, plainWav },
        { "AIFF whose FORM length ends before its SSND", [&] { auto b = aiffBytesWithSound; auto* d = static_cast<juce::uint8*> (b.getData()); d[4] = d[5] = d[6] = 0; d[7] = 4 + 26; return writeBytes ("short-form.aif", b); }, Expect::refused },
        { "WAV cut inside fmt", [&] { return writeBytes ("cut-fmt.wav", juce::MemoryBlock (bytesOf (plainWav).getData(), 12 + 8 + 10)); }, Expect::refused },
        { "noise named .mp3", [&] { return writeBytes ("noise.mp3", noise (65536)); }, Expect::refused },
        { "text named .mp3", [&] { return writeBytes ("text.mp3", juce::MemoryBlock ("not a sound at all, only words", 30)); }, Expect::refused },
        { "2 GB of zeros named .wav", [&] { return sparseFile (scratchFolder().getChildFile ("zeros.wav"), {}, (juce::int64) 2 << 30); }, Expect::refused },
        { "2 GB of zeros named .flac", [&] { return sparseFile (scratchFolder().getChildFile ("zeros.flac"), {}, (juce::int64) 2 << 30); }, Expect::refused },
        { "2 GB of zeros named .mp3", [&] { return sparseFile (scratchFolder().getChildFile ("zeros.mp3"), {}, (juce::int64) 2 << 30); }, Expect::refused },
        { "2 GB of zeros named .ogg", [&] { return sparseFile (scratchFolder().getChildFile ("zeros.ogg"), {}, (juce::int64) 2 << 30); }, Expect::refused },
        { "2 GB of zeros after a WAV header", [&] { return sparseFile (scratchFolder().getChildFile ("zeros-data.wav"), wavHeader (2, 44100, 16, 1, 0x7ffffff0), (juce::int64) 2 << 30); }, Expect::beginsAs, {} },
    };

    // With all four tools present an empty fixture can no longer be blamed on a missing program,
    // so the loop reports it as a failure instead of skipping the case.
    bool haveEveryTool = true;
    for (const auto* tool : { "sox", "flac", "oggenc", "lame" })
        haveEveryTool = haveEveryTool && findTool (tool) != juce::File();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = c.make();
        if (file == juce::File())
        {
            if (haveEveryTool)
                ADD_FAILURE() << "the fixture could not be made";
            else
                std::cout << "  skipped, a tool is not installed: " << c.what << std::endl;
            continue;
        }
        ASSERT_TRUE (file.existsAsFile());

        // The rates are filled in by the two loads and compared later, since a reader could
        // deliver the right samples under a wrong rate.
        double rate = 0.0, referenceRate = 0.0;
        const auto sample = loaded (file, &rate);
        // No channels is how `loaded` reports a refusal, so nothing further can be compared.
        if (c.expect == Expect::refused)
        {
            EXPECT_EQ (sample.getNumChannels(), 0);
            continue;
        }

        ASSERT_GT (sample.getNumSamples(), 0);
        // The header declares 0x7ffffff0 bytes of 16-bit stereo, over three hours of sound, yet
        // 441000 samples are kept: ten seconds at 44.1 kHz.
        if (c.reference == juce::File())
        {
            EXPECT_EQ (sample.getNumSamples(), 441000) << "ten seconds, all of them silent";
            EXPECT_EQ (sample.getMagnitude (0, sample.getNumSamples()), 0.0f);
            continue;
        }

        // The reference goes through the same loader and not back to the source tone, so lossy
        // formats can also be compared bit for bit.
        const auto reference = loaded (c.reference, &referenceRate);
        EXPECT_EQ (rate, referenceRate);
        EXPECT_TRUE (beginsWith (sample, reference)) << "bit for bit as under its own ending";
        // Where the lengths may differ, all that follows the reference must be silent. If they
        // turn out equal, the remaining range is empty and its magnitude is 0.
        if (c.expect == Expect::sameAs)
            EXPECT_EQ (sample.getNumSamples(), reference.getNumSamples());
        else
            EXPECT_EQ (sample.getMagnitude (reference.getNumSamples(), sample.getNumSamples() - reference.getNumSamples()), 0.0f);
    }
}

TEST (SampleFiles, DepthsJuceCannotConvertAreRefusedNotSilent)
{
    // 12 and 20-bit samples declared in plain PCM WAV files: JUCE's reader would deliver nothing.
    for (const int bits : { 12, 20 })
    {
        SCOPED_TRACE (bits);
        // Format tag 1 declares plain PCM, so the bit depth is the unusual part of the header and
        // the part the test is about.
        auto bytes = wavHeader (1, 44100, bits, 1, 40000);
        for (int i = 0; i < 40000; ++i)
        {
            // Since 37 is odd, the products run through all 256 byte values before they repeat, so
            // the data are far from silent and cannot be mistaken for an empty sound.
            const auto b = (char) (i * 37);
            bytes.append (&b, 1);
        }

        ThumpwrightProcessor p;
        EXPECT_FALSE (p.loadSample (0, writeBytes ("odd" + juce::String (bits) + ".wav", bytes)));
        EXPECT_TRUE (p.getSampleName (0).isEmpty());
    }
}

namespace
{
/** A 16-bit WAV of `tone` with the given chunks between its format and its data. */
juce::File wavWithChunks (const juce::String& name, const juce::AudioBuffer<float>& tone, const juce::MemoryBlock& chunks)
{
    // Written first into a stream of its own, because the lengths in the header below need its
    // final size.
    juce::MemoryOutputStream pcm;
    // Only the first channel is used, as the header declares mono. Samples must lie within -1 and
    // 1 to fit a short: 0.7 becomes 22937 and 1.0 becomes 32767.
    for (int i = 0; i < tone.getNumSamples(); ++i)
        pcm.writeShort ((short) std::lround (tone.getSample (0, i) * 32767.0f));

    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    // The RIFF length leaves out its own 8 bytes: 4 for WAVE, 24 for the format chunk, the extra
    // chunks, 8 for the data chunk's header, then the sound.
    out.writeInt ((int) (4 + 24 + chunks.getSize() + 8 + pcm.getDataSize()));
    out.write ("WAVE", 4);
    const auto header = wavHeader (1, 44100, 16, 1, 0);
    // Bytes 12 to 35 of an ordinary header are the whole format chunk, 8 bytes of chunk header and
    // 16 of content. The data length of 0 passed above is not among them.
    out.write (static_cast<const char*> (header.getData()) + 12, 24);
    // Copied as they are, so the caller must supply complete chunks with their own headers and
    // padding; otherwise the data chunk after them would not be found.
    out << chunks;
    out.write ("data", 4);
    out.writeInt ((int) pcm.getDataSize());
    out << pcm.getMemoryBlock();
    return writeBytes (name, out.getMemoryBlock());
}

/** An extensible WAV header for 8-bit PCM whose channel mask names only two of its channels. */
juce::MemoryBlock extensibleWavHeader (int channels, juce::uint32 dataBytes)
{
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    // 4 for WAVE, 48 for the format chunk with its 8-byte header, 8 for the data chunk's header,
    // then the sound.
    out.writeInt ((int) (4 + 48 + 8 + dataBytes));
    out.write ("WAVE", 4);
    out.write ("fmt ", 4);
    out.writeInt (40);
    out.writeShort ((short) 0xfffe);
    // The cast keeps the low 16 bits, so 65535 channels are written as 0xffff, the largest count
    // the field can hold.
    out.writeShort ((short) channels);
    out.writeInt (44100);
    // Multiplied as unsigned: for 65535 channels the byte rate is 2890093500, which is too large
    // for an int but fits in the 32-bit field.
    out.writeInt ((int) (44100u * (juce::uint32) channels));
    out.writeShort ((short) channels);
    out.writeShort (8);
    // The extension is 22 bytes: 2 for the valid bits, 4 for the channel mask and 16 for the GUID.
    // With the 16 basic bytes and this 2-byte field that makes the 40 declared above.
    out.writeShort (22);
    out.writeShort (8);
    // Bits 0 and 1 of the mask, front left and front right, whatever the channel count. All
    // further channels are left without a position.
    out.writeInt (3);
    const juce::uint8 pcmGuid[] { 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
    out.write (pcmGuid, sizeof (pcmGuid));
    out.write ("data", 4);
    out.writeInt ((int) dataBytes);
    return out.getMemoryBlock();
}
} // namespace

TEST (SampleFiles, MetadataIsNeverParsed)
{
    // Metadata that JUCE's reader would choke on: a broadcast-wave description that is not UTF-8
    // (an assertion) and 40000 cue points (seconds of work, growing with their square).
    const auto tone = makeSine (55.0, 0.3);
    // Zero filled, so the description ends after its five bytes and the other text fields are
    // empty.
    juce::MemoryBlock bext (602, true);
    // 0xff never occurs in UTF-8, and 0xc3 must be followed by a continuation byte, which 0x28 is
    // not. The letters around them make the field more than bare garbage.
    const char description[] = { 'k', (char) 0xff, (char) 0xc3, (char) 0x28, 'k' };
    bext.copyFrom (description, 0, sizeof (description));

    juce::MemoryOutputStream chunks;
    // Both chunks stand before the data chunk, so a reader cannot reach the sound without passing
    // over them.
    chunks << riffChunk ("bext", bext) << cueChunk (40000);
    const auto file = wavWithChunks ("metadata.wav", tone, chunks.getMemoryBlock());

    ThumpwrightProcessor p;
    // The reader is opened directly because its metadata cannot be seen through the slot. Absent
    // keys show that the chunks were passed over and not parsed.
    const auto reader = createSampleReader (p.formatManager, file);
    ASSERT_NE (reader, nullptr);
    EXPECT_FALSE (reader->metadataValues.containsKey (juce::WavAudioFormat::bwavDescription));
    EXPECT_FALSE (reader->metadataValues.containsKey ("NumCuePoints"));

    // Passing over the chunks must still lead to the right place: a wrong offset would change the
    // length or the pitch.
    ASSERT_TRUE (p.loadSample (0, file));
    EXPECT_EQ (p.slots[0].sample.getNumSamples(), tone.getNumSamples());
    EXPECT_EQ (p.getPitchText (0), "A1");
}

TEST (SampleFiles, ThousandChannelWavReachesJucesAssertionAndLoadsItsFirstTwo)
{
    // An extensible header for 1000 8-bit channels, its mask naming two: JUCE's reader asserts
    // while it numbers the rest (it numbers only 1024 channel kinds), then reads the file as usual.
    const int channels = 1000, frames = 2000;
    // 2000 frames of 1000 one-byte channels, so two million bytes, each frame 1000 bytes long.
    juce::MemoryOutputStream out;
    out << extensibleWavHeader (channels, (juce::uint32) (channels * frames));
    // Only channel 1 gets 0xc0, and (192 - 128) / 128 is +0.5; every other channel gets 0x40,
    // which is -0.5. The second channel kept is therefore known to be the file's second and no
    // later one.
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            out.writeByte ((char) (c == 1 ? 0xc0 : 0x40));   // 8-bit WAV is unsigned: -0.5 or +0.5
    const auto file = writeBytes ("thousand.wav", out.getMemoryBlock());

    ThumpwrightProcessor p;
    {
        // The notice is expected only within this block and only from the named source file. The
        // checks on the sample come after it, outside its scope.
        const ExpectedAssertions juceNotices ({ "juce_AudioChannelSet.cpp" });
        ASSERT_TRUE (p.loadSample (0, file));
        EXPECT_GE (juceNotices.count(), 1);
    }
    const auto& sample = p.slots[0].sample;
    ASSERT_EQ (sample.getNumChannels(), 2);
    EXPECT_EQ (sample.getNumSamples(), frames);
    EXPECT_FLOAT_EQ (sample.getSample (0, 100), -0.5f);
    EXPECT_FLOAT_EQ (sample.getSample (1, 100), 0.5f);
}

TEST (SampleFiles, FramesLargerThanJucesReadBlockAreRefused)
{
    // 1500 channels of 32-bit samples: 6000 bytes a frame, more than JUCE's readers take in one
    // block, on which they would loop for ever. AIFF the same, with 3000 channels of 16 bits. And
    // an extensible WAV header for 65535 channels, each of which JUCE's reader would stop to
    // assert on while naming it: refused before a reader sees it.
    auto bytes = wavHeader (1500, 44100, 32, 1, 6000 * 10);
    bytes.append (juce::MemoryBlock (6000 * 10, true).getData(), 6000 * 10);

    juce::MemoryOutputStream widest;
    // 65535 bytes of 8-bit sound for 65535 channels make exactly one frame.
    widest << extensibleWavHeader (65535, 65535);
    widest << juce::MemoryBlock (65535, true);

    juce::MemoryOutputStream aiff;
    aiff.write ("FORM", 4);
    // 4 for the form type, 26 for the COMM chunk, 16 for the SSND chunk's header with its offset
    // and block size, then ten frames.
    aiff.writeIntBigEndian (4 + 26 + 16 + 6000 * 10);
    aiff.write ("AIFF", 4);
    aiff.write ("COMM", 4);
    aiff.writeIntBigEndian (18);
    // 3000 channels of 2 bytes give the same 6000-byte frame as the WAV, here from many narrow
    // samples instead of fewer wide ones.
    aiff.writeShortBigEndian (3000);
    aiff.writeIntBigEndian (10);
    aiff.writeShortBigEndian (16);
    // AIFF holds the rate as an 80-bit float. The exponent 0x400e is 15 above the bias of 16383,
    // and the leading mantissa bits 0xac44 are 44100 as an integer.
    const juce::uint8 rate44100[] { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 };
    aiff.write (rate44100, sizeof (rate44100));
    aiff.write ("SSND", 4);
    aiff.writeIntBigEndian (8 + 6000 * 10);
    aiff.writeIntBigEndian (0);
    aiff.writeIntBigEndian (0);
    aiff << juce::MemoryBlock (6000 * 10, true);

    // A reader that loops on such a frame would hang this test and not fail it, so a run that
    // never ends points here.
    for (const auto& file : { writeBytes ("wide.wav", bytes), writeBytes ("wide.aif", aiff.getMemoryBlock()),
                              writeBytes ("widest.wav", widest.getMemoryBlock()) })
    {
        SCOPED_TRACE (file.getFileName());
        ThumpwrightProcessor p;
        EXPECT_FALSE (p.loadSample (0, file));
        EXPECT_TRUE (p.getSampleName (0).isEmpty());
    }
}

//==============================================================================
namespace
{
// Both are needed: oggenc makes the fixtures and oggdec serves as the reference decoder.
bool haveOggTools() { return findTool ("oggenc") != juce::File() && findTool ("oggdec") != juce::File(); }

/** A 16-bit WAV of a 0.7 sine at `hz` whose channel c sounds at (c + 1) times that. */
juce::File toneWav (const juce::String& name, int channels, double rate, double hz, double seconds)
{
    // A pitch of its own for each channel makes swapped or mixed channels show up: six channels
    // from 55 Hz sound at 55, 110, 165, 220, 275 and 330 Hz.
    const auto tone = makeBuffer (channels, (int) std::lround (seconds * rate), [=] (int c, int i)
    {
        return (float) (0.7 * std::sin (2.0 * juce::MathConstants<double>::pi * hz * (c + 1) * i / rate));
    });
    return writeWav (scratchFolder().getChildFile (name), tone, rate, 16);
}

// Byte offsets into the whole file. `end` is one past the last byte, which is also where the next
// page starts.
struct OggPage
{
    size_t start, end;
};

/** The pages of an Ogg file, in order. */
std::vector<OggPage> oggPages (const juce::MemoryBlock& bytes)
{
    std::vector<OggPage> pages;
    const auto* data = static_cast<const juce::uint8*> (bytes.getData());
    // Stops at the first place that has no capture pattern or fewer than 27 bytes left, the fixed
    // part of a page header, so trailing bytes that are not Ogg end the list quietly.
    for (size_t at = 0; at + 27 <= bytes.getSize() && std::memcmp (data + at, "OggS", 4) == 0;)
    {
        // Byte 26 holds the number of segments and a table of their sizes follows. Two segments of
        // 255 and 40 bytes give a page of 27 + 2 + 295 = 324 bytes.
        const size_t segments = data[at + 26];
        size_t body = 0;
        for (size_t s = 0; s < segments && at + 27 + s < bytes.getSize(); ++s)
            body += data[at + 27 + s];
        // The end comes from the declared sizes and is not limited to the file, so for a page cut
        // short it can lie past the last byte.
        const auto end = at + 27 + segments + body;
        pages.push_back ({ at, end });
        at = end;
    }
    return pages;
}

// The granule position is a little-endian 64-bit number at byte 6 of the page; for Vorbis it
// counts samples up to the end of that page.
juce::int64 granuleOf (const juce::MemoryBlock& bytes, const OggPage& page)
{
    return (juce::int64) juce::ByteOrder::littleEndianInt64 (static_cast<const char*> (bytes.getData()) + page.start + 6);
}

/** Moves the granule position of one page by `delta` and mends its checksum, as an encoder that
    counted its positions differently would have written it. */
void moveGranule (juce::MemoryBlock& bytes, const OggPage& page, juce::int64 delta)
{
    // Edits in place without changing any length, so the page offsets found earlier stay valid for
    // this page and the others. The page must come from these same bytes.
    auto* data = static_cast<unsigned char*> (bytes.getData());
    const auto granule = juce::ByteOrder::swapIfBigEndian ((juce::uint64) (granuleOf (bytes, page) + delta));
    std::memcpy (data + page.start + 6, &granule, 8);

    // libogg wants the header and the body as separate pointers. The header is the 27 fixed bytes
    // plus the segment table, and the body is the rest of the page.
    const size_t headerLength = 27 + data[page.start + 26];
    ogg_page view { data + page.start, (long) headerLength, data + page.start + headerLength,
                    (long) (page.end - page.start - headerLength) };
    // Has to follow the change to the position, since the checksum covers it. A page with a stale
    // checksum would be dropped by libogg, and the test would measure lost audio instead.
    ogg_page_checksum_set (&view);
}

// The fatal checks on channels and length guard the raw memory comparison. In a helper they end
// only this function, so the calling test goes on after a failure.
void expectSameSample (const ThumpwrightProcessor& a, const ThumpwrightProcessor& b)
{
    const auto& x = a.slots[0].sample;
    const auto& y = b.slots[0].sample;
    EXPECT_EQ (a.slots[0].sampleRate, b.slots[0].sampleRate);
    ASSERT_EQ (x.getNumChannels(), y.getNumChannels());
    ASSERT_EQ (x.getNumSamples(), y.getNumSamples());
    for (int c = 0; c < x.getNumChannels(); ++c)
        EXPECT_EQ (std::memcmp (x.getReadPointer (c), y.getReadPointer (c), sizeof (float) * (size_t) x.getNumSamples()), 0)
            << "channel " << c;
}
} // namespace

TEST (SampleFiles, ChainedOggLoadsItsFirstLinkAloneAtItsOwnLayout)
{
    if (! haveOggTools())
        GTEST_SKIP() << "oggenc and oggdec (vorbis-tools) are not installed";

    struct Part { int channels; double rate; double hz; double seconds; int serial; };
    struct Case { const char* what; Part first, second; };
    // The second part differs in pitch, layout or rate so that any of it in the result would show.
    // The last case repeats the stream under one serial number, so serial numbers cannot tell the
    // links apart.
    const Case cases[] {
        { "stereo, then mono", { 2, 44100.0, 55.0, 0.5, 11 }, { 1, 44100.0, 110.0, 0.3, 12 } },
        { "6 channels, then stereo", { 6, 44100.0, 55.0, 0.4, 21 }, { 2, 44100.0, 110.0, 0.6, 22 } },
        { "8 kHz, then 48 kHz", { 1, 8000.0, 55.0, 0.5, 31 }, { 1, 48000.0, 220.0, 0.3, 32 } },
        { "one stream twice, under one serial number", { 2, 44100.0, 55.0, 0.5, 41 }, { 2, 44100.0, 55.0, 0.5, 41 } },
    };

    // Each case reuses the names first and second, so the files of the case before are replaced;
    // nothing may hold on to them across cases.
    const auto encoded = [] (const Part& part, const juce::String& name)
    {
        return encodeOgg (toneWav (name + ".wav", part.channels, part.rate, part.hz, part.seconds), name + ".ogg", part.serial);
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto first = encoded (c.first, "first");
        const auto second = encoded (c.second, "second");
        ASSERT_TRUE (first.existsAsFile() && second.existsAsFile());
        const auto chain = concatenated ("chain.ogg", { first, second });

        // The first part loaded on its own is the reference: the chain must give the same samples,
        // rate and length, as if nothing followed.
        ThumpwrightProcessor alone, chained;
        ASSERT_TRUE (alone.loadSample (0, first));
        ASSERT_TRUE (chained.loadSample (0, chain));
        EXPECT_EQ (chained.slots[0].sampleRate, c.first.rate);
        EXPECT_EQ (chained.slots[0].sample.getNumChannels(), std::min (c.first.channels, 2));
        // Guards against both loads being wrong in the same way. In the 6-channel case 0.4 s is
        // 17640 samples; adding the second part's 0.6 s would give 44100.
        EXPECT_NEAR (chained.slots[0].sample.getNumSamples(), c.first.seconds * c.first.rate, 64.0);
        expectSameSample (chained, alone);
    }
}

TEST (SampleFiles, OggVorbisDecodesAsTheReferenceDecoderDoes)
{
    if (! haveOggTools())
        GTEST_SKIP() << "oggenc and oggdec (vorbis-tools) are not installed";

    // The last case's first audio page claims a position 6000 frames lower than an encoder of
    // today writes, as old encoders counted differently: the reference decoder, reading straight
    // through, then delivers another length than the granule positions claim.
    struct Case { const char* what; int channels; double rate; juce::int64 granuleShift; };
    const Case cases[] {
        { "mono, 44.1 kHz", 1, 44100.0, 0 },
        { "stereo, 48 kHz", 2, 48000.0, 0 },
        { "6 channels, 44.1 kHz (the first two kept)", 6, 44100.0, 0 },
        { "stereo, first audio page's position moved", 2, 44100.0, -6000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto ogg = encodeOgg (toneWav ("reference.wav", c.channels, c.rate, 55.0, 2.0), "reference.ogg", 7);
        ASSERT_TRUE (ogg.existsAsFile());

        // Stays 0 for the cases whose positions are not moved, and so also tells the later check
        // whether to run.
        juce::int64 claimed = 0;
        if (c.granuleShift != 0)
        {
            juce::MemoryBlock bytes;
            ogg.loadFileAsData (bytes);
            // Page 0 holds the first Vorbis header, page 1 is taken to hold the remaining two, and
            // page 2 is then the first with audio. Four pages ensure that the last one is not the
            // page being moved.
            const auto pages = oggPages (bytes);
            ASSERT_GE (pages.size(), 4u) << "headers and at least two audio pages";
            moveGranule (bytes, pages[2], c.granuleShift);
            // The last page's position is the length the file claims. It was not moved itself, so
            // it now disagrees with the shifted first audio page.
            claimed = granuleOf (bytes, pages.back());
            ogg = writeBytes ("moved.ogg", bytes);
        }

        const auto reference = decodeWithOggdec (ogg, c.channels);
        ASSERT_GT (reference.getNumSamples(), 0);
        // If the reference length equalled the claim, a loader that trusts the positions would
        // pass as well and the case would prove nothing.
        if (claimed != 0)
        {
            EXPECT_NE (reference.getNumSamples(), claimed) << "the fixture's positions must mislead";
        }

        ThumpwrightProcessor p;
        ASSERT_TRUE (p.loadSample (0, ogg));
        const auto& sample = p.slots[0].sample;
        EXPECT_EQ (p.slots[0].sampleRate, c.rate);
        // Fatal, because the loop below reads the reference at every index of the loaded sample.
        ASSERT_EQ (sample.getNumSamples(), reference.getNumSamples());
        ASSERT_EQ (sample.getNumChannels(), std::min (c.channels, 2));

        float worst = 0.0f;
        for (int ch = 0; ch < sample.getNumChannels(); ++ch)
            for (int i = 0; i < sample.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (sample.getSample (ch, i) - reference.getSample (ch, i)));
        // The reference has been through 16 bits while the slot holds floats, so rounding alone
        // can part them by a fraction of a step.
        EXPECT_LE (worst, 1.0f / 32768.0f) << "within one 16-bit step";
    }
}

TEST (SampleFiles, OggFilesOfOtherShapesLoadAsTheirStream)
{
    if (! haveOggTools() || findTool ("flac") == juce::File())
        GTEST_SKIP() << "vorbis-tools or flac is not installed";

    // One source for all three encodings, so both references hold the same 0.5 s of sound.
    const auto source = toneWav ("source.wav", 2, 44100.0, 55.0, 0.5);
    const auto ogg = encodeOgg (source, "plain.ogg", 5);
    const auto flac = scratchFolder().getChildFile ("plain.flac");
    const auto oggFlac = scratchFolder().getChildFile ("flac-in-ogg.ogg");
    // The tool's success is checked at once, so that a failed encoding is not mistaken for a
    // loading error further down.
    ASSERT_TRUE (runTool ({ findTool ("flac").getFullPathName(), "-s", "-f", "-o", flac.getFullPathName(), source.getFullPathName() }));
    ASSERT_TRUE (runTool ({ findTool ("flac").getFullPathName(), "-s", "-f", "--ogg", "-o", oggFlac.getFullPathName(), source.getFullPathName() }));

    // FLAC in Ogg loads exactly as the same stream in a FLAC file (JUCE's FLAC reader took it for
    // near-silence); Vorbis inside a WAV file, named .ogg, exactly as the bare stream.
    struct Case { const char* what; juce::File file, same; };
    // In the chained case Vorbis pages follow the FLAC stream, and the result must still equal the
    // FLAC file alone, so the second link adds nothing.
    const Case cases[] {
        { "FLAC in Ogg, named .ogg", oggFlac, flac },
        { "FLAC in Ogg, chained to Vorbis", concatenated ("flac-chain.ogg", { oggFlac, ogg }), flac },
        { "Vorbis inside WAV, named .ogg", writeBytes ("wrapped.ogg", wavOfCodec (0x674f, bytesOf (ogg))), ogg },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ThumpwrightProcessor p, expected;
        ASSERT_TRUE (expected.loadSample (0, c.same));
        ASSERT_TRUE (p.loadSample (0, c.file));
        expectSameSample (p, expected);
        // Agreement alone would also hold if both files loaded as near-silence, so the level is
        // checked against the 0.7 peak of the source, in the second channel.
        EXPECT_NEAR (p.slots[0].sample.getMagnitude (1, 0, p.slots[0].sample.getNumSamples()), 0.7f, 0.05f);
        EXPECT_EQ (p.getPitchText (0), "A1");
    }
}
