/*
 * Tests how a processor cooks its loaded slots into an "elixir", a 24-bit stereo WAV whose length
 * follows the kick and whose tail fades to zero. Free functions for length, fade and peak ceiling
 * are checked on bare buffers first, then the same numbers are looked for in files that cook()
 * wrote. A test loads slots with installBuffer, sets parameters, calls cook(), then compares
 * cookStatus, elixirName, elixirOverview, the elixirCount property and the folder's contents.
 * Failed cooks must leave the earlier elixir as it was. The last test compares cooks on different
 * worker counts with a reference rendered slot by slot.
 */
#include "OfflineRenderFixtures.h"

#include <csignal>
#include <regex>
#include <sys/resource.h>

using namespace offline_fixtures;

namespace
{
// Gives each test a fresh processor plus helpers that look at the result from outside: the folder
// listing, the WAV read back, and soxi.
class Cook : public testing::Test
{
protected:
    // Must stay declared before p, which is bound to this object. A test that replaces processor
    // has to take a new reference, as p keeps naming the destroyed one.
    std::unique_ptr<ThumpwrightProcessor> processor = std::make_unique<ThumpwrightProcessor>();
    ThumpwrightProcessor& p = *processor;

    static juce::File elixirFolder()
    {
        return testing_support::documentsFolder().getChildFile ("Thumpwright").getChildFile ("Elixirs");
    }

    // Lists directories as well as files, without descending, so any leftover entry in the folder
    // shows up in the size and equality checks.
    static juce::Array<juce::File> elixirFiles()
    {
        return elixirFolder().findChildFiles (juce::File::findFilesAndDirectories, false);
    }

    /** A plain one-second kick in CORE that cooks without trouble. */
    void loadPlainKick()
    {
        // A failing ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE (installBuffer (p, 1, testing_support::makeSine (60.0, 1.0, 44100.0, 0.5f, 1, 0.3)));
    }

    // Hands rate and bits back through its references. If the file cannot be opened as a WAV, the
    // buffer is empty and both keep the values the caller gave them.
    static juce::AudioBuffer<float> readBack (const juce::File& file, double& rate, int& bits)
    {
        juce::WavAudioFormat wav;
        // release() passes ownership of the stream on; the true argument has it deleted even when
        // no reader can be made.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        if (reader == nullptr)
            return {};
        rate = reader->sampleRate;
        bits = (int) reader->bitsPerSample;
        EXPECT_FALSE (reader->usesFloatingPointData);
        juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
        return buffer;
    }

    /** One answer of Debian's soxi about the file. */
    static juce::String soxi (const char* flag, const juce::File& file)
    {
        // Failures come back as text in brackets, so a comparison with the expected answer fails
        // and shows the reason.
        juce::ChildProcess child;
        if (! child.start (juce::StringArray { "soxi", flag, file.getFullPathName() }))
            return "(soxi did not start)";
        // Output is read before the wait, since a child blocked on a full pipe would never finish.
        // The exit code is asked for only after the wait.
        const auto output = child.readAllProcessOutput().trim();
        child.waitForProcessToFinish (10000);
        return child.getExitCode() == 0 ? output : "(soxi failed: " + output + ")";
    }
};
} // namespace

// Length is the kick's length held between 0.2 s and 10 s; the fade is 15% of that, at most 120
// ms. At 44100 Hz, 0.05 s is 2205 samples, raised to 8820, with a fade of 1323. One second would
// give a fade of 6615, so the ceiling of 5292 applies.
TEST (CookLength, TableOfLengthsAndFades)
{
    struct Case { double seconds, rate; int length, fade; };
    const Case cases[] {
        { 0.05, 44100.0,   8820, 1323 },
        { 0.3,  44100.0,  13230, 1984 },  // 0.15 x 13230 = 1984.5 truncates
        { 1.0,  44100.0,  44100, 5292 },  // the 120 ms ceiling
        { 12.0, 44100.0, 441000, 5292 },
        { 0.5,  48000.0,  24000, 3600 },
        { 0.0,  8000.0,    1600,  240 },  // the 0.2 s floor
    };

    for (const auto& c : cases)
    {
        const int length = cookLengthSamples (c.seconds * c.rate, c.rate);
        EXPECT_EQ (length, c.length) << c.seconds << " s at " << c.rate;
        EXPECT_EQ (cookFadeSamples (length, c.rate), c.fade) << c.seconds << " s at " << c.rate;
    }
}

TEST (CookLength, FadeEndsOnZeroAndPeakCeilingScalesOnlyAbove)
{
    // With 1000 samples and a fade of 100, sample 899 is the last one untouched. Sample 900
    // already takes the first of 100 cosine steps, 949 the 50th, where the cosine is 0 and the
    // gain one half, and 999 the 100th, where the gain is exactly 0.
    auto buffer = makeConstant (2, 1000, 1.0f);
    applyCookFade (buffer, 100);
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ (buffer.getSample (ch, 899), 1.0f);
        EXPECT_FLOAT_EQ (buffer.getSample (ch, 900), (1.0f + std::cos (3.1415927f / 100.0f)) * 0.5f);
        EXPECT_LT (buffer.getSample (ch, 900), 1.0f);
        EXPECT_NEAR (buffer.getSample (ch, 949), 0.5f, 1.0e-6f);
        EXPECT_EQ (buffer.getSample (ch, 999), 0.0f);
    }

    auto atCeiling = makeConstant (2, 10, 0.5f);
    // The peak is negative and in the second channel, so the ceiling has to measure magnitude over
    // both channels. A peak of exactly 0.95 must leave the samples bit for bit alone.
    atCeiling.setSample (1, 4, -0.95f);
    EXPECT_EQ (applyPeakCeiling (atCeiling), 0.95f);
    EXPECT_EQ (atCeiling.getSample (1, 4), -0.95f);
    EXPECT_EQ (atCeiling.getSample (0, 0), 0.5f);

    auto above = makeConstant (2, 10, 0.5f);
    // The smallest float above the ceiling is enough to trigger scaling. One gain serves the whole
    // buffer, so the other channel's 0.5 drops as well.
    above.setSample (0, 7, std::nextafter (0.95f, 1.0f));
    applyPeakCeiling (above);
    EXPECT_NEAR (above.getMagnitude (0, 10), 0.95f, 1.0e-7f);
    EXPECT_LT (above.getSample (1, 0), 0.5f);
}

TEST_F (Cook, LengthFadeAndFileForEachKickLength)
{
    // A silent BASE decides the kick length; CORE sustains 0.5 under it, so the fade shows.
    struct Case { double baseSeconds, rate, tune; int length, fade; };
    // The tuned row asks for 6 s at half speed, 12 s in all, which is cut to 10 s or 441000
    // samples. CORE is 10 s long in every row, so it never runs out before the cook does.
    const Case cases[] {
        { 0.05, 44100.0,   0.0,   8820, 1323 },
        { 0.3,  44100.0,   0.0,  13230, 1984 },
        { 1.0,  44100.0,   0.0,  44100, 5292 },
        { 6.0,  44100.0, -12.0, 441000, 5292 },  // an octave down plays 12 s: held to 10 s
        { 0.5,  48000.0,   0.0,  24000, 3600 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.baseSeconds) + " s at " + juce::String (c.rate));
        // Each row gets a new processor, so names and counts from the last row cannot leak in.
        // From here on only q may be used, not p.
        processor = std::make_unique<ThumpwrightProcessor>();
        auto& q = *processor;
        q.prepareToPlay (c.rate, 512);
        ASSERT_TRUE (installBuffer (q, 0, makeConstant (1, (int) std::lround (c.baseSeconds * c.rate), 0.0f), c.rate));
        ASSERT_TRUE (installBuffer (q, 1, makeConstant (1, (int) (10.0 * c.rate), 0.5f), c.rate));
        setParam (q, "tune0", (float) c.tune);

        ASSERT_TRUE (q.cook());
        EXPECT_EQ (q.cookStatus, (int) CookStatus::ok);

        const auto file = q.getElixirFile();
        ASSERT_TRUE (file.existsAsFile());
        double rate = 0.0;
        int bits = 0;
        const auto written = readBack (file, rate, bits);
        ASSERT_EQ (written.getNumChannels(), 2);
        EXPECT_EQ (written.getNumSamples(), c.length);
        EXPECT_EQ (rate, c.rate);
        EXPECT_EQ (bits, 24);

        const int n = written.getNumSamples();
        const float level = 0.5f * 0.9f; // CORE's sample times the default master
        // One step of a 24-bit sample, 1 / 2^23, is the tolerance for values that went through the
        // file.
        const float lsb = 1.0f / 8388608.0f;
        for (int ch = 0; ch < 2; ++ch)
        {
            // The fade takes at most 15% of the length, so a quarter of the way in the level is
            // still full.
            EXPECT_NEAR (written.getSample (ch, n / 4), level, lsb) ;
            EXPECT_NEAR (written.getSample (ch, n - c.fade - 1), level, lsb);
            EXPECT_NEAR (written.getSample (ch, n - c.fade), level * (1.0f + std::cos (3.1415927f / (float) c.fade)) * 0.5f, lsb);
            // k counts back from the last sample, which puts this one at step fade - k. For a fade
            // of 1323, k is 661 and the step 662, just past the middle, so g is slightly under
            // 0.5. At k = 0 the same formula gives the zero checked below.
            const int k = c.fade / 2;
            const float g = (std::cos ((float) (c.fade - k) * 3.1415927f / (float) c.fade) + 1.0f) * 0.5f;
            EXPECT_NEAR (written.getSample (ch, n - 1 - k), level * g, lsb);
            EXPECT_EQ (written.getSample (ch, n - 1), 0.0f);
        }

        // soxi reads the header independently of JUCE, so a mistake that JUCE's writer and reader
        // shared would still show.
        EXPECT_EQ (soxi ("-c", file), "2");
        EXPECT_EQ (soxi ("-r", file), juce::String ((int) c.rate));
        EXPECT_EQ (soxi ("-b", file), "24");
        EXPECT_EQ (soxi ("-s", file), juce::String (c.length));
        EXPECT_EQ (soxi ("-e", file), "Signed Integer PCM");
    }
}

TEST_F (Cook, PeakCeilingIsExactAtAndScalesAbove)
{
    // Full master lets the samples reach the ceiling unscaled. At the default 0.9, a sample of
    // 0.96 would arrive as 0.864 and never touch it.
    ASSERT_EQ (setParam (p, "master", 1.0f), 1.0f);

    ASSERT_TRUE (installBuffer (p, 1, makeConstant (1, 44100, 0.95f)));
    ASSERT_TRUE (p.cook());
    ASSERT_EQ (p.elixirOverview.size(), 512u);
    EXPECT_EQ (*std::max_element (p.elixirOverview.begin(), p.elixirOverview.end()), 0.95f);

    ASSERT_TRUE (installBuffer (p, 1, makeConstant (1, 44100, 0.96f)));
    ASSERT_TRUE (p.cook());
    EXPECT_NEAR (*std::max_element (p.elixirOverview.begin(), p.elixirOverview.end()), 0.95f, 1.0e-7f);

    // A quiet kick is not raised.
    ASSERT_TRUE (installBuffer (p, 1, makeConstant (1, 44100, 0.25f)));
    ASSERT_TRUE (p.cook());
    EXPECT_EQ (*std::max_element (p.elixirOverview.begin(), p.elixirOverview.end()), 0.25f);
}

TEST_F (Cook, EmptyOrSilentCauldronCooksNothing)
{
    EXPECT_EQ (p.cookStatus, (int) CookStatus::cauldronEmpty);
    EXPECT_FALSE (p.cook());
    EXPECT_EQ (p.cookStatus, (int) CookStatus::cauldronEmpty);

    // A BASE too short to play decides a kick of length 0, whatever else sounds.
    ASSERT_TRUE (installBuffer (p, 0, makeNoise (1, 3)));
    loadPlainKick();
    EXPECT_FALSE (p.cook());
    EXPECT_EQ (p.cookStatus, (int) CookStatus::cauldronEmpty);
    // With BASE gone, CORE decides the length again, so the next failure comes from silence and
    // not from a length of 0.
    p.clearSlot (0);

    setParam (p, "master", 0.0f);
    EXPECT_FALSE (p.cook());
    EXPECT_EQ (p.cookStatus, (int) CookStatus::nothingToHear);

    // Only audible active slots are cooked: a loud muted slot or one above the count adds nothing.
    setParam (p, "master", 0.9f);
    // CORE stays loaded but silent, which gives the cook a length. The status is therefore
    // nothingToHear and not cauldronEmpty.
    ASSERT_TRUE (installBuffer (p, 1, makeConstant (1, 44100, 0.0f)));
    ASSERT_TRUE (installBuffer (p, 2, makeConstant (1, 44100, 0.5f)));
    ASSERT_TRUE (installBuffer (p, 4, makeConstant (1, 44100, 0.5f)));
    setParam (p, "mute2", 1.0f);
    EXPECT_FALSE (p.cook());
    EXPECT_EQ (p.cookStatus, (int) CookStatus::nothingToHear);

    // None of the failed cooks above may have left a file, a name, an overview or even the count
    // property.
    EXPECT_TRUE (elixirFiles().isEmpty());
    EXPECT_EQ (p.elixirName, "");
    EXPECT_TRUE (p.elixirOverview.empty());
    EXPECT_FALSE (p.apvts.state.hasProperty ("elixirCount"));
}

TEST_F (Cook, EachCookNamesAndPublishesANewElixir)
{
    ChangeCounter changes (p);
    loadPlainKick();
    // Drops the changes caused by loading, so the counts below belong to the cooks alone.
    changes.take();

    EXPECT_EQ (p.getElixirFile(), juce::File());
    EXPECT_EQ (p.getElixirFolder().getFullPathName(),
               juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName() + "/Documents/Thumpwright/Elixirs");
    EXPECT_FALSE (p.getElixirFolder().exists()) << "asking for the folder does not create it";

    ASSERT_TRUE (p.cook());
    EXPECT_EQ (changes.take(), 1);
    const auto first = p.getElixirFile();
    ASSERT_TRUE (p.cook());
    EXPECT_EQ (changes.take(), 1);
    const auto second = p.getElixirFile();

    // Two cooks can fall within the same second and share a time stamp; the names must differ even
    // then.
    EXPECT_NE (first, second);
    EXPECT_TRUE (first.existsAsFile());
    EXPECT_TRUE (second.existsAsFile());
    EXPECT_EQ (first.getParentDirectory(), elixirFolder());
    EXPECT_EQ (elixirFiles().size(), 2);
    const std::regex pattern ("Elixir_[0-9]{8}-[0-9]{6}_[0-9a-f]{4}\\.wav");
    EXPECT_TRUE (std::regex_match (first.getFileName().toStdString(), pattern)) << first.getFileName();
    EXPECT_TRUE (std::regex_match (second.getFileName().toStdString(), pattern)) << second.getFileName();

    EXPECT_EQ (p.elixirName, "ELIXIR #2");
    EXPECT_EQ ((int) p.apvts.state.getProperty ("elixirCount"), 2);
    EXPECT_EQ (p.elixirOverview.size(), 512u);
    EXPECT_GT (*std::max_element (p.elixirOverview.begin(), p.elixirOverview.end()), 0.1f);

    // The count goes on from a restored value; a file deleted behind the engine's back is no elixir.
    p.apvts.state.setProperty ("elixirCount", 41, nullptr);
    ASSERT_TRUE (p.cook());
    EXPECT_EQ (p.elixirName, "ELIXIR #42");
    p.getElixirFile().deleteFile();
    EXPECT_EQ (p.getElixirFile(), juce::File());
}

TEST_F (Cook, HostRateOfZeroCooksAt44100)
{
    loadPlainKick();
    // A rate of 0 must fall back to 44100 Hz, so the one-second kick comes out as 44100 samples.
    p.prepareToPlay (0.0, 512);
    ASSERT_TRUE (p.cook());
    double rate = 0.0;
    int bits = 0;
    const auto written = readBack (p.getElixirFile(), rate, bits);
    EXPECT_EQ (rate, 44100.0);
    EXPECT_EQ (written.getNumSamples(), 44100);
}

TEST_F (Cook, FailedCookChangesNothingAndLeavesNoGap)
{
    loadPlainKick();
    ASSERT_TRUE (p.cook());
    const auto name = p.elixirName;
    const auto overview = p.elixirOverview;
    const auto file = p.getElixirFile();

    // Everything the successful cook published must still stand; only cookStatus may move, which
    // is why it is passed in.
    const auto expectUnchanged = [&] (CookStatus status)
    {
        EXPECT_EQ (p.cookStatus, (int) status);
        EXPECT_EQ (p.elixirName, name);
        EXPECT_EQ (p.elixirOverview, overview);
        EXPECT_EQ (p.getElixirFile(), file);
        EXPECT_EQ ((int) p.apvts.state.getProperty ("elixirCount"), 1);
        EXPECT_EQ (elixirFiles(), juce::Array<juce::File> { file });
    };

    ChangeCounter changes (p);
    setParam (p, "master", 0.0f);
    // Clears whatever the parameter change reported, so the zero expected below speaks for the
    // failed cook only.
    changes.take();
    EXPECT_FALSE (p.cook());
    expectUnchanged (CookStatus::nothingToHear);
    EXPECT_EQ (changes.take(), 0);

    setParam (p, "master", 0.7f);
    ASSERT_TRUE (p.cook());
    // The number is #2, not #3, because a failed cook uses up no number.
    EXPECT_EQ (p.elixirName, "ELIXIR #2");
}

TEST_F (Cook, FileWhereTheFolderShouldBeFailsTheWrite)
{
    loadPlainKick();

    // The first pass blocks the parent folder, the second only the inner one. Deleting
    // "Thumpwright" first clears the previous pass's blocker, so the parent can be created as a
    // real folder.
    for (const auto* standIn : { "Thumpwright", "Thumpwright/Elixirs" })
    {
        SCOPED_TRACE (standIn);
        const auto blocker = testing_support::documentsFolder().getChildFile (standIn);
        testing_support::documentsFolder().getChildFile ("Thumpwright").deleteRecursively();
        ASSERT_TRUE (blocker.getParentDirectory().createDirectory());
        ASSERT_TRUE (blocker.replaceWithText ("not a folder"));

        EXPECT_FALSE (p.cook());
        EXPECT_EQ (p.cookStatus, (int) CookStatus::writeFailed);
        EXPECT_EQ (blocker.loadFileAsString(), "not a folder");
        EXPECT_EQ (p.elixirName, "");
        EXPECT_FALSE (p.apvts.state.hasProperty ("elixirCount"));
    }

    // The last blocker is still in place, so the writer called directly must report failure with
    // an empty File.
    EXPECT_EQ (p.writeElixirWav (makeConstant (2, 100, 0.1f), 44100.0), juce::File());
}

TEST_F (Cook, WriteThatFailsHalfwayLeavesNoPartialFile)
{
    loadPlainKick();
    ASSERT_TRUE (p.cook());
    const auto first = p.getElixirFile();

    // A file-size limit stops writes even for root; the signal it raises is ignored so the
    // write simply fails. One second of 24-bit stereo is far above 4 KB.
    struct rlimit saved {};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered; the hard limit stays, so the process may raise it again
    // without privileges.
    small.rlim_cur = 4096;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &small), 0);

    // The result is kept and checked later. An ASSERT here could leave the test with the limit
    // still on, and it holds for the whole process.
    const bool cooked = p.cook();

    // The limit goes back before the signal handler: with the handler restored first, a large
    // write in between could end the process.
    setrlimit (RLIMIT_FSIZE, &saved);
    std::signal (SIGXFSZ, previousHandler);

    EXPECT_FALSE (cooked);
    EXPECT_EQ (p.cookStatus, (int) CookStatus::writeFailed);
    // The folder holds the first elixir alone, so the file begun under the limit has been removed.
    EXPECT_EQ (elixirFiles(), juce::Array<juce::File> { first });
    EXPECT_EQ (p.getElixirFile(), first);
    EXPECT_EQ (p.elixirName, "ELIXIR #1");
}

namespace
{
/** Ten active slots that between them take every road through the cook's render: stereo and
    mono samples at three rates, delays and skipped starts, inversion, tuned reads, the filters,
    EQ, drive and clip, attack and pitch drop, trims, a muted slot, one too quiet to count and
    one whose trims leave nothing to play. */
void fillVariedCauldron (ThumpwrightProcessor& p, bool baseAudible)
{
    p.setNumActiveSlots (10);
    const double rates[] { 44100.0, 48000.0, 22050.0 };

    for (int slot = 0; slot < numSlots; ++slot)
    {
        // Rate cycles by three and channel count by two, so each rate meets both mono and stereo.
        // Lengths grow by 0.15 s a slot, from 0.4 s to 1.75 s.
        const double rate = rates[slot % 3];
        const int channels = slot % 2 == 0 ? 2 : 1;
        const int length = (int) ((0.4 + 0.15 * slot) * rate);
        ASSERT_TRUE (installBuffer (p, slot, makeNoise (channels, length, 0.3f, slot + 7), rate));

        const auto id = [slot] (const char* key) { return slotParameterId (key, slot); };
        setParam (p, id ("mix"), 0.5f + 0.05f * (float) slot);
        // Gives -7.5, 0 and 7.5 in turn, so slots shift both ways and some stay put.
        setParam (p, id ("off"), (float) ((slot % 3) - 1) * 7.5f);
        setParam (p, id ("pol"), (float) (slot % 4 == 1));
        setParam (p, id ("tune"), slot % 3 == 2 ? -0.6f : 0.0f);
        setParam (p, id ("hp"), 25.0f + 5.0f * (float) slot);
        setParam (p, id ("lp"), 9000.0f);
        setParam (p, id ("eqlo"), 2.0f);
        setParam (p, id ("eqmid"), -3.0f);
        setParam (p, id ("drive"), slot % 2 == 0 ? 35.0f : 0.0f);
        setParam (p, id ("clip"), slot % 3 == 0 ? 20.0f : 0.0f);
        setParam (p, id ("atk"), slot == 4 ? 6.0f : 0.0f);
        setParam (p, id ("pdrp"), slot == 6 ? 7.0f : 0.0f);
        setParam (p, id ("strt"), slot == 8 ? 5.0f : 0.0f);
    }

    setParam (p, "punch", 0.4f);
    // These overrides must follow the loop, which would otherwise overwrite them: it sets mix5 to
    // 0.75, for example.
    setParam (p, "mute3", 1.0f);
    setParam (p, "mix5", 0.01f);
    setParam (p, "strt7", 80.0f);
    setParam (p, "end7", 20.0f);
    if (! baseAudible)
        setParam (p, "mute0", 1.0f);
}

/** The cook's buffer as one thread adds the audible slots into it, one slot after the other. */
juce::AudioBuffer<float> cookedOneSlotAfterTheOther (const ThumpwrightProcessor& p)
{
    const double rate = p.sampleRate;
    const int length = cookLengthSamples (p.computeKickLengthSamples (rate), rate);
    juce::AudioBuffer<float> buffer (2, length);
    // A new JUCE buffer holds undefined samples, and the slots are added into it.
    buffer.clear();
    for (int slot = 0; slot < p.getNumActiveSlots(); ++slot)
        if (p.isSlotAudible (slot))
            p.renderSlotForCook (buffer, slot, rate);

    // Master and fade come before the ceiling so that it measures the final levels; a peak in the
    // tail that the fade already lowers should not pull down the whole kick.
    buffer.applyGain (testing_support::param (p, "master"));
    applyCookFade (buffer, cookFadeSamples (length, rate));
    applyPeakCeiling (buffer);
    return buffer;
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

// Gives the threading test its own suite name, so the filter CookThreads.* can run it alone.
class CookThreads : public Cook {};
} // namespace

TEST_F (CookThreads, SlotsCookedSideBySideGiveTheSameFileAsOneAfterTheOther)
{
    for (const bool baseAudible : { true, false })
    {
        SCOPED_TRACE (baseAudible ? "BASE audible" : "BASE muted");
        // Destroys the old processor before the next is built, so the two never exist together.
        processor.reset();
        processor = std::make_unique<ThumpwrightProcessor>();
        auto& q = *processor;
        EXPECT_EQ (q.workerPool->getNumThreads(), 0);  // construction starts no thread
        ASSERT_NO_FATAL_FAILURE (fillVariedCauldron (q, baseAudible));

        const auto reference = cookedOneSlotAfterTheOther (q);
        // The reference goes through the same writer as cook(), so the files can be compared byte
        // by byte. That also requires that nothing in the file varies between cooks, such as a
        // time or a name.
        const auto referenceFile = q.writeElixirWav (reference, q.sampleRate);
        std::vector<float> referenceOverview;
        computeOverview (reference, referenceOverview);

        // Zero workers must still give a complete cook, and nine allows many slots to be rendered
        // at once.
        for (const int workers : { 0, 1, 3, 9 })
        {
            SCOPED_TRACE ("workers " + juce::String (workers));
            q.workerPool->setMaxWorkers (workers);
            ASSERT_TRUE (q.cook());
            EXPECT_TRUE (bytesOf (q.getElixirFile()) == bytesOf (referenceFile));
            // Compares floats exactly, which can reveal differences too small to survive rounding
            // to 24 bits.
            EXPECT_EQ (q.elixirOverview, referenceOverview);
        }

        // Shows that the pool really started several threads; without this, equal files could come
        // from cooks that ran on one.
        EXPECT_GT (q.workerPool->getNumThreads(), 1);
    }
}
