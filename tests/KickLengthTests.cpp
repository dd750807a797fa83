/*
 * Checks how long a kick lasts: the length of the whole set of slots, the predicted sounding time
 * of a single slot, and the rules that make a slot audible. The tests load constant buffers into a
 * processor of their own and compare its answers with worked figures. One test also triggers a
 * real voice and counts samples until it stops, so the prediction stays tied to playback. Within a
 * test, settings stay in force until changed again, so later expectations build on earlier ones.
 */
#include "TestSupport.h"
#include "VoiceFixtures.h"

using namespace voice_fixtures;

namespace
{
TrimSegment segmentOfSpan (double span)
{
    TrimSegment t;
    t.span = span;
    // A prediction worked from length instead of span would be one sample out, about 2.3e-5 s, and
    // fail the checks that allow only 1e-12.
    t.length = span - 1;
    t.valid = true;
    return t;
}

/** Triggers and renders slot 1 sample by sample until its voice stops; the samples it sounded. */
int soundingSamples (ThumpwrightProcessor& p, int limit)
{
    p.trigger (1.0f);
    juce::AudioBuffer<float> one (2, 1);
    for (int calls = 1; calls <= limit; ++calls)
    {
        p.renderVoices (one, 0, 1);
        // A negative play position marks a stopped voice. The call that finds it sounded nothing,
        // so it is left out of the count.
        if (p.slots[1].playPosition < 0.0)
            return calls - 1;
    }
    return -1;
}
} // namespace

TEST (KickLength, TheBaseSlotDecidesWhenItTakesPart)
{
    struct Case { const char* name; std::function<void (ThumpwrightProcessor&)> change; double expected; };
    // An audible base slot sets the length alone, even when slot 1 is twice as long or the base
    // itself yields 0; otherwise the longest of the other audible slots counts. An offset moves
    // the end: 100 ms is 4410 samples, so 22050 becomes 26460 or 17640, while -600 ms would skip
    // 26460 samples and leaves 0.
    const Case cases[] {
        { "defaults", [] (auto&) {}, 22050.0 },
        { "base at -24 dB", [] (auto& p) { setSlotValue (p, keyGain, 0, -24.0f); }, 44100.0 },
        { "base at -23.8 dB", [] (auto& p) { setSlotValue (p, keyGain, 0, -23.8f); }, 22050.0 },
        { "base muted", [] (auto& p) { setSlotValue (p, keyMute, 0, 1.0f); }, 44100.0 },
        { "base at mix 0.05", [] (auto& p) { setSlotValue (p, keyMix, 0, 0.05f); }, 44100.0 },
        { "base never plays", [] (auto& p) { putSample (p, 0, makeConstant (2, 3, 0.5f), 44100.0); }, 0.0 },
        { "base empty", [] (auto& p) { putSample (p, 0, {}, 44100.0, {}); }, 44100.0 },
        { "base 100 ms late", [] (auto& p) { setSlotValue (p, keyOff, 0, 100.0f); }, 22050.0 + 4410.0 },
        { "base 100 ms in", [] (auto& p) { setSlotValue (p, keyOff, 0, -100.0f); }, 22050.0 - 4410.0 },
        { "base skips its whole sound", [] (auto& p) { setSlotValue (p, keyOff, 0, -600.0f); }, 0.0 },
        { "others: one skips its whole sound", [] (auto& p)
          {
              setSlotValue (p, keyMute, 0, 1.0f);
              setSlotValue (p, keyOff, 1, -1000.0f);
          }, 11025.0 },
        { "others: the longest is above the active count", [] (auto& p)
          {
              // Slot 1 is emptied and slot 4's 88200 samples lie beyond the active count, so slot
              // 2's 11025 are the longest left.
              setSlotValue (p, keyMute, 0, 1.0f);
              putSample (p, 1, {}, 44100.0, {});
              putSample (p, 4, makeConstant (2, 88200, 0.5f), 44100.0);
          }, 11025.0 },
        { "others: equally long", [] (auto& p)
          {
              setSlotValue (p, keyMute, 0, 1.0f);
              putSample (p, 2, makeConstant (2, 44100, 0.5f), 44100.0);
          }, 44100.0 },
    };

    for (const auto& c : cases)
    {
        ThumpwrightProcessor p;
        putSample (p, 0, makeConstant (2, 22050, 0.5f), 44100.0);
        putSample (p, 1, makeConstant (2, 44100, 0.5f), 44100.0);
        putSample (p, 2, makeConstant (2, 11025, 0.5f), 44100.0);
        // The change runs after the loads because some cases replace a sample that was just put
        // in.
        c.change (p);
        EXPECT_NEAR (p.computeKickLengthSamples (44100.0), c.expected, 1e-6) << c.name;
    }

    // The length scales with the output rate it is asked for.
    ThumpwrightProcessor p;
    putSample (p, 0, makeConstant (2, 22050, 0.5f), 44100.0);
    EXPECT_NEAR (p.computeKickLengthSamples (96000.0), 48000.0, 1e-6);
}

TEST (AudibleLength, PredictsTheWarpedConsumptionOfAPitchDrop)
{
    ThumpwrightProcessor p;
    putSample (p, 1, makeConstant (2, 50000, 0.5f), 44100.0);
    // The figures fit a speed of 1 + (1 - x)^2 while x runs from 0 to 1 over the drop. It averages
    // 4/3, so 4410 output samples use 5880 source samples; at x = 0.404 about 2940 are used, which
    // gives 0.0404 s.
    setSlotValue (p, keyPdrp, 1, 12.0f);
    setSlotValue (p, keyPdrt, 1, 100.0f);

    // The drop consumes 5880 source samples over its 100 ms.
    EXPECT_NEAR (p.getAudibleLengthSeconds (1, segmentOfSpan (44100), 0.0), 0.1 + (44100.0 - 5880.0) / 44100.0, 1e-12);
    EXPECT_NEAR (p.getAudibleLengthSeconds (1, segmentOfSpan (5880), 0.0), 0.1, 1e-12);
    EXPECT_NEAR (p.getAudibleLengthSeconds (1, segmentOfSpan (2940), 0.0), 0.0404, 5e-5);
    EXPECT_NEAR (p.getAudibleLengthSeconds (1, segmentOfSpan (3940), 1000.0), 0.0404, 5e-5) << "a skip shortens what is left";
    EXPECT_NEAR (p.getAudibleLengthSeconds (1, segmentOfSpan (2940), 3000.0), 0.0, 1e-12);

    setSlotValue (p, keyPdrp, 1, 0.0f);
    EXPECT_NEAR (p.getAudibleLengthSeconds (1, segmentOfSpan (2940), 0.0), 2940.0 / 44100.0, 1e-12);
    setSlotValue (p, keyTune, 1, 12.0f);
    EXPECT_NEAR (p.getAudibleLengthSeconds (1, segmentOfSpan (2940), 0.0), 1470.0 / 44100.0, 1e-12);

    // The decay ends the voice at attack + decay.
    setSlotValue (p, keyDec, 1, 200.0f);
    setSlotValue (p, keyAtk, 1, 10.0f);
    EXPECT_NEAR (p.getAudibleLengthSeconds (1, segmentOfSpan (44100), 0.0), 0.21, 1e-6);
    // Tune is still 12 from above, so 44100 source samples last 0.5 s and run out long before
    // attack plus decay, 1.91 s.
    setSlotValue (p, keyDec, 1, 1900.0f);
    EXPECT_NEAR (p.getAudibleLengthSeconds (1, segmentOfSpan (44100), 0.0), 0.5, 1e-12);

    TrimSegment invalid = segmentOfSpan (44100);
    invalid.valid = false;
    EXPECT_EQ (p.getAudibleLengthSeconds (1, invalid, 0.0), 0.0);
}

TEST (AudibleLength, MatchesWhereTheLiveVoiceStops)
{
    struct Case { const char* name; int length; double fileRate; float tune, drop, dropMs, attack, decay, off; };
    const Case cases[] {
        { "plain", 20000, 44100.0, 0, 0, 60, 0, 2000, 0 },
        { "tuned up, other rate", 20000, 48000.0, 5, 0, 60, 0, 2000, 0 },
        { "ends after the drop", 20000, 44100.0, 0, 12, 100, 0, 2000, 0 },
        { "ends inside the drop", 3000, 44100.0, -3, 9, 300, 0, 2000, 0 },
        { "ended by the decay", 40000, 44100.0, 0, 0, 60, 10, 200, 0 },
        { "skipped into", 20000, 44100.0, 2, 0, 60, 0, 2000, -50 },
    };

    for (const auto& c : cases)
    {
        ThumpwrightProcessor p;
        putSample (p, 1, makeConstant (2, c.length, 0.5f), c.fileRate);
        setSlotValue (p, keyTune, 1, c.tune);
        setSlotValue (p, keyPdrp, 1, c.drop);
        setSlotValue (p, keyPdrt, 1, c.dropMs);
        setSlotValue (p, keyAtk, 1, c.attack);
        setSlotValue (p, keyDec, 1, c.decay);
        setSlotValue (p, keyOff, 1, c.off);

        // The skip is counted in source samples, so tuning up makes it larger: 50 ms at 2
        // semitones is 0.05 * 1.1225 * 44100, about 2475 samples.
        const double skip = std::max (-c.off, 0.0f) * 0.001 * std::pow (2.0, c.tune / 12.0) * c.fileRate;
        const double predicted = p.getAudibleLengthSeconds (1, p.computeTrimSegment (1), skip) * 44100.0;
        EXPECT_NEAR (soundingSamples (p, 100000), predicted, 3.0) << c.name;
    }
}

TEST (AudibleLength, SlotAudibility)
{
    ThumpwrightProcessor p;
    for (int slot = 0; slot < 5; ++slot)
        putSample (p, slot, makeConstant (2, 100, 0.5f), 44100.0);

    EXPECT_TRUE (p.isSlotAudible (0));
    EXPECT_FALSE (p.isSlotAudible (3)) << "above the active count";
    p.setNumActiveSlots (4);
    EXPECT_TRUE (p.isSlotAudible (3));

    setSlotValue (p, keyMix, 1, 0.05f);
    EXPECT_FALSE (p.isSlotAudible (1));
    setSlotValue (p, keyMix, 1, 0.06f);
    EXPECT_TRUE (p.isSlotAudible (1));

    setSlotValue (p, keyMute, 2, 1.0f);
    EXPECT_FALSE (p.isSlotAudible (2));

    p.sampleNames[0] = {};   // a missing file has no name
    EXPECT_FALSE (p.isSlotAudible (0));

    // Slot numbers on either side of the range answer false, so they need no check by the caller.
    EXPECT_FALSE (p.isSlotAudible (-1));
    EXPECT_FALSE (p.isSlotAudible (10));
}
