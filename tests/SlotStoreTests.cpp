/*
 * Exercises the slot side of ThumpwrightProcessor: sample files or in-memory readers go in through
 * loadSample or installSample, and the tests then inspect the slot's buffer, name, path, missing
 * flag, analysis, overview and settings. Real files are written to a scratch folder, while
 * FakeReader supplies lengths, rates and failures that are awkward to produce on disk. Refused
 * input is checked by preloading a slot with a known tone and proving that neither it nor
 * sampleChangeCount moved. Change messages are counted only after dispatchPendingMessages has run.
 * Later tests call the overview and onset functions directly, and the last one races installs and
 * clears against an audio thread.
 */
#include "SampleFileFixtures.h"
#include "StateFixtures.h"
#include "engine/SampleFormats.h"

#include <random>
#include <thread>

using namespace testing_support;
using namespace sample_fixtures;

namespace
{
/** A reader made up in memory: any length, rate and channel count, values from a function,
    and optionally a shortfall from some sample on, which leaves the destination untouched:
    reported as a failed read, or (as a careless reader might) passed off as success. */
class FakeReader : public juce::AudioFormatReader
{
public:
    using Source = std::function<float (int channel, juce::int64 index)>;

    // A negative failFrom means the reader never fails, while 0 means that it delivers nothing at
    // all. The base class gets a null stream because the samples come from the function, so no
    // file or memory stream has to be owned. An empty source gives silence.
    FakeReader (juce::int64 length, double rate, unsigned int channels, Source source = {},
                juce::int64 failFrom = -1, bool floatData = true, bool reportsFailure = true)
        : juce::AudioFormatReader (nullptr, "Fake"), value (std::move (source)), failAt (failFrom),
          failureReported (reportsFailure)
    {
        lengthInSamples = length;
        sampleRate = rate;
        numChannels = channels;
        bitsPerSample = 32;
        usesFloatingPointData = floatData;
    }

    // Works through the range one sample at a time across the channels, so a shortfall in the
    // middle of a call leaves the earlier samples written and the rest of the destination as it
    // was. A caller therefore has to provide a destination that is already silent if it wants
    // silence after the failure.
    bool readSamples (int* const* dest, int numDest, int offset, juce::int64 start, int count) override
    {
        for (int i = 0; i < count; ++i)
        {
            const auto index = start + i;
            if (failAt >= 0 && index >= failAt)
                return ! failureReported;

            for (int c = 0; c < numDest; ++c)
            {
                // JUCE lets a caller pass null for a channel it doesn't want, so such entries are
                // skipped.
                if (dest[c] == nullptr)
                    continue;

                // Positions at or past the declared length read as zero and don't count as a
                // failure. Only failAt makes a read fall short.
                const float v = (index < lengthInSamples && value) ? value (c, index) : 0.0f;
                // JUCE passes integer pointers for both kinds of reader. A float reader stores
                // float bit patterns through them, and an integer reader stores values scaled to
                // the full 32-bit range, so that 1.0 becomes 2147483647 and still fits.
                if (usesFloatingPointData)
                    reinterpret_cast<float*> (dest[c])[offset + i] = v;
                else
                    dest[c][offset + i] = (int) std::lround ((double) v * 2147483647.0);
            }
        }
        return true;
    }

private:
    Source value;
    juce::int64 failAt;
    bool failureReported;
};

// Gives the same value for each channel and position. The lambda holds its own copy of the value,
// so it can outlive this call.
FakeReader::Source constant (float v) { return [v] (int, juce::int64) { return v; }; }

// Builds one second of stereo noise behind a well-formed header: 176400 data bytes at 16 bits,
// 352800 at 32 bits. The fixed seed makes the bytes the same on each run. Read as floats, about
// one random value in 256 has the exponent of a NaN or infinity, so the float variant also tests
// that such values are removed.
juce::File wavWithGarbage (const juce::String& name, int bits, int formatTag)
{
    const juce::uint32 dataBytes = 44100u * 2u * (juce::uint32) (bits / 8);
    auto bytes = wavHeader (2, 44100, bits, formatTag, dataBytes);
    std::mt19937 random (11);
    for (juce::uint32 i = 0; i < dataBytes; ++i)
    {
        const auto b = (char) (random() & 0xff);
        bytes.append (&b, 1);
    }
    return writeBytes (name, bytes);
}

/** 0.8 s of a 55 Hz stereo tone, the fixture most loads use. */
juce::AudioBuffer<float> lowTone (double rate = 44100.0, int channels = 2)
{
    // At 44100 Hz this comes to 35280 samples, the count that the compressed-format tests compare
    // against. 55 Hz is three octaves below 440 Hz, hence the expected pitch text "A1".
    return makeSine (55.0, 0.8, rate, 0.7f, channels);
}

/** Installs a plain tone under a known name, with trims away from their defaults. */
void preload (ThumpwrightProcessor& p, int slot)
{
    // The length, rate and level differ from those used by the readers and files that are later
    // offered to the same slot, so a partial overwrite would show in expectPreloaded. A failed
    // ASSERT here leaves only this helper, and the calling test goes on.
    FakeReader reader (2000, 22050.0, 1, constant (0.25f));
    ASSERT_TRUE (p.installSample (slot, reader, "keep", "/keep/keep.wav"));
    // The trims have to be moved after the install, because a new sample puts unlocked trims back
    // to 0 and 100.
    p.setParameterValue (slotParameterId ("strt", slot), 10.0f);
    p.setParameterValue (slotParameterId ("end", slot), 90.0f);
}

// Confirms that a refused load left the slot as preload set it up. Looking at the last sample,
// index 1999, catches a buffer that was shortened or partly overwritten, which a look at the first
// sample could miss. The level 0.25 is exact in binary, so plain equality works.
void expectPreloaded (const ThumpwrightProcessor& p, int slot)
{
    EXPECT_EQ (p.getSampleName (slot), "keep");
    EXPECT_EQ (p.getSamplePath (slot), "/keep/keep.wav");
    EXPECT_EQ (p.slots[(size_t) slot].sample.getNumSamples(), 2000);
    EXPECT_EQ (p.slots[(size_t) slot].sample.getSample (0, 1999), 0.25f);
    EXPECT_DOUBLE_EQ (p.slots[(size_t) slot].sampleRate, 22050.0);
    EXPECT_FLOAT_EQ (param (p, slotParameterId ("strt", slot)), 10.0f);
    EXPECT_FLOAT_EQ (param (p, slotParameterId ("end", slot)), 90.0f);
}

// Holds for whatever a successful load produced, so it also suits damaged input whose exact
// samples can't be predicted. The overview has 512 entries however long the sample is.
void expectLoadedInvariants (const ThumpwrightProcessor& p, int slot)
{
    const auto& sample = p.slots[(size_t) slot].sample;
    EXPECT_TRUE (p.getSampleName (slot).isNotEmpty());
    EXPECT_FALSE (p.isSampleMissing (slot));
    EXPECT_TRUE (sample.getNumChannels() == 1 || sample.getNumChannels() == 2);
    EXPECT_GE (sample.getNumSamples(), 1);
    EXPECT_EQ (p.getOverview (slot).size(), 512u);
    EXPECT_TRUE (allFinite (sample));
}
} // namespace

//==============================================================================
TEST (SlotStoreFormats, LosslessFormatsDecodeExactly)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    const auto tone = lowTone();

    struct Case { juce::AudioFormat* format; const char* fileName; };
    for (const auto& c : { Case { &wav, "tone.wav" }, Case { &aiff, "tone.aiff" }, Case { &aiff, "tone.aif" },
                           Case { &flac, "tone.flac" } })
    {
        SCOPED_TRACE (c.fileName);
        ThumpwrightProcessor p;
        // At 24 bits one step is about 1.2e-7, well inside the 1.0e-6 tolerance used below.
        // Comparing the right channel also shows that the two channels weren't swapped for silence
        // or merged into one.
        const auto file = writeWith (*c.format, scratchFolder().getChildFile (c.fileName), tone, 44100.0, 24);
        ASSERT_TRUE (p.loadSample (2, file));

        const auto& sample = p.slots[2].sample;
        EXPECT_EQ (sample.getNumChannels(), 2);
        EXPECT_EQ (sample.getNumSamples(), tone.getNumSamples());
        EXPECT_DOUBLE_EQ (p.slots[2].sampleRate, 44100.0);
        EXPECT_NEAR (sample.getSample (1, 1000), tone.getSample (1, 1000), 1.0e-6);
        EXPECT_EQ (p.getSampleName (2), "tone");
        EXPECT_EQ (p.getPitchText (2), "A1");
    }
}

TEST (SlotStoreFormats, TheOfferedEndingsAreThoseTheRegisteredFormatsRead)
{
    // What a card takes by drop and offers in its chooser, in that order.
    const juce::StringArray offered { ".wav", ".aif", ".aiff", ".flac", ".ogg", ".mp3" };
    EXPECT_EQ (sampleFileEndings(), offered);
    EXPECT_EQ (sampleFilePattern(), "*.wav;*.aif;*.aiff;*.flac;*.ogg;*.mp3");

    // Every offered ending is one a registered format reads, and every ending they read is
    // offered but JUCE's other name for a WAV file.
    ThumpwrightProcessor p;
    juce::StringArray read;
    for (auto* format : p.formatManager)
        read.addArray (format->getFileExtensions());
    for (const auto& ending : offered)
    {
        EXPECT_TRUE (read.contains (ending)) << ending;
        // Each offered ending is struck off the list the formats report, so what remains is
        // exactly what they can read but isn't offered. Registering a further format without
        // offering its endings would leave more than ".bwf" and fail the last check.
        read.removeString (ending);
    }
    EXPECT_EQ (read, juce::StringArray (".bwf"));
}

TEST (SlotStoreFormats, OggVorbisLoads)
{
    // JUCE's Ogg reader needs a real file, which is made here with a command-line encoder. A
    // machine without that tool skips the test and doesn't fail it.
    const auto encoder = findTool ("oggenc");
    if (encoder == juce::File())
        GTEST_SKIP() << "oggenc (vorbis-tools) is not installed";

    const auto source = writeWav (scratchFolder().getChildFile ("source.wav"), lowTone(), 44100.0, 16);
    const auto ogg = scratchFolder().getChildFile ("tone.ogg");
    ASSERT_TRUE (runTool ({ encoder.getFullPathName(), "-Q", "-q", "6", "-o", ogg.getFullPathName(), source.getFullPathName() }));

    ThumpwrightProcessor p;
    ASSERT_TRUE (p.loadSample (0, ogg));
    EXPECT_EQ (p.slots[0].sample.getNumChannels(), 2);
    // The source has 0.8 x 44100 = 35280 samples. The tolerance leaves room for a codec that works
    // in blocks and needn't end on the same sample.
    EXPECT_NEAR (p.slots[0].sample.getNumSamples(), 35280, 2048);
    EXPECT_DOUBLE_EQ (p.slots[0].sampleRate, 44100.0);
    EXPECT_EQ (p.getPitchText (0), "A1");
    expectLoadedInvariants (p, 0);
}

TEST (SlotStoreFormats, Mp3Loads)
{
    const auto encoder = findTool ("lame");
    if (encoder == juce::File())
        GTEST_SKIP() << "lame is not installed";

    const auto source = writeWav (scratchFolder().getChildFile ("source.wav"), lowTone(), 44100.0, 16);
    const auto mp3 = scratchFolder().getChildFile ("tone.mp3");
    ASSERT_TRUE (runTool ({ encoder.getFullPathName(), "--quiet", "-b", "192", source.getFullPathName(), mp3.getFullPathName() }));

    ThumpwrightProcessor p;
    ASSERT_TRUE (p.loadSample (0, mp3));
    EXPECT_EQ (p.slots[0].sample.getNumChannels(), 2);
    EXPECT_GE (p.slots[0].sample.getNumSamples(), 35280);   // the encoder's delay and padding come on top
    EXPECT_DOUBLE_EQ (p.slots[0].sampleRate, 44100.0);
    EXPECT_EQ (p.getSampleName (0), "tone");
    EXPECT_EQ (p.getPitchText (0), "A1");
    expectLoadedInvariants (p, 0);
}

//==============================================================================
TEST (SlotStore, InstallFillsTheSlotAndStopsItsVoices)
{
    ThumpwrightProcessor p;
    ChangeCounter counter (p);

    auto tone = makeSine (55.0, 1.0, 48000.0, 0.8f, 2);
    for (int c = 0; c < 2; ++c)
    {
        tone.clear (c, 0, 4800);
        // Rebuilds the tone so that it starts at phase zero after 4800 silent samples. It advances
        // about 0.0072 radians per sample, so it first passes 2 % of its peak at the third sample,
        // 4803, which falls inside the range of 4800 to 4810 allowed for the onset below.
        for (int i = 4800; i < tone.getNumSamples(); ++i)
            tone.setSample (c, i, 0.8f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * (i - 4800) / 48000.0));
    }
    const auto file = writeWav (scratchFolder().getChildFile ("Deep Kick.wav"), tone, 48000.0);

    // Pretends that a voice is sounding and another is fading out. Both would refer to the old
    // buffer once it is replaced, so the install has to reset them: a position of -1 means idle.
    p.slots[1].playPosition = 12.0;
    p.slots[1].fadingActive = true;
    const int before = p.sampleChangeCount;

    ASSERT_TRUE (p.loadSample (1, file));
    // The change notice is delivered through the message queue, so the listener's count can't be
    // read before the queue has been worked off.
    p.dispatchPendingMessages();

    EXPECT_EQ (p.getSampleName (1), "Deep Kick");
    EXPECT_EQ (p.getSamplePath (1), file.getFullPathName());
    EXPECT_FALSE (p.isSampleMissing (1));
    EXPECT_EQ (p.slots[1].sample.getNumChannels(), 2);
    EXPECT_EQ (p.slots[1].sample.getNumSamples(), 48000);
    EXPECT_DOUBLE_EQ (p.slots[1].sampleRate, 48000.0);
    EXPECT_EQ (p.slots[1].playPosition, -1.0);
    EXPECT_FALSE (p.slots[1].fadingActive);

    const auto& overview = p.getOverview (1);
    ASSERT_EQ (overview.size(), 512u);
    EXPECT_EQ (overview[0], 0.0f);
    // A bin spans 48000 / 512 = 93.75 samples, only about a ninth of a cycle, so not each bin
    // contains a peak. Bin 300 starts at sample 28125 and includes the trough near 28145, so its
    // absolute peak is the full 0.8. Moving the tone or the bin would change this value.
    EXPECT_NEAR (overview[300], 0.8f, 0.01f);

    EXPECT_GE (p.analysis[1].onsetSample, 4800);
    EXPECT_LE (p.analysis[1].onsetSample, 4810);
    EXPECT_NEAR (p.analysis[1].pitchHz, 55.0, 0.05);
    EXPECT_EQ (p.getPitchText (1), "A1");

    EXPECT_EQ (p.sampleChangeCount, before + 1);
    // One load gives one notice, although it changes the sample, the analysis, the overview and
    // possibly several settings.
    EXPECT_EQ (counter.count, 1);

    // A second sample replaces the first one whole.
    ASSERT_TRUE (p.loadSample (1, writeWav (scratchFolder().getChildFile ("mono.wav"), makeSine (80.0, 0.3, 44100.0), 44100.0)));
    EXPECT_EQ (p.slots[1].sample.getNumChannels(), 1);
    EXPECT_EQ (p.getSampleName (1), "mono");
    EXPECT_DOUBLE_EQ (p.slots[1].sampleRate, 44100.0);
    EXPECT_EQ (p.sampleChangeCount, before + 2);
}

TEST (SlotStore, KeepsAtMostTenSecondsAndTwoChannels)
{
    struct Case { const char* what; juce::int64 length; double rate; unsigned int channels; int keptSamples; int keptChannels; };
    // The cap is ten seconds at the declared rate after limiting that rate to 1 to 768000 Hz. So
    // 1,536,000 Hz keeps 768000 x 10 = 7,680,000 samples of its 20 million, and 0.5 Hz keeps 1 x
    // 10 of its 100. Without the limit, 1.0e300 would give a sample count that no integer can
    // hold.
    const Case cases[] {
        { "15 s stereo at 44100 Hz", 15 * 44100, 44100.0, 2, 441000, 2 },
        { "a declared 1,536,000 Hz", 20000000, 1536000.0, 1, 7680000, 1 },
        { "a declared 0.5 Hz counts as 1 Hz", 100, 0.5, 1, 10, 1 },
        { "an absurd declared rate counts as 768 kHz", 8000000, 1.0e300, 1, 7680000, 1 },
        { "six channels", 1000, 48000.0, 6, 1000, 2 },
        { "mono", 1000, 48000.0, 1, 1000, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ThumpwrightProcessor p;
        // Each channel has its own level, so the check of the last kept sample also shows that
        // channels 0 and 1 were kept in order and that a six-channel source wasn't mixed down.
        FakeReader reader (c.length, c.rate, c.channels, [] (int channel, juce::int64) { return 0.1f * (float) (channel + 1); });
        ASSERT_TRUE (p.installSample (0, reader, "long", "/samples/long.wav"));

        const auto& sample = p.slots[0].sample;
        EXPECT_EQ (sample.getNumSamples(), c.keptSamples);
        EXPECT_EQ (sample.getNumChannels(), c.keptChannels);
        EXPECT_DOUBLE_EQ (p.slots[0].sampleRate, c.rate) << "the declared rate is kept unclamped";
        for (int ch = 0; ch < c.keptChannels; ++ch)
            EXPECT_FLOAT_EQ (sample.getSample (ch, c.keptSamples - 1), 0.1f * (float) (ch + 1)) << "channel " << ch;
    }
}

TEST (SlotStore, SixChannelFileGivesItsFirstTwoChannels)
{
    // The level identifies the channel and the sign identifies even or odd positions. Sample 10 of
    // the first channel is therefore +0.1 and sample 11 of the second is -0.2, so a mix-up of
    // channels or a shift by one sample would fail.
    const auto six = makeBuffer (6, 2000, [] (int c, int i) { return (float) (c + 1) * 0.1f * (i % 2 == 0 ? 1.0f : -1.0f); });
    ThumpwrightProcessor p;
    ASSERT_TRUE (p.loadSample (0, writeWav (scratchFolder().getChildFile ("six.wav"), six, 48000.0, 24)));
    ASSERT_EQ (p.slots[0].sample.getNumChannels(), 2);
    EXPECT_NEAR (p.slots[0].sample.getSample (0, 10), 0.1f, 1e-5);
    EXPECT_NEAR (p.slots[0].sample.getSample (1, 11), -0.2f, 1e-5);
}

TEST (SlotStore, UnusableReadersChangeNothing)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();

    struct Case { const char* what; juce::int64 length; double rate; unsigned int channels; };
    // Each row spoils one property and keeps the others valid, so a refusal can be traced to that
    // property. A rate has to be finite and above zero: 0.5 Hz is accepted elsewhere, 0 is not.
    // NaN needs its own row because ordinary comparisons with it are false.
    const Case cases[] {
        { "no samples", 0, 44100.0, 2 },
        { "negative length", -5, 44100.0, 2 },
        { "rate 0", 1000, 0.0, 1 },
        { "negative rate", 1000, -44100.0, 1 },
        { "rate NaN", 1000, nan, 1 },
        { "rate infinite", 1000, inf, 1 },
        { "no channels", 1000, 44100.0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ThumpwrightProcessor p;
        preload (p, 0);
        // Read after preload, whose own install has already raised the count.
        const int count = p.sampleChangeCount;

        FakeReader reader (c.length, c.rate, c.channels, constant (0.5f));
        EXPECT_FALSE (p.installSample (0, reader, "bad", "/bad/bad.wav"));
        expectPreloaded (p, 0);
        EXPECT_EQ (p.sampleChangeCount, count);
    }
}

TEST (SlotStore, DamagedAndForeignFilesLoadOrChangeNothing)
{
    // A WAV cut off half-way through its data.
    const auto whole = writeWav (scratchFolder().getChildFile ("whole.wav"), makeSine (55.0, 1.0), 44100.0, 16);
    juce::MemoryBlock wholeBytes;
    whole.loadFileAsData (wholeBytes);
    const auto truncated = writeBytes ("truncated.wav", juce::MemoryBlock (wholeBytes.getData(), wholeBytes.getSize() / 2));

    // Carries 2000 bytes of data, so the zero rate is the only reason to refuse it. The
    // header-only file that follows has a valid rate and no data, which isolates the opposite
    // case.
    const auto rateZero = [] { auto b = wavHeader (1, 0, 16, 1, 2000); b.append (juce::MemoryBlock (2000, true).getData(), 2000); return b; }();
    const auto headerOnly = wavHeader (1, 44100, 16, 1, 0);
    const char text[] = "This is a shopping list, not a sound.\n";
    auto folderNamedWav = scratchFolder().getChildFile ("folder.wav");
    folderNamedWav.createDirectory();

    struct Case { const char* what; juce::File file; bool loads; };
    // Files that decode to something are loaded even when damaged, and the others must leave the
    // slot alone. The .txt row is a valid WAV refused for its ending, while the text file has the
    // right ending and no audio. Opening a pipe for reading normally blocks until a writer
    // appears, so a loader that tried it would hang this test.
    const Case cases[] {
        { "truncated WAV", truncated, true },
        { "16-bit garbage after a valid header", wavWithGarbage ("noise16.wav", 16, 1), true },
        { "float garbage after a valid header", wavWithGarbage ("noisefloat.wav", 32, 3), true },
        { "six channels", writeWav (scratchFolder().getChildFile ("six.wav"), makeSine (55.0, 0.1, 44100.0, 0.5f, 6)), true },
        { "no samples", writeBytes ("empty-data.wav", headerOnly), false },
        { "rate 0", writeBytes ("rate0.wav", rateZero), false },
        { "text with a .wav name", writeBytes ("text.wav", juce::MemoryBlock (text, sizeof (text))), false },
        { "empty file", writeBytes ("zero-bytes.wav", {}), false },
        { "a WAV with a foreign ending", whole.copyFileTo (scratchFolder().getChildFile ("whole.txt")) ? scratchFolder().getChildFile ("whole.txt") : juce::File(), false },
        { "a folder", folderNamedWav, false },
        { "a pipe, which no writer ever opens", state_fixtures::makeFifo (scratchFolder().getChildFile ("pipe.wav")), false },
        { "no such file", scratchFolder().getChildFile ("absent.wav"), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ThumpwrightProcessor p;
        preload (p, 0);
        const int count = p.sampleChangeCount;

        EXPECT_EQ (p.loadSample (0, c.file), c.loads);

        if (c.loads)
        {
            expectLoadedInvariants (p, 0);
            EXPECT_EQ (p.sampleChangeCount, count + 1);
        }
        else
        {
            expectPreloaded (p, 0);
            EXPECT_EQ (p.sampleChangeCount, count);
        }
    }
}

TEST (SlotStore, TruncatedFileKeepsWhatItHasAndIsSilentAfter)
{
    // The header declares a second of 16-bit mono; the file ends after 10000 samples.
    const auto source = makeSine (55.0, 1.0);
    auto bytes = wavHeader (1, 44100, 16, 1, 2 * 44100);
    for (int i = 0; i < 10000; ++i)
    {
        // Rounding costs at most half a 16-bit step, about 1.5e-5, and scaling by 32767 where a
        // reader divides by 32768 adds at most about 3e-5. The tolerance of 1.0e-4 below covers
        // both.
        const auto v = (juce::int16) std::lround (source.getSample (0, i) * 32767.0f);
        bytes.append (&v, 2);
    }
    const auto truncated = writeBytes ("cut.wav", bytes);

    ThumpwrightProcessor p;
    ASSERT_TRUE (p.loadSample (0, truncated));
    const auto& sample = p.slots[0].sample;
    // Both outcomes are allowed: a buffer of the declared 44100 samples or one cut to the data
    // present. Whatever lies beyond sample 10000 has to be zero.
    ASSERT_GE (sample.getNumSamples(), 10000);
    for (int i = 0; i < 10000; i += 97)
        EXPECT_NEAR (sample.getSample (0, i), source.getSample (0, i), 1.0e-4) << i;
    for (int i = 10000; i < sample.getNumSamples(); ++i)
        ASSERT_EQ (sample.getSample (0, i), 0.0f) << i;
}

TEST (SlotStore, ReaderThatDeliversNothingLeavesSilenceNotOldMemory)
{
    // Hand the allocator a block full of non-zero values just before the install asks for one
    // of the same size, so leftover memory would show.
    for (const bool reportsFailure : { true, false })
    {
        SCOPED_TRACE (reportsFailure ? "read reports failure" : "read claims success");
        ThumpwrightProcessor p;
        {
            // The inner scope matters: the buffer must be freed before the install allocates, or
            // its memory couldn't be handed out again.
            juce::AudioBuffer<float> used (1, 1000);
            juce::FloatVectorOperations::fill (used.getWritePointer (0), 0.75f, 1000);
        }
        // Fails from sample 0, so nothing is ever written to the destination. In the second round
        // the reader still returns true, which means the decoder can't rely on the return value to
        // know whether it has to silence the buffer. The install itself is expected to succeed
        // with a silent sample.
        FakeReader reader (1000, 44100.0, 1, constant (0.5f), 0, true, reportsFailure);
        ASSERT_TRUE (p.installSample (0, reader, "broken", "/broken.wav"));
        EXPECT_EQ (p.slots[0].sample.getMagnitude (0, 0, 1000), 0.0f);
    }
}

TEST (SlotStore, ReaderFailingPartWayKeepsTheStartAndSilencesTheRest)
{
    // The failure comes in the middle of a read chunk: all that the reader delivered before it stays.
    for (const bool floatData : { true, false })
    {
        SCOPED_TRACE (floatData ? "float reader" : "integer reader");
        // 200000 samples are well under the ten-second cap of 441000, so the buffer keeps its full
        // length and the failure at 150000 lies inside it.
        FakeReader reader (200000, 44100.0, 2, constant (0.5f), 150000, floatData);
        const auto buffer = decodeCapped (reader);
        ASSERT_EQ (buffer.getNumSamples(), 200000);

        EXPECT_EQ (buffer.getSample (0, 0), 0.5f) << "what came before the failure is kept";
        for (int c = 0; c < 2; ++c)
        {
            for (int i = 0; i < 200000; ++i)
            {
                const float v = buffer.getSample (c, i);
                if (i >= 150000)
                {
                    ASSERT_EQ (v, 0.0f) << i;
                }
                else
                {
                    // Checks each sample because the critical ones lie in the chunk where the read
                    // failed. For an integer reader that chunk still has to be converted: 0.5 is
                    // stored as 1073741824, whose bits read as a float would be 2.0, far outside
                    // the tolerance.
                    ASSERT_NEAR (v, 0.5f, 1e-6f) << "raw or stale data, or delivered data lost, at " << i;
                }
            }
        }
    }
}

TEST (SlotStore, NonFiniteValuesBecomeSilence)
{
    // Position 100 is NaN on both channels and position 200 is infinite, positive on the left and
    // negative on the right. Sample 201 is checked later to show that only the bad values are
    // replaced and their neighbours stay.
    FakeReader reader (5000, 44100.0, 2, [] (int c, juce::int64 i)
    {
        if (i == 100) return std::numeric_limits<float>::quiet_NaN();
        if (i == 200) return c == 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
        return 0.25f;
    });

    ThumpwrightProcessor p;
    ASSERT_TRUE (p.installSample (0, reader, "nan", "/nan.wav"));
    const auto& sample = p.slots[0].sample;
    EXPECT_TRUE (allFinite (sample));
    EXPECT_EQ (sample.getSample (0, 100), 0.0f);
    EXPECT_EQ (sample.getSample (1, 200), 0.0f);
    EXPECT_EQ (sample.getSample (1, 201), 0.25f);
    // The peak is 0.25 only if the overview was built after the bad values had been replaced. An
    // infinity left in would dominate its bin.
    EXPECT_FLOAT_EQ (*std::max_element (p.getOverview (0).begin(), p.getOverview (0).end()), 0.25f);
}

TEST (SlotStore, NameFallsBackToTheFileNameWhenItHasNoStem)
{
    ThumpwrightProcessor p;
    // The whole file name counts as its ending here, so the stem is empty. An empty name marks an
    // empty slot, so the sample needs some other text to be seen as loaded.
    ASSERT_TRUE (p.loadSample (0, writeWav (scratchFolder().getChildFile (".wav"), makeSine (55.0, 0.2))));
    EXPECT_EQ (p.getSampleName (0), ".wav");

    FakeReader reader (1000, 44100.0, 1, constant (0.1f));
    EXPECT_FALSE (p.installSample (1, reader, "", "")) << "a sample with no name at all could never be shown";
    EXPECT_TRUE (p.getSampleName (1).isEmpty());
    EXPECT_EQ (p.slots[1].sample.getNumSamples(), 0);
}

//==============================================================================
TEST (SlotStore, ClearEmptiesTheSlotEvenWhenAlreadyEmpty)
{
    ThumpwrightProcessor p;
    ChangeCounter counter (p);

    // 0.0072 radians per sample is about 55 Hz at 48000 Hz. A pitched tone gives the analysis
    // values that differ from zero, so the zeros expected after the clear prove something.
    FakeReader reader (48000, 48000.0, 2, [] (int, juce::int64 i) { return (float) std::sin (i * 0.0072); });
    ASSERT_TRUE (p.installSample (4, reader, "kick", "/k/kick.wav"));
    p.sampleMissing[4] = true;   // as if a restore had flagged it
    p.slots[4].playPosition = 30.0;
    p.slots[4].fadingActive = true;
    // Delivers the notice from the install first, then resets the counter, so that only the notice
    // from the clear is counted below.
    p.dispatchPendingMessages();
    counter.count = 0;
    const int before = p.sampleChangeCount;

    p.clearSlot (4);
    p.dispatchPendingMessages();

    EXPECT_EQ (p.getSampleName (4), "");
    EXPECT_EQ (p.getSamplePath (4), "");
    EXPECT_FALSE (p.isSampleMissing (4));
    EXPECT_TRUE (p.getOverview (4).empty());
    EXPECT_EQ (p.analysis[4].onsetSample, 0);
    EXPECT_EQ (p.analysis[4].pitchHz, 0.0);
    EXPECT_EQ (p.analysis[4].pitchConfidence, 0.0);
    EXPECT_EQ (p.slots[4].sample.getNumChannels(), 0);
    EXPECT_EQ (p.slots[4].sample.getNumSamples(), 0);
    EXPECT_EQ (p.slots[4].playPosition, -1.0);
    EXPECT_FALSE (p.slots[4].fadingActive);
    EXPECT_DOUBLE_EQ (p.slots[4].sampleRate, 48000.0) << "a clear leaves the rate";
    EXPECT_EQ (p.getPitchText (4), "");
    EXPECT_EQ (p.sampleChangeCount, before + 1);
    EXPECT_EQ (counter.count, 1);

    // Clearing an empty slot still raises the count and sends a notice, so callers can't take a
    // change of count to mean that the content differs.
    p.clearSlot (4);
    p.dispatchPendingMessages();
    EXPECT_EQ (p.sampleChangeCount, before + 2);
    EXPECT_EQ (counter.count, 2);
}

TEST (SlotStore, NewSampleResetsUnlockedTrims)
{
    struct Case
    {
        const char* what;
        bool missing;
        const char* storedPath;
        const char* fileName;
        bool lockStart, lockEnd;
        bool loads;
        float start, end;
    };

    // A new sample puts unlocked trims back to 0 and 100, except when it is the missing file found
    // again. That match compares file names only, ignoring case and accepting both slash styles:
    // "C:\\Kicks\\boom.wav" matches "boom.wav". The same name in a loaded slot doesn't count, so
    // the "keep.wav" row resets. A failed load changes no trim.
    const Case cases[] {
        { "loaded slot, nothing locked", false, nullptr, "new.wav", false, false, true, 0.0f, 100.0f },
        { "start locked", false, nullptr, "new.wav", true, false, true, 10.0f, 100.0f },
        { "end locked", false, nullptr, "new.wav", false, true, true, 0.0f, 90.0f },
        { "both locked", false, nullptr, "new.wav", true, true, true, 10.0f, 90.0f },
        { "loaded slot, same file name", false, nullptr, "keep.wav", false, false, true, 0.0f, 100.0f },
        { "missing file found again, other case", true, "/gone/boom.wav", "Boom.WAV", false, false, true, 10.0f, 90.0f },
        { "missing file found again, stored as a Windows path", true, "C:\\Kicks\\boom.wav", "boom.wav", false, false, true, 10.0f, 90.0f },
        { "missing slot given another file", true, "/gone/boom.wav", "Other.wav", false, false, true, 0.0f, 100.0f },
        { "missing slot given a same-named non-audio file", true, "/gone/boom.wav", "text/boom.wav", false, false, false, 10.0f, 90.0f },
        { "failed load on a loaded slot", false, nullptr, "text/new.wav", false, false, false, 10.0f, 90.0f },
    };

    const auto textFolder = scratchFolder().getChildFile ("text");
    textFolder.createDirectory();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ThumpwrightProcessor p;
        preload (p, 3);

        if (c.missing)
        {
            // Builds the state of a slot whose file wasn't found. The clear has to come first
            // because it wipes the path and the flag, but it leaves the trims at 10 and 90, which
            // the rows with a found file rely on.
            p.clearSlot (3);
            p.samplePaths[3] = c.storedPath;
            p.sampleMissing[3] = true;
        }

        p.setLocked ("strt", 3, c.lockStart);
        p.setLocked ("end", 3, c.lockEnd);

        const auto file = scratchFolder().getChildFile (c.fileName);
        if (file.getParentDirectory() == textFolder)
            file.replaceWithText ("not audio");
        else
            writeWav (file, makeSine (55.0, 0.2));

        EXPECT_EQ (p.loadSample (3, file), c.loads);
        EXPECT_FLOAT_EQ (param (p, "strt3"), c.start);
        EXPECT_FLOAT_EQ (param (p, "end3"), c.end);
        // A successful load removes the missing flag even when a different file was given, and a
        // failed one leaves it set.
        EXPECT_EQ (p.isSampleMissing (3), c.missing && ! c.loads);
    }
}

TEST (SlotStore, NewSampleResetsOnlyTheFlaggedSettingsAndNoneThatAreLocked)
{
    for (const bool locked : { false, true })
    {
        SCOPED_TRACE (locked ? "every setting locked" : "nothing locked");
        ThumpwrightProcessor p;
        preload (p, 3);

        // Every setting of the slot away from its default, at a value its range can hold.
        std::vector<float> moved;
        // A toggle is moved to on and other settings to 30 % of their range. The ASSERT stops the
        // test if that happens to be the default, since a reset couldn't then be told from no
        // change.
        for (const auto& setting : slotSettings)
        {
            auto* parameter = p.apvts.getParameter (slotParameterId (setting.index, 3));
            const float value = parameter->convertFrom0to1 (setting.isToggle ? 1.0f : 0.3f);
            ASSERT_NE (value, slotSettingDefault (setting, 3)) << setting.key;
            p.setParameterValue (slotParameterId (setting.index, 3), value);
            p.setLocked (setting.key, 3, locked);
            // Stores the value read back, since the parameter may have rounded the one it was
            // given. The list is later indexed by setting.index, so slotSettings has to be ordered
            // by index, starting at 0.
            moved.push_back (param (p, slotParameterId (setting.index, 3)));
        }

        const auto file = scratchFolder().getChildFile ("another.wav");
        writeWav (file, makeSine (55.0, 0.2));
        ASSERT_TRUE (p.loadSample (3, file));

        for (const auto& setting : slotSettings)
        {
            // A setting is restored only if it is flagged for reset and not locked. In the locked
            // round nothing may move, including the flagged settings.
            const bool reset = setting.resetByNewSample && ! locked;
            EXPECT_FLOAT_EQ (param (p, slotParameterId (setting.index, 3)),
                             reset ? slotSettingDefault (setting, 3) : moved[(size_t) setting.index]) << setting.key;
        }
    }
}

TEST (SlotStore, MissingSamples)
{
    ThumpwrightProcessor p;
    // The path and the flag are separate: a slot counts as missing only through the flag, which is
    // why slot 2 with a path alone reports no missing file name. The paths use both separator
    // styles, and the file name has to be found in each on any platform.
    p.samplePaths[5] = "/lost/Big Boom.WAV";
    p.sampleMissing[5] = true;
    p.samplePaths[1] = "D:\\808s\\sub.aif";
    p.sampleMissing[1] = true;
    p.samplePaths[2] = "/here/loaded.wav";   // a loaded slot is not missing

    EXPECT_TRUE (p.isSampleMissing (5));
    EXPECT_EQ (p.getMissingFileName (5), "Big Boom.WAV");
    EXPECT_EQ (p.getMissingFileName (1), "sub.aif");
    EXPECT_EQ (p.getMissingFileName (2), "");
    EXPECT_EQ (p.getSamplePath (2), "/here/loaded.wav");
    EXPECT_EQ (p.getSamplePath (5), "/lost/Big Boom.WAV");

    EXPECT_EQ (p.getNumMissingSamples(), 1) << "slot 5 lies above the three active slots";
    p.setNumActiveSlots (6);
    // Six active slots are 0 to 5, so slot 5 now joins slot 1 in the count.
    EXPECT_EQ (p.getNumMissingSamples(), 2);

    p.clearSlot (1);
    EXPECT_EQ (p.getNumMissingSamples(), 1);
}

TEST (SlotStore, IndicesOutsideTheSlotsAreNeutral)
{
    ThumpwrightProcessor p;
    const auto file = writeWav (scratchFolder().getChildFile ("ok.wav"), makeSine (55.0, 0.2));

    // Valid slots run from 0 to 9. The values are the nearest one on each side and one far beyond,
    // and the reader and file are good, so only the index can cause the refusal.
    for (const int slot : { -1, 10, 1000 })
    {
        SCOPED_TRACE (slot);
        const int count = p.sampleChangeCount;
        FakeReader reader (1000, 44100.0, 1, constant (0.2f));

        EXPECT_FALSE (p.loadSample (slot, file));
        EXPECT_FALSE (p.decodeFileIntoSlot (slot, file));
        EXPECT_FALSE (p.installSample (slot, reader, "x", "/x.wav"));
        p.clearSlot (slot);
        EXPECT_EQ (p.sampleChangeCount, count);

        EXPECT_EQ (p.getSampleName (slot), "");
        EXPECT_EQ (p.getSamplePath (slot), "");
        EXPECT_FALSE (p.isSampleMissing (slot));
        EXPECT_EQ (p.getMissingFileName (slot), "");
        EXPECT_TRUE (p.getOverview (slot).empty());
        EXPECT_EQ (p.getPitchText (slot), "");

        // An index outside the range gives the same values as a fresh slot, with a usable rate and
        // a ratio of 1, so code that divides by them needs no special case.
        const auto info = p.getSlotInfo (slot);
        EXPECT_EQ (info.numSamples, 0);
        EXPECT_DOUBLE_EQ (info.sampleRate, 44100.0);
        EXPECT_DOUBLE_EQ (info.pitchRatio, 1.0);
        EXPECT_EQ (info.offsetMs, 0.0f);
        EXPECT_EQ (info.onsetSample, 0);
    }
}

//==============================================================================
TEST (SlotStore, PitchText)
{
    struct Case { double hz, confidence; float tune; const char* text; };
    // The text names the nearest semitone and the distance in cents. 57 Hz lies 12 x log2(57 / 55)
    // = 0.62 semitones above A1, so it is A#1 less 38 cents. The tune setting is added before
    // naming, so 12 semitones turn A1 into A2. A confidence of 0.4 is just enough and 0.39 is not,
    // and a pitch of zero or less is unpitched.
    const Case cases[] {
        { 55.0, 1.0, 0.0f, "A1" },
        { 57.0, 1.0, 0.0f, "A#1 -38c" },
        { 50.0, 1.0, 0.0f, "G1 +35c" },
        { 55.0, 1.0, 12.0f, "A2" },
        { 55.0, 1.0, -0.25f, "A1 -25c" },
        { 440.0, 1.0, 0.0f, "A4" },
        { 5.0, 1.0, 0.0f, "D#-1 +49c" },
        { 57.0, 0.39, 0.0f, "unpitched" },
        { 57.0, 0.4, 0.0f, "A#1 -38c" },
        { 0.0, 1.0, 0.0f, "unpitched" },
        { -20.0, 1.0, 0.0f, "unpitched" },
    };

    ThumpwrightProcessor p;
    // The name alone makes the slot count as loaded here, so the analysis can be set by hand with
    // no audio installed.
    p.sampleNames[0] = "kick";

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        p.analysis[0].pitchHz = c.hz;
        p.analysis[0].pitchConfidence = c.confidence;
        p.setParameterValue ("tune0", c.tune);
        EXPECT_EQ (p.getPitchText (0), c.text);
    }

    p.sampleNames[0] = "";
    EXPECT_EQ (p.getPitchText (0), "") << "no sample, no text";
}

TEST (SlotStore, SilentSampleIsUnpitchedWithAFlatOverview)
{
    ThumpwrightProcessor p;
    // A peak of zero gives no level to measure quiet and loud against, so the onset has to fall
    // back to 0.
    FakeReader reader (30000, 44100.0, 2, constant (0.0f));
    ASSERT_TRUE (p.installSample (0, reader, "silence", "/s.wav"));
    EXPECT_EQ (p.analysis[0].onsetSample, 0);
    EXPECT_EQ (p.getPitchText (0), "unpitched");
    EXPECT_EQ (p.getOverview (0), std::vector<float> (512, 0.0f));
}

TEST (SlotStore, SlotInfoFollowsTheSampleAndTheSettings)
{
    ThumpwrightProcessor p;
    const auto fresh = p.getSlotInfo (0);
    EXPECT_EQ (fresh.numSamples, 0);
    EXPECT_DOUBLE_EQ (fresh.sampleRate, 44100.0);

    // The step goes from zero at sample 299 to 0.9 at sample 300, so the onset is exact and needs
    // no tolerance.
    FakeReader reader (24000, 48000.0, 1, [] (int, juce::int64 i) { return i < 300 ? 0.0f : 0.9f; });
    ASSERT_TRUE (p.installSample (0, reader, "rise", "/rise.wav"));
    p.setParameterValue ("tune0", 12.0f);
    p.setParameterValue ("off0", 50.0f);

    const auto info = p.getSlotInfo (0);
    EXPECT_EQ (info.numSamples, 24000);
    EXPECT_DOUBLE_EQ (info.sampleRate, 48000.0);
    // Twelve semitones are one octave, and 2^(12 / 12) = 2.
    EXPECT_NEAR (info.pitchRatio, 2.0, 1e-12);
    EXPECT_NEAR (info.offsetMs, 50.0f, 1e-3f);
    EXPECT_EQ (info.onsetSample, 300);

    p.clearSlot (0);
    EXPECT_EQ (p.getSlotInfo (0).numSamples, 0);
    EXPECT_DOUBLE_EQ (p.getSlotInfo (0).sampleRate, 48000.0) << "an empty slot reports its last rate";
}

TEST (SlotStore, DisplayLength)
{
    struct Case { const char* what; int samples; float tune, off; double ms; };
    // The length is samples / rate, divided by the pitch ratio, plus the offset, then held between
    // 200 and 3000 ms. For example, 22050 samples at 44100 Hz last 500 ms, 250 ms an octave up, or
    // 400 ms with an offset of -100. An offset of -600 leaves nothing to show, so the result is
    // the 500 ms used when no sample is loaded.
    const Case cases[] {
        { "nothing loaded", 0, 0.0f, 0.0f, 500.0 },
        { "half a second", 22050, 0.0f, 0.0f, 500.0 },
        { "delayed by 100 ms", 22050, 0.0f, 100.0f, 600.0 },
        { "started 100 ms in", 22050, 0.0f, -100.0f, 400.0 },
        { "an octave up", 22050, 12.0f, 0.0f, 250.0 },
        { "too short, widened", 4410, 0.0f, 0.0f, 200.0 },
        { "too long, capped", 441000, 0.0f, 0.0f, 3000.0 },
        { "skipped past its end", 22050, 0.0f, -600.0f, 500.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ThumpwrightProcessor p;
        if (c.samples > 0)
        {
            FakeReader reader (c.samples, 44100.0, 1, constant (0.3f));
            ASSERT_TRUE (p.installSample (1, reader, "s", "/s.wav"));
        }
        // Set after the install, so that no reset caused by the new sample can undo them.
        p.setParameterValue ("tune1", c.tune);
        p.setParameterValue ("off1", c.off);
        EXPECT_NEAR (p.getDisplayLengthMs(), c.ms, 1e-3);
    }
}

TEST (SlotStore, DisplayLengthCountsOnlyActiveSlots)
{
    ThumpwrightProcessor p;
    FakeReader shortOne (22050, 44100.0, 1, constant (0.3f));
    FakeReader longOne (88200, 44100.0, 1, constant (0.3f));
    ASSERT_TRUE (p.installSample (0, shortOne, "short", "/short.wav"));
    // Slot 6 is filled while only three slots are active, so its 88200 / 44100 = 2 s must not
    // count until the number of active slots reaches 7.
    ASSERT_TRUE (p.installSample (6, longOne, "long", "/long.wav"));

    EXPECT_NEAR (p.getDisplayLengthMs(), 500.0, 1e-6);
    p.setNumActiveSlots (7);
    EXPECT_NEAR (p.getDisplayLengthMs(), 2000.0, 1e-6) << "the longest active slot sets the span";
}

//==============================================================================
TEST (SlotOverview, PeaksPerBin)
{
    std::vector<float> out;

    // Fewer than 512 samples: every bin covers exactly one, so neighbours repeat.
    const auto ramp = makeBuffer (1, 100, [] (int, int i) { return (i % 2 == 0 ? 0.01f : -0.01f) * (float) i; });
    computeOverview (ramp, out);
    ASSERT_EQ (out.size(), 512u);
    // With fewer samples than bins, bin i shows sample i * 100 / 512 in integer arithmetic: bins 0
    // to 5 show sample 0 and bin 6 shows sample 1. The ramp alternates in sign, so the positive
    // results also prove that absolute values are taken.
    for (int i = 0; i < 512; ++i)
        EXPECT_FLOAT_EQ (out[(size_t) i], 0.01f * (float) (i * 100 / 512)) << i;

    // Twice as many samples as bins: pairs, over both channels.
    const auto stereo = makeBuffer (2, 1024, [] (int c, int i) { return c == 1 && i % 2 == 1 ? -0.001f * (float) i : 0.0f; });
    computeOverview (stereo, out);
    for (int i = 0; i < 512; ++i)
        EXPECT_FLOAT_EQ (out[(size_t) i], 0.001f * (float) (2 * i + 1)) << i;

    // From 512 samples up every sample belongs to exactly one bin.
    auto spikes = makeBuffer (1, 600, [] (int, int) { return 0.0f; });
    // Spikes on the first and last samples test the edges. Bin 0 covers only sample 0, bin 510
    // only sample 597, and bin 511 covers 598 and 599, so a bin that reached too far or stopped
    // too early would show in one of the four checks.
    spikes.setSample (0, 0, 0.5f);
    spikes.setSample (0, 599, -0.9f);
    computeOverview (spikes, out);
    EXPECT_EQ (out[0], 0.5f);
    EXPECT_EQ (out[1], 0.0f);
    EXPECT_EQ (out[510], 0.0f);
    EXPECT_EQ (out[511], 0.9f);
}

TEST (SlotOverview, EmptyAndClearedBuffersGiveZeros)
{
    // Starts with the wrong size and non-zero values, so the call has to resize the vector and
    // overwrite what was in it.
    std::vector<float> out { 1.0f, 2.0f };
    computeOverview (juce::AudioBuffer<float>(), out);
    EXPECT_EQ (out, std::vector<float> (512, 0.0f));

    juce::AudioBuffer<float> cleared (2, 3000);
    cleared.clear();
    computeOverview (cleared, out);
    EXPECT_EQ (out, std::vector<float> (512, 0.0f));
}

TEST (SlotOnset, FirstSampleAfterTheLastQuietOneBeforeTheFirstLoudOne)
{
    // Puts the shape on one channel and silence on the others. With loudChannel 1 the onset can be
    // found only if the right channel is examined too.
    const auto shaped = [] (std::function<float (int)> f, int length = 3000, int channels = 1, int loudChannel = 0)
    {
        return makeBuffer (channels, length, [=] (int c, int i) { return c == loudChannel ? f (i) : 0.0f; });
    };

    const auto rise = [] (float floor)
    {
        // The returned lambda copies the floor, because it is called after this outer call has
        // ended and a reference would dangle.
        return [floor] (int i)
        {
            if (i < 1000) return i % 2 == 0 ? floor : -floor;
            if (i == 1000) return 0.05f;
            if (i == 1001) return -0.29f;
            if (i == 1002) return 0.3f;
            return i < 1500 ? 1.0f : 0.0f;
        };
    };

    struct Case { const char* what; juce::AudioBuffer<float> buffer; int onset; };
    // The search finds the first loud sample and walks back to the nearest quiet one, and the
    // onset is the sample after that. With a floor of 0.019, samples 1001 and 1000 aren't quiet
    // but 999 is, giving 1000. At 0.02 no sample before the rise is quiet, so the walk reaches the
    // start and gives 0. In the last row it stops at 400, giving 401.
    const Case cases[] {
        { "silence", shaped ([] (int) { return 0.0f; }), 0 },
        { "no channels", juce::AudioBuffer<float>(), 0 },
        { "loud from the first sample", shaped ([] (int i) { return i < 10 ? -0.8f : 0.1f; }), 0 },
        { "quiet floor, then a rise", shaped (rise (0.019f)), 1000 },
        { "a floor at exactly 2 % is not quiet", shaped (rise (0.02f)), 0 },
        { "rise on the right channel only", shaped (rise (0.01f), 3000, 2, 1), 1000 },
        { "a single quiet sample ends the walk back", shaped ([] (int i) { return i == 400 ? 0.001f : (i < 1000 ? 0.1f : 1.0f); }), 401 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (detectOnset (c.buffer), c.onset);
    }
}

//==============================================================================
TEST (SlotStoreThreads, InstallsAndClearsRaceTheAudioThread)
{
    ThumpwrightProcessor p;
    std::atomic<bool> stop { false };
    std::atomic<int> lockedBlocks { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> out (2, 64);
        juce::MidiBuffer midi;
        float sink = 0.0f;

        while (! stop.load())
        {
            p.processBlock (out, midi);

            // What the voices do with the lock held: read every slot's sample and markers.
            if (p.audioLock.tryEnter())
            {
                for (auto& slot : p.slots)
                {
                    const int n = slot.sample.getNumSamples();
                    // Reads the far end of the last channel, the spot where a buffer with
                    // mismatched size and data would go wrong. An idle slot is required as well,
                    // which is the state that an install or a clear leaves behind.
                    if (n > 0 && slot.playPosition < 0.0 && ! slot.fadingActive)
                        sink += slot.sample.getSample (slot.sample.getNumChannels() - 1, n - 1);
                }
                p.audioLock.exit();
                lockedBlocks.fetch_add (1);
            }
        }
        // Using the sum keeps the reads above from being dropped as unused work.
        EXPECT_TRUE (std::isfinite (sink));
    });

    for (int round = 0; round < 30; ++round)
    {
        // The length grows by 500 samples and the channel count alternates between 1 and 2, so
        // consecutive installs bring buffers of a different shape.
        FakeReader reader (4000 + 500 * round, 44100.0, (unsigned int) (1 + round % 2), constant (0.4f));
        // EXPECT and not ASSERT: an early return would destroy a std::thread that is still
        // joinable, which ends the whole program.
        EXPECT_TRUE (p.installSample (round % 3, reader, "r" + juce::String (round), "/r.wav"));
        // Clears the slot that was filled two rounds earlier, so from the third round on real
        // audio is removed while the other thread may be reading.
        p.clearSlot ((round + 1) % 3);
    }

    // The loop above could finish before the audio thread has got going. Waiting for ten locked
    // passes makes sure that it really ran before it is told to stop.
    while (lockedBlocks.load() < 10)
        std::this_thread::yield();

    stop = true;
    // The join has to come before the final check and the end of the test, because the thread uses
    // the processor and both atomics by reference.
    audio.join();
    // 30 installs and 30 clears count once each, including the first two clears, which meet empty
    // slots.
    EXPECT_EQ (p.sampleChangeCount, 60);
}
