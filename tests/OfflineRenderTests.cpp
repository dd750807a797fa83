/*
 * Checks that slots rendered offline, either as a mono preview at a fixed 44100 Hz or as a stereo
 * cook render added into a caller's buffer, match simpler references. The earlier tests lean on
 * slot 1, whose defaults pass the sample through, and compare the output with the loaded noise or
 * with hand-worked gains, delays and skips. The last two run varied materials bit for bit: the
 * cook render against a voice written out channel by channel, and previews that share one renderer
 * across offsets against single previews. Reordering the arithmetic on one side alone can break
 * those two.
 */
#include "OfflineRenderFixtures.h"
#include "engine/OfflineRender.h"
#include "engine/SampleReader.h"
#include "engine/VoiceChain.h"

#include <cstring>

using namespace offline_fixtures;

namespace
{
/** Slot 1 (CORE) at its defaults plays its sample unchanged: mix 1, no punch, no filter,
    no envelope and no trim fades, so an offline render can be compared sample for sample. */
class OfflineRender : public testing::Test
{
protected:
    ThumpwrightProcessor p;

    juce::AudioBuffer<float> load (int slot, juce::AudioBuffer<float> buffer, double rate = 44100.0)
    {
        // EXPECT rather than ASSERT, because a gtest ASSERT cannot stand in a function that
        // returns a value. The buffer is handed back so a test can compare the output with what it
        // loaded.
        EXPECT_TRUE (installBuffer (p, slot, buffer, rate));
        return buffer;
    }

    juce::AudioBuffer<float> cookRender (int slot, int length, double rate = 44100.0, float prefill = 0.0f)
    {
        auto buffer = makeConstant (2, length, prefill);
        // Filling with zeros does not set the buffer's cleared flag; clear() does.
        // NothingToPlayLeavesTheBufferAlone reads that flag to tell an untouched buffer from one
        // that was written with silence.
        if (prefill == 0.0f)
            buffer.clear();
        p.renderSlotForCook (buffer, slot, rate);
        return buffer;
    }
};
} // namespace

TEST_F (OfflineRender, PreviewAtDefaultsIsTheSampleAtFixedRate)
{
    const auto sample = load (1, makeNoise (1, 10000));
    p.prepareToPlay (96000.0, 512); // the preview rate never follows the host

    const auto preview = p.renderSlotPreview (1, previewLength, ownOffset, ownPolarity);
    ASSERT_EQ ((int) preview.size(), previewLength);
    for (int i = 0; i < previewLength; ++i)
        ASSERT_EQ (preview[(size_t) i], sample.getSample (0, i)) << i;

    EXPECT_EQ (p.renderSlotPreview (1, 100, ownOffset, ownPolarity).size(), 100u);
    EXPECT_TRUE (p.renderSlotPreview (1, 0, ownOffset, ownPolarity).empty());
    EXPECT_TRUE (p.renderSlotPreview (1, -5, ownOffset, ownPolarity).empty());
}

TEST_F (OfflineRender, PreviewOfStereoIsTheChannelAverageThroughOneChain)
{
    const auto stereo = makeNoise (2, 8000);
    const auto mono = testing_support::makeBuffer (1, 8000, [&] (int, int i)
    {
        return (stereo.getSample (0, i) + stereo.getSample (1, i)) * 0.5f;
    });
    load (1, stereo);
    load (2, mono);

    for (const int slot : { 1, 2 })
    {
        const auto id = [slot] (const char* key) { return slotParameterId (key, slot); };
        setParam (p, id ("mix"), 1.0f);
        setParam (p, id ("hp"), 200.0f);
        setParam (p, id ("eqmid"), 6.0f);
        // Drive is not linear, so averaging two separately driven channels would differ from
        // driving their average. With it on, the exact comparison below tells the two orders
        // apart.
        setParam (p, id ("drive"), 40.0f);
    }

    const auto fromStereo = p.renderSlotPreview (1, previewLength, ownOffset, ownPolarity);
    const auto fromMono = p.renderSlotPreview (2, previewLength, ownOffset, ownPolarity);
    EXPECT_EQ (fromStereo, fromMono);
    // Two silent previews would also compare equal, so this makes sure there was sound to compare.
    EXPECT_GT (*std::max_element (fromStereo.begin(), fromStereo.end()), 0.05f);
}

TEST_F (OfflineRender, PreviewTakesForcedOrOwnOffsetAndPolarity)
{
    const auto sample = load (1, makeNoise (1, 20000));
    const float ownOffsetMs = setParam (p, "off1", 10.0f);
    ASSERT_NEAR (ownOffsetMs, 10.0f, 0.01f);
    // The delay is worked from the value the parameter really holds, and the fraction is cut off,
    // not rounded: 5 ms is 220.5 samples and delays by 220.
    const int ownDelay = (int) (ownOffsetMs * 0.001 * 44100.0);

    // Delay and skip are in samples, and a case uses at most one of them: a positive offset puts
    // silence in front, a negative one starts further into the sample.
    struct Case { const char* what; bool slotInverted; float forcedOffset; int forcedPolarity; int delay; int skip; float sign; };
    const Case cases[] {
        { "own offset, own polarity",           false, ownOffset,  ownPolarity, ownDelay, 0,   1.0f },
        { "-100000 still selects the own offset", false, -100000.0f, ownPolarity, ownDelay, 0,   1.0f },
        { "own polarity inverted",              true,  ownOffset,  ownPolarity, ownDelay, 0,  -1.0f },
        { "forced 5 ms, forced upright",        true,  5.0f,       0,           220,      0,   1.0f },
        { "forced 0 ms, forced inverted",       false, 0.0f,       1,           0,        0,  -1.0f },
        { "polarity 2 inverts too",             false, 0.0f,       2,           0,        0,  -1.0f },
        { "forced -10 ms skips 441 samples",    true,  -10.0f,     ownPolarity, 0,        441, -1.0f },
        { "forced 149.9 ms",                    false, 149.9f,     0,           6610,     0,   1.0f },
        { "forced 150 ms is past the preview",  false, 150.0f,     0,           previewLength, 0, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // All cases share one processor, so the polarity is written each time, lest an inverted
        // case leak into the next. The slot's own offset stays at 10 ms throughout, which the
        // forced offsets must override.
        setParam (p, "pol1", c.slotInverted ? 1.0f : 0.0f);
        const auto preview = p.renderSlotPreview (1, previewLength, c.forcedOffset, c.forcedPolarity);
        ASSERT_EQ ((int) preview.size(), previewLength);

        for (int i = 0; i < previewLength; ++i)
        {
            // At 5 ms, output 220 is source sample 0; at -10 ms, output 0 is source sample 441.
            // The 20000 samples outlast the preview, so the end of the sound never enters into it.
            const float expected = i < c.delay ? 0.0f : c.sign * sample.getSample (0, i - c.delay + c.skip);
            ASSERT_NEAR (preview[(size_t) i], expected, 1.0e-6f) << i;
        }
    }
}

TEST_F (OfflineRender, VoiceThatEndsEarlyLeavesTheRestAlone)
{
    const auto shortSample = load (1, makeNoise (1, 1000));

    // The segment of 1000 samples plays positions 0 .. 998.
    const auto preview = p.renderSlotPreview (1, previewLength, ownOffset, ownPolarity);
    EXPECT_EQ (preview[998], shortSample.getSample (0, 998));
    EXPECT_TRUE (std::all_of (preview.begin() + 999, preview.end(), [] (float v) { return v == 0.0f; }));

    // The non-zero prefill shows both rules at once: sounding samples are added to 0.25, and those
    // after the voice's end keep exactly 0.25.
    const auto cooked = cookRender (1, 3000, 44100.0, 0.25f);
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_FLOAT_EQ (cooked.getSample (ch, 998), 0.25f + shortSample.getSample (0, 998));
        for (int i = 999; i < 3000; ++i)
            ASSERT_EQ (cooked.getSample (ch, i), 0.25f) << i;
    }

    // A 20 ms decay ends the voice once its level reaches 0.001, about 882 samples in.
    load (2, makeNoise (1, 20000));
    setParam (p, "dec2", 20.0f);
    const auto decayed = p.renderSlotPreview (2, previewLength, ownOffset, ownPolarity);
    int last = -1;
    for (int i = 0; i < previewLength; ++i)
        if (decayed[(size_t) i] != 0.0f)
            last = i;
    EXPECT_GT (last, 850);
    EXPECT_LT (last, 900);
}

TEST_F (OfflineRender, CookRenderAddsStereoChannelsAtTheGivenRate)
{
    const auto stereo = load (1, makeNoise (2, 5000));

    auto once = cookRender (1, 6000);
    // The last of the 5000 samples is never played, so the comparison stops after position 4998.
    for (int i = 0; i < 4999; ++i)
    {
        ASSERT_EQ (once.getSample (0, i), stereo.getSample (0, i)) << i;
        ASSERT_EQ (once.getSample (1, i), stereo.getSample (1, i)) << i;
    }

    // Adding, never overwriting: a second render into the same buffer doubles it.
    p.renderSlotForCook (once, 1, 44100.0);
    // Adding a float to itself is exact, so equality can be demanded without a tolerance.
    for (int i = 0; i < 4999; ++i)
        ASSERT_EQ (once.getSample (1, i), 2.0f * stereo.getSample (1, i)) << i;

    // At twice the file's rate every second output sample lands on a source sample.
    const auto doubled = cookRender (1, 12000, 88200.0);
    for (int j = 0; j < 4999; ++j)
        ASSERT_NEAR (doubled.getSample (0, 2 * j), stereo.getSample (0, j), 1.0e-6f) << j;

    // A mono sample feeds both channels alike.
    load (2, makeNoise (1, 5000));
    // The high-pass keeps a running state per channel, so equal outputs also show that both
    // channels start from the same state and are fed alike.
    setParam (p, "mix2", 1.0f);
    setParam (p, "hp2", 300.0f);
    const auto mono = cookRender (2, 6000);
    for (int i = 0; i < 6000; ++i)
        ASSERT_EQ (mono.getSample (0, i), mono.getSample (1, i)) << i;
}

TEST_F (OfflineRender, MasterMuteAndSlotOffsetRules)
{
    const auto sample = load (1, makeNoise (1, 8000));
    // Both references have to be rendered before master and mute change, or they would carry the
    // very effect being ruled out.
    const auto reference = cookRender (1, 8000);
    const auto referencePreview = p.renderSlotPreview (1, previewLength, ownOffset, ownPolarity);

    // Neither render applies master, and audibility is the callers' business.
    setParam (p, "master", 0.3f);
    setParam (p, "mute1", 1.0f);
    const auto again = cookRender (1, 8000);
    for (int i = 0; i < 8000; ++i)
        ASSERT_EQ (again.getSample (0, i), reference.getSample (0, i)) << i;
    EXPECT_EQ (p.renderSlotPreview (1, previewLength, ownOffset, ownPolarity), referencePreview);

    // The cook render uses the slot's own offset and polarity.
    const float off = setParam (p, "off1", 20.0f);
    setParam (p, "pol1", 1.0f);
    const int delay = (int) (off * 0.001 * 44100.0);
    const auto shifted = cookRender (1, 8000);
    for (int i = 0; i < 8000; ++i)
    {
        const float expected = i < delay ? 0.0f : -sample.getSample (0, i - delay);
        ASSERT_EQ (shifted.getSample (1, i), expected) << i;
    }
}

TEST_F (OfflineRender, PunchShapesOnlyTheBaseSlot)
{
    const auto sample = makeConstant (1, 20000, 0.5f);
    load (0, sample);
    load (1, sample);
    setParam (p, "punch", 1.0f);

    // A constant sample lets the gain be read straight off the output: the first value is 0.15 *
    // 0.5 * 0.7225, about 0.0542. The punch ends after 0.12 s, which is 5292 samples, so index
    // 5300 is just past it.
    const float baseScale = 0.85f * 0.85f; // BASE's default mix, squared
    const auto base = p.renderSlotPreview (0, previewLength, ownOffset, ownPolarity);
    const auto core = p.renderSlotPreview (1, previewLength, ownOffset, ownPolarity);
    EXPECT_NEAR (base[0], 0.15f * 0.5f * baseScale, 1.0e-6f);       // starts at 1 - 0.85 of its level
    EXPECT_NEAR (base[5300], 0.5f * baseScale, 1.0e-6f);            // full level after 0.12 s
    EXPECT_EQ (core[0], 0.5f);

    const auto cooked = cookRender (0, 6000);
    EXPECT_NEAR (cooked.getSample (1, 0), 0.15f * 0.5f * baseScale, 1.0e-6f);
}

TEST_F (OfflineRender, NothingToPlayLeavesTheBufferAlone)
{
    // A valid segment marks the buffer as holding data, even when the delay outlasts it.
    load (1, makeNoise (1, 5000));
    // 100 ms is 4410 samples, far beyond the 1000 rendered, so the voice never begins inside this
    // buffer.
    setParam (p, "off1", 100.0f);
    auto delayed = cookRender (1, 1000);
    EXPECT_FALSE (delayed.hasBeenCleared());
    EXPECT_EQ (delayed.getMagnitude (0, 1000), 0.0f);

    // Too short a sample for any segment, or no sample at all: nothing is touched.
    load (2, makeNoise (1, 3));
    for (const int slot : { 2, 5 })
    {
        auto buffer = cookRender (slot, 1000);
        EXPECT_TRUE (buffer.hasBeenCleared()) << slot;
        // Unlike the cook render, which leaves the caller's buffer as it was, the preview still
        // returns the full length asked for, filled with zeros.
        const auto preview = p.renderSlotPreview (slot, 500, ownOffset, ownPolarity);
        EXPECT_EQ (preview, std::vector<float> (500, 0.0f)) << slot;
    }
}

namespace
{
/** Slot settings that together reach every part of the voice: filters, EQ, drive, clip,
    attack, decay, pitch drop, reverse, trims, other file rates and tunings (linear, blended
    and band-limited reads). */
struct VoiceMaterial
{
    const char* name;
    double fileRate;
    int channels;
    // Keys carry no slot number; loadMaterial adds it, so one material can be loaded into any slot
    // under test.
    std::vector<std::pair<const char*, float>> settings;
};

// File rate and tune together set the reading step, in source samples per output sample. At an
// output rate of 44100, "plain" steps by 1, "trimmed fast read" by 2, and "attack and decay" by
// 0.5 * 1.498, about 0.75.
const std::vector<VoiceMaterial>& variedMaterial()
{
    static const std::vector<VoiceMaterial> materials {
        { "plain", 44100.0, 2, {} },
        { "filters and eq", 48000.0, 2, { { "hp", 80.0f }, { "lp", 6000.0f }, { "eqlo", 4.0f }, { "eqmid", -3.0f }, { "eqhi", 5.0f } } },
        { "drive and clip", 44100.0, 1, { { "drive", 70.0f }, { "clip", 30.0f }, { "gain", 4.0f } } },
        { "decay", 96000.0, 2, { { "dec", 60.0f }, { "tune", -3.5f } } },
        { "decay after a short attack setting", 44100.0, 2, { { "atk", 0.04f }, { "dec", 40.0f } } },
        { "attack and decay", 22050.0, 1, { { "atk", 3.0f }, { "dec", 90.0f }, { "tune", 7.0f } } },
        { "pitch drop", 44100.0, 2, { { "pdrp", 6.0f }, { "pdrt", 40.0f }, { "hp", 40.0f } } },
        { "reversed and trimmed", 48000.0, 2, { { "rev", 1.0f }, { "strt", 10.0f }, { "end", 70.0f }, { "dec", 200.0f } } },
        { "trimmed fast read", 44100.0, 2, { { "strt", 5.0f }, { "end", 60.0f }, { "tune", 12.0f }, { "drive", 30.0f } } },
        { "everything", 88200.0, 2, { { "hp", 50.0f }, { "lp", 9000.0f }, { "eqlo", -2.0f }, { "eqhi", 3.0f }, { "drive", 40.0f },
                                     { "clip", 20.0f }, { "dec", 120.0f }, { "tune", 2.0f }, { "strt", 2.0f } } },
    };
    return materials;
}

/** The index of the first sample whose bits differ (so -0 and +0 count as different), or -1. */
int firstDifference (const float* a, const float* b, int length)
{
    // Comparing bits also lets a NaN match an identical NaN, which == would report as a
    // difference.
    for (int i = 0; i < length; ++i)
        if (std::memcmp (a + i, b + i, sizeof (float)) != 0)
            return i;
    return -1;
}

/** Loads `material` into `slot`, a short noise burst with every setting applied. */
void loadMaterial (ThumpwrightProcessor& p, int slot, const VoiceMaterial& material)
{
    // The seed depends on the slot, so different slots get different noise while every run gets
    // the same. If the load fails, ASSERT leaves only this helper, and the calling test carries
    // on.
    ASSERT_TRUE (installBuffer (p, slot, makeNoise (material.channels, 9000, 0.6f, slot + 3), material.fileRate));
    setParam (p, slotParameterId ("mix", slot), 0.9f);
    for (const auto& [key, value] : material.settings)
        setParam (p, slotParameterId (key, slot), value);
}

/** The cook render written out with the building blocks one channel at a time, as the
    voice's definition reads: the reference the two-channel cook render must match bit for bit. */
juce::AudioBuffer<float> plainCookRender (const ThumpwrightProcessor& p, int slot, double rate, int length)
{
    juce::AudioBuffer<float> out (2, length);
    out.clear();

    const auto& state = p.slots[(size_t) slot];
    const double off = p.slotParam (keyOff, slot);
    const double pitchRatio = std::pow (2.0, (double) p.slotParam (keyTune, slot) / 12.0);
    const float mix = p.slotParam (keyMix, slot);

    VoiceConstants c;
    // Source samples consumed per output sample before any pitch drop: a 48000 Hz file rendered at
    // 96000 with tune 0 gives 0.5, and 12 semitones up would make it 1.
    c.rateRatio = pitchRatio * state.sampleRate / rate;
    c.outputScale = mix * mix * (p.slotParam (keyPol, slot) > 0.5f ? -1.0f : 1.0f);
    c.outputRate = rate;
    c.punchOn = slot == 0;
    c.trim = p.computeTrimSegment (slot);
    // Signed and in output samples, with the fraction kept: at 44100, an offset of 3.3 ms gives
    // -145.53 and one of -2.7 ms gives 119.07. The delay below is cut to whole samples instead,
    // 145 for 3.3 ms.
    c.envelopeOffset = (juce::jmax (-off, 0.0) - juce::jmax (off, 0.0)) * 0.001 * rate;
    // This has to come before prepareVoiceChain, which is given c.slotGain, a value this function
    // never sets itself.
    p.computeVoiceConstants (c, slot, rate);
    // Leaving here returns silence, and it must happen before the channel pointers are taken: a
    // sample without channels would ask for channel -1.
    if (! c.trim.valid)
        return out;

    VoiceCursor cursor;
    // The skip runs at the file's rate times the pitch ratio, not at the output rate: 2.7 ms of an
    // untuned 48000 Hz file starts at position 129.6.
    cursor.position = off < 0.0 ? -off * 0.001 * state.sampleRate * pitchRatio : 0.0;
    const int delay = off > 0.0 ? (int) (off * 0.001 * rate) : 0;
    const float* left = state.sample.getReadPointer (0);
    // For a mono sample the last channel is also the first, so both pointers read the same data.
    const float* right = state.sample.getReadPointer (state.sample.getNumChannels() - 1);

    VoiceChain chain;
    p.prepareVoiceChain (chain, slot, rate, c.slotGain);
    // One chain serves both channels, but the memory is addressed by channel number, so left and
    // right keep separate filter histories. It lives for one render only.
    VoiceChainState memory;

    for (int i = delay; i < length; ++i)
    {
        double sourceIndex = 0.0, step = 0.0;
        float inputGain = 0.0f, envelope = 0.0f;
        // Called once per output sample and in order, since the cursor carries the voice's
        // position from one call to the next. It is given the absolute output index i, not the
        // count since the delay.
        if (! p.advanceEnvelope (c, cursor, (double) i, sourceIndex, inputGain, envelope, step))
            break;

        float l = 0.0f, r = 0.0f;
        readSample (left, right, state.sample.getNumSamples(), sourceIndex, step, l, r);
        const float k = envelope * c.outputScale;
        // The input gain goes in before the chain and the envelope after it; with drive or clip
        // on, swapping them changes the sound. The grouping matters too: float products depend on
        // their order, so k is formed first to keep the bits equal.
        out.addSample (0, i, processVoiceChain (chain, memory, 0, l * inputGain) * k);
        out.addSample (1, i, processVoiceChain (chain, memory, 1, r * inputGain) * k);
    }
    return out;
}
} // namespace

TEST_F (OfflineRender, CookRenderMatchesTheChannelByChannelVoiceBitForBit)
{
    for (const auto& material : variedMaterial())
    {
        // Slot 0 takes the punch and a late start, slot 4 no punch and an early one, so the pair
        // covers delay, skip and both envelope paths.
        for (const int slot : { 0, 4 })
        {
            ThumpwrightProcessor fresh;
            loadMaterial (fresh, slot, material);
            setParam (fresh, "punch", 0.6f);
            setParam (fresh, slotParameterId ("off", slot), slot == 0 ? 3.3f : -2.7f);

            for (const double rate : { 44100.0, 96000.0 })
            {
                const auto expected = plainCookRender (fresh, slot, rate, 12000);
                // Guards against silence matching silence. The 12000 samples cover two endings:
                // untuned 44100 Hz noise of 9000 samples runs out at an output rate of 44100, but
                // at 96000 it needs about 19600 and is cut off by the buffer.
                ASSERT_GT (expected.getMagnitude (1, 0, 12000), 0.01f) << material.name;
                auto cooked = makeConstant (2, 12000, 0.0f);
                fresh.renderSlotForCook (cooked, slot, rate);

                for (int ch = 0; ch < 2; ++ch)
                    ASSERT_EQ (firstDifference (cooked.getReadPointer (ch), expected.getReadPointer (ch), 12000), -1)
                        << material.name << ", slot " << slot << ", rate " << rate << ", channel " << ch;
            }
        }
    }
}

TEST_F (OfflineRender, SharedOffsetPreviewsMatchSingleRendersBitForBit)
{
    // Offsets around zero, across the delay's whole-sample steps, past the preview's end and in
    // a scrambled order too, so a shorter delay can arrive after a longer one.
    std::vector<float> ascending;
    // Runs from -2.65 to 3.35 ms in steps of 0.1 ms, about 4.4 samples, so neighbouring offsets
    // differ in delay or in skip.
    for (int n = -30; n <= 30; ++n)
        ascending.push_back ((float) n * 0.1f + 0.35f);
    // 0.0227 and 0.0454 ms lie just above one and two samples at 44100. These follow 3.35, so even
    // the ascending list steps back once, to 0.
    for (const float extra : { 0.0f, 0.0227f, 0.0454f, 1.0f, 149.9f, 150.0f, 400.0f })
        ascending.push_back (extra);

    std::vector<float> scrambled (ascending.rbegin(), ascending.rend());
    // Exchanges 1.0 ms with 0.05 ms, so the reversed list no longer falls steadily and holds jumps
    // both ways.
    std::swap (scrambled[3], scrambled[40]);

    for (const auto& material : variedMaterial())
    {
        for (const int slot : { 0, 3 })
        {
            ThumpwrightProcessor fresh;
            loadMaterial (fresh, slot, material);
            setParam (fresh, "punch", 0.5f);

            for (const auto* order : { &ascending, &scrambled })
            {
                // Built after the material and punch are set, and anew for each order, so nothing
                // kept from one order can help the other.
                OffsetPreviewRenderer shared (fresh, slot, previewLength, *order);

                // Every offset once, then one asked for again and one never rendered up front.
                auto asked = *order;
                // Offset number 5 is -2.15 ms in the ascending list and 0.0227 ms in the scrambled
                // one, so the repeat covers both a skip and a delay.
                asked.push_back (asked[5]);
                asked.push_back (-7.25f);

                for (const float offset : asked)
                {
                    // Polarity 0 forces the upright sound, which is what the shared renderer has
                    // to match; it is given an offset only.
                    const auto expected = fresh.renderSlotPreview (slot, previewLength, offset, 0);
                    const auto preview = shared.render (offset);
                    ASSERT_EQ (firstDifference (preview.data(), expected.data(), previewLength), -1)
                        << material.name << ", slot " << slot << ", offset " << offset;
                }
            }
        }
    }
}
