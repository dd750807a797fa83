/*
 * Checks how a kick voice is started, shaped and mixed: synthetic samples go into a processor's
 * slots, a trigger starts them, and the output or the slot state is compared with values worked
 * out by hand. A test either calls trigger and then render, which goes straight to renderVoices,
 * or sends note-ons through processBlock with playBlocks. Most envelope checks need no sample:
 * they fill in a VoiceConstants and ask advanceEnvelope for one step at a chosen time. Voice state
 * lives in the slots, so consecutive renders on one processor continue the same voices.
 */
#include "TestSupport.h"
#include "VoiceFixtures.h"

#include <random>

using namespace voice_fixtures;

namespace
{
// Passes no MIDI, so a voice sounds here only after an earlier trigger. The buffer is cleared
// because a new AudioBuffer holds undefined samples, which the silence checks would otherwise
// read. Repeated calls carry on: 300 samples and then 200 leave a voice clock of 500.
juce::AudioBuffer<float> render (ThumpwrightProcessor& p, int numSamples, int channels = 2)
{
    juce::AudioBuffer<float> buffer (channels, numSamples);
    buffer.clear();
    p.renderVoices (buffer, 0, numSamples);
    return buffer;
}

/** Runs `numBlocks` blocks through processBlock and returns them joined. */
juce::AudioBuffer<float> playBlocks (ThumpwrightProcessor& p, int numBlocks, int blockSize,
                                     const std::function<juce::MidiBuffer (int)>& midiForBlock, int channels = 2)
{
    // Needs no clearing, since the loop overwrites its full length in each channel. Event times
    // from midiForBlock count from the start of their own block: an event at 282 in block 10 of
    // 512 samples lands at 5402 in the joined buffer.
    juce::AudioBuffer<float> all (channels, numBlocks * blockSize);
    for (int b = 0; b < numBlocks; ++b)
    {
        auto block = testing_support::processOnce (p, blockSize, midiForBlock (b), channels);
        for (int c = 0; c < channels; ++c)
            all.copyFrom (c, b * blockSize, block, c, 0, blockSize);
    }
    return all;
}

// A baseline in which a test turns on just the effect it examines. The default length of a million
// samples lies far beyond the positions used with it, so the segment's end cannot stop the voice.
// The span is one more than the length, as in the trim cases with 44099 and 44100.
VoiceConstants plainConstants (double trimLength = 1.0e6)
{
    VoiceConstants c;
    c.trim.length = trimLength;
    c.trim.span = trimLength + 1;
    c.trim.valid = true;
    return c;
}

// Gathers the return value and the four output arguments of advanceEnvelope, so that a check can
// read one of them in a single expression. Once running is false the voice has ended, and the
// tests look at nothing else in the step.
struct EnvelopeStep
{
    bool running = false;
    double sourceIndex = 0, step = 0;
    float inputGain = 0, envelope = 0;
};

// Moves the caller's cursor on by one step and lets the decay level build up in it, so calls on
// one cursor must follow in time order. The returned sourceIndex belongs to the position before
// the move.
EnvelopeStep envelopeAt (const ThumpwrightProcessor& p, const VoiceConstants& c, VoiceCursor& cursor, double t)
{
    EnvelopeStep s;
    s.running = p.advanceEnvelope (c, cursor, t, s.sourceIndex, s.inputGain, s.envelope, s.step);
    return s;
}

// Works on a fresh cursor that is thrown away, so the result does not depend on earlier calls and
// t may jump freely. Decay over several samples needs the other overload, because its level is
// kept in the cursor.
EnvelopeStep envelopeAt (const ThumpwrightProcessor& p, const VoiceConstants& c, double position, double t)
{
    VoiceCursor cursor;
    cursor.position = position;
    return envelopeAt (p, c, cursor, t);
}
} // namespace

//==============================================================================
TEST (TrimSegment, KeepsTheTrimmedStretchWithEdgeFades)
{
    // Start and end are percentages; the expected segment is in samples. Cutting the first 10 % of
    // 44100 samples starts the read at 4409 and leaves a length of 44099 - 4409 = 39690. Reversed,
    // the read starts at n - 2 = 44098 and runs down to 4409, which gives 39689, while the span
    // stays 39691.
    struct Case
    {
        int n; float strt, end; bool reverse;
        // In a valid segment an edge fades where it was trimmed, and the fades follow the reading
        // direction: a trimmed start fades in forwards but fades out in reverse. The fade lasts
        // 1.5 ms, or 66.15 samples at 44100 Hz. In the four-sample buffer it is 2, yet the
        // two-sample segment of the long sample keeps 66.15, so the limit comes from the buffer
        // and not from the segment.
        int start, direction; double length, span, fadeIn, fadeOut; bool valid;
    };
    // The last three rows sit at the smallest sizes. Three samples are refused and leave the
    // numbers at zero, while four are enough forwards. Reversed with the start at 100 %, the same
    // four run from 2 down to 2, a length of 0, and are refused too.
    const Case cases[] {
        { 44100, 0, 100, false,  0,      1, 44099, 44100, 0, 0, true },
        { 44100, 0, 100, true,   44098, -1, 44098, 44100, 0, 0, true },
        // 10 x 0.01 x 44100 in single precision is just below 4410.
        { 44100, 10, 100, false, 4409,   1, 39690, 39691, 66.15, 0, true },
        { 44100, 10, 100, true,  44098, -1, 39689, 39691, 0, 66.15, true },
        { 44100, 0, 50, false,   0,      1, 22049, 22050, 0, 66.15, true },
        // An end before the start still keeps two samples (60 x 0.01 x 44100 is just below 26460).
        { 44100, 60, 40, false,  26459,  1, 1, 2, 66.15, 66.15, true },
        { 3, 0, 100, false,      0,      1, 0, 0, 0, 0, false },
        { 4, 100, 100, false,    2,      1, 1, 2, 2, 0, true },
        { 4, 100, 100, true,     2,     -1, 0, 2, 0, 0, false },
    };

    for (const auto& c : cases)
    {
        ThumpwrightProcessor p;
        putSample (p, 1, testing_support::makeSine (100.0, c.n / 44100.0), 44100.0);
        // The sine is requested by its duration in seconds, so a rounding slip could change its
        // sample count. The expected starts and lengths hold for exactly n samples, hence the stop
        // here.
        ASSERT_EQ (p.slots[1].sample.getNumSamples(), c.n);
        setSlotValue (p, keyStrt, 1, c.strt);
        setSlotValue (p, keyEnd, 1, c.end);
        setSlotValue (p, keyRev, 1, c.reverse ? 1.0f : 0.0f);

        const auto t = p.computeTrimSegment (1);
        const auto where = testing::Message() << "n " << c.n << " strt " << c.strt << " end " << c.end << " rev " << c.reverse;
        EXPECT_EQ (t.start, c.start) << where;
        EXPECT_EQ (t.direction, c.direction) << where;
        EXPECT_EQ (t.length, c.length) << where;
        EXPECT_EQ (t.span, c.span) << where;
        EXPECT_NEAR (t.fadeInLength, c.fadeIn, 1e-9) << where;
        EXPECT_NEAR (t.fadeOutLength, c.fadeOut, 1e-9) << where;
        // An edge without a fade has an inverse of 0, which avoids dividing by a zero length.
        EXPECT_NEAR (t.fadeInInverse, c.fadeIn > 0 ? 1.0 / c.fadeIn : 0.0, 1e-12) << where;
        EXPECT_NEAR (t.fadeOutInverse, c.fadeOut > 0 ? 1.0 / c.fadeOut : 0.0, 1e-12) << where;
        EXPECT_EQ (t.hasFades, c.fadeIn > 0 || c.fadeOut > 0) << where;
        EXPECT_EQ (t.valid, c.valid) << where;
    }
}

//==============================================================================
TEST (Trigger, SetsTheKickLengthAndItsFade)
{
    // The fade starts at the kick length minus the fade length. With 10 ms that is 1000 - 441 =
    // 559, with 120 ms it is 44100 - 5292 = 38808, and for 300 samples the 441 of the minimum do
    // not fit, so the start stops at 0.
    struct Case { int baseLength; double kick, fadeStart; };
    const Case cases[] {
        { 1000, 1000.0, 559.0 },       // 10 ms minimum fade
        { 44100, 44100.0, 38808.0 },   // 120 ms cap
        { 300, 300.0, 0.0 },           // the fade covers the whole kick
    };

    for (const auto& c : cases)
    {
        ThumpwrightProcessor p;
        putSample (p, 0, makeConstant (2, c.baseLength, 0.5f), 44100.0);
        p.trigger (1.0f);
        EXPECT_NEAR (p.kickLengthSamples, c.kick, 1e-6) << c.baseLength;
        EXPECT_NEAR (p.fadeStartSamples, c.fadeStart, 1e-6) << c.baseLength;
    }

    // Nothing counts for the kick length: the voices play without a kick-end fade.
    ThumpwrightProcessor p;
    putSample (p, 0, makeConstant (2, 2000, 0.5f), 44100.0);
    // A muted slot is left out of the kick length even though it holds a sample. As no other slot
    // is loaded, the length becomes 0, which stands for "no kick-end fade" and not for a kick that
    // ends at once.
    setSlotValue (p, keyMute, 0, 1.0f);
    p.trigger (1.0f);
    EXPECT_EQ (p.kickLengthSamples, 0.0);
    EXPECT_EQ (p.fadeStartSamples, 0.0);
}

TEST (Trigger, FixesDelayAndStartFromTheOffset)
{
    ThumpwrightProcessor p;
    p.setNumActiveSlots (5);
    for (int slot = 0; slot < 5; ++slot)
        putSample (p, slot, makeConstant (1, 22050, 0.5f), slot == 0 ? 44100.0 : 48000.0);

    // A positive offset turns into a delay in output samples: 10 ms at 44100 Hz is 441. A negative
    // one skips into the source at the source's own rate and speed: 10 ms at 48000 Hz is 480
    // samples, and 960 in slot 3, which is tuned an octave up and reads twice as fast.
    setSlotValue (p, keyOff, 1, 10.0f);
    setSlotValue (p, keyOff, 2, -10.0f);
    setSlotValue (p, keyOff, 3, -10.0f);
    setSlotValue (p, keyTune, 3, 12.0f);
    setSlotValue (p, keyOff, 4, -460.0f);   // 22080 source samples: beyond the segment

    p.trigger (0.75f);

    EXPECT_EQ (p.slots[0].delayRemaining, 0);
    EXPECT_EQ (p.slots[1].delayRemaining, 441);
    EXPECT_EQ (p.slots[1].cursor.position, 0.0);
    EXPECT_EQ (p.slots[2].delayRemaining, 0);
    EXPECT_NEAR (p.slots[2].cursor.position, 480.0, 1e-9);
    EXPECT_NEAR (p.slots[3].cursor.position, 960.0, 1e-9);
    EXPECT_EQ (p.slots[3].playPosition, p.slots[3].cursor.position);
    EXPECT_EQ (p.slots[4].playPosition, -1.0) << "an offset past the segment leaves the slot silent";

    // The slot left silent by its offset is included: its velocity, clock and decay level are set
    // by the trigger as well, and just the play position of -1 tells it apart.
    for (int slot = 0; slot < 5; ++slot)
    {
        EXPECT_EQ (p.slots[(size_t) slot].velocity, 0.75f);
        EXPECT_EQ (p.slots[(size_t) slot].clock, 0.0);
        EXPECT_EQ (p.slots[(size_t) slot].cursor.decayLevel, 1.0);
    }

    // Moving the offset later changes neither the delay nor the start already fixed.
    setSlotValue (p, keyOff, 1, 500.0f);
    render (p, 100);
    // The 441 samples fixed at the trigger minus the 100 rendered. Had the new offset been used,
    // the delay would be in the region of 500 ms, or 22050 samples.
    EXPECT_EQ (p.slots[1].delayRemaining, 341);
}

TEST (Trigger, ReleasesOnlyVoicesThatHaveSounded)
{
    ThumpwrightProcessor p;
    for (int slot = 0; slot < 3; ++slot)
        putSample (p, slot, makeKick (0.5, 44100.0), 44100.0);
    setSlotValue (p, keyOff, 1, 10.0f);

    p.trigger (1.0f);
    const double firstKick = p.kickLengthSamples;
    p.trigger (1.0f);   // at the same sample: the voices have a clock of 0
    EXPECT_EQ (p.triggerCount.load(), 2);
    for (int slot = 0; slot < 3; ++slot)
        EXPECT_FALSE (p.slots[(size_t) slot].fadingActive) << slot;

    render (p, 100);
    setSlotValue (p, keyEnd, 0, 50.0f);   // the next kick is shorter
    p.trigger (0.5f);

    const auto& base = p.slots[0];
    EXPECT_TRUE (base.fadingActive);
    EXPECT_EQ (base.fadingClock, 100.0);
    EXPECT_EQ (base.fadingVelocity, 1.0f);
    EXPECT_EQ (base.velocity, 0.5f);
    EXPECT_EQ (base.fadeGain, 1.0f);
    // The release lasts 4 ms, which is 176.4 samples at 44100 Hz, and the gain falls by the same
    // amount per sample.
    EXPECT_FLOAT_EQ (base.fadeStep, 1.0f / 176.4f);
    // The released voice keeps the kick length it was started with. Otherwise the shorter kick set
    // by the new trigger would pull its kick-end fade forward in the middle of the release.
    EXPECT_EQ (base.fadingKickLength, firstKick);
    EXPECT_LT (p.kickLengthSamples, firstKick);
    EXPECT_EQ (base.clock, 0.0);
    EXPECT_EQ (base.cursor.position, 0.0);

    // Slot 1 has used up 100 of its 441 delay samples and made no sound yet, so there is nothing
    // to fade out and the delay begins again in full.
    EXPECT_FALSE (p.slots[1].fadingActive) << "a voice still in its delay is simply restarted";
    EXPECT_EQ (p.slots[1].delayRemaining, 441);

    // A third trigger drops the older fading voice at once.
    render (p, 10);
    p.trigger (1.0f);
    // A slot holds one fading voice. The voice released by the second trigger was just 10 samples
    // into its 176.4-sample release, and the clock of 10 shows that the voice started by that
    // trigger has now taken its place.
    EXPECT_EQ (p.slots[0].fadingClock, 10.0);
}

TEST (Trigger, LeavesSlotsAboveTheActiveCountAlone)
{
    ThumpwrightProcessor p;
    putSample (p, 0, makeKick (0.2, 44100.0), 44100.0);
    putSample (p, 5, makeConstant (2, 10000, 0.5f), 44100.0);
    // Marker values that a trigger or a render would change if it touched this slot: a started
    // voice has its clock set to 0, and rendering moves the clock on.
    p.slots[5].playPosition = 7.0;
    p.slots[5].clock = 3.0;

    p.trigger (1.0f);
    const auto out = render (p, 256);
    EXPECT_EQ (p.slots[5].playPosition, 7.0);
    EXPECT_EQ (p.slots[5].clock, 3.0);
    EXPECT_GT (p.slots[0].clock, 0.0);

    // The active slot alone is heard.
    ThumpwrightProcessor alone;
    putSample (alone, 0, makeKick (0.2, 44100.0), 44100.0);
    alone.trigger (1.0f);
    const auto reference = render (alone, 256);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (out.getSample (0, i), reference.getSample (0, i)) << i;
}

//==============================================================================
TEST (Render, NoteOnStartsSoundAtItsPosition)
{
    ThumpwrightProcessor p;
    setUnityLevels (p);
    // These levels and their sums are exact in binary floating point, so the checks below can ask
    // for equality instead of a tolerance.
    putSample (p, 0, makeConstant (2, 44100, 0.5f, 0.25f), 44100.0);
    putSample (p, 1, makeConstant (1, 44100, 0.125f), 44100.0);
    setSlotValue (p, keyOff, 1, 5.0f);   // 220 output samples later

    // The second slot joins at 320: 5 ms are 220.5 samples, cut to 220, counted from the note at
    // 100. It is mono and adds 0.125 to the 0.5 already sounding.
    const auto out = playBlocks (p, 2, 512, [] (int b) { return b == 0 ? noteOnAt (100) : juce::MidiBuffer(); });
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (out.getSample (0, i), 0.0f) << i;
    for (int i = 100; i < 320; ++i)
    {
        ASSERT_EQ (out.getSample (0, i), 0.5f) << i;
        ASSERT_EQ (out.getSample (1, i), 0.25f) << i;
    }
    for (int i = 320; i < 1024; ++i)
        ASSERT_EQ (out.getSample (0, i), 0.625f) << i;

    // A note-on beyond the block's end sounds from the start of the next block.
    ThumpwrightProcessor late;
    setUnityLevels (late);
    putSample (late, 0, makeConstant (2, 44100, 0.5f, 0.25f), 44100.0);
    // The excess is not carried over: sample 400 would be 144 samples into the second block, but
    // the sound starts at that block's first sample, 256.
    const auto next = playBlocks (late, 2, 256, [] (int b) { return b == 0 ? noteOnAt (400) : juce::MidiBuffer(); });
    EXPECT_EQ (next.getMagnitude (0, 0, 256), 0.0f);
    EXPECT_EQ (next.getSample (0, 256), 0.5f);
}

TEST (Render, MonoAndStereoOutputs)
{
    ThumpwrightProcessor stereoSample;
    setUnityLevels (stereoSample);
    putSample (stereoSample, 0, makeConstant (2, 4000, 0.5f, -0.1f), 44100.0);
    stereoSample.trigger (1.0f);
    const auto mono = render (stereoSample, 64, 1);
    EXPECT_FLOAT_EQ (mono.getSample (0, 10), 0.2f) << "a stereo sample is summed to (L + R) / 2";

    ThumpwrightProcessor p;
    setUnityLevels (p);
    putSample (p, 1, makeConstant (1, 4000, 0.3f), 44100.0);
    p.trigger (1.0f);

    juce::AudioBuffer<float> wide (4, 64);
    wide.clear();
    // The two extra channels get a marker level, which must survive because voices are written to
    // the first two channels alone.
    for (int c = 2; c < 4; ++c)
        juce::FloatVectorOperations::fill (wide.getWritePointer (c), 0.25f, 64);
    p.renderVoices (wide, 0, 64);
    for (int i = 0; i < 64; ++i)
    {
        ASSERT_FLOAT_EQ (wide.getSample (0, i), 0.3f);
        ASSERT_EQ (wide.getSample (1, i), wide.getSample (0, i)) << "a mono sample sounds the same on both sides";
        ASSERT_EQ (wide.getSample (2, i), 0.25f);
        ASSERT_EQ (wide.getSample (3, i), 0.25f);
    }
}

TEST (Render, ReadsForwardReversedTunedAndOffset)
{
    const int n = 44100;
    struct Case { const char* name; float tune, off; bool reverse; std::function<double (int)> expected; };
    // The ramp holds i / n at sample i, so an output value reveals the source position it was read
    // from. Reversed, the read starts at n - 2; an offset of -10 ms moves the start by 441 samples
    // in the reading direction; an octave down advances half a sample at a time. Interpolating on
    // a straight line adds no error of its own, hence the tight tolerance.
    const Case cases[] {
        { "forward", 0, 0, false, [=] (int j) { return (double) j / n; } },
        { "reverse", 0, 0, true, [=] (int j) { return (double) (n - 2 - j) / n; } },
        { "octave down", -12, 0, false, [=] (int j) { return 0.5 * j / n; } },
        { "10 ms in", 0, -10, false, [=] (int j) { return (441.0 + j) / n; } },
        { "10 ms in, reversed", 0, -10, true, [=] (int j) { return (n - 2 - 441.0 - j) / n; } },
    };

    for (const auto& c : cases)
    {
        ThumpwrightProcessor p;
        setUnityLevels (p);
        putSample (p, 1, makeRamp (n), 44100.0);
        setSlotValue (p, keyTune, 1, c.tune);
        setSlotValue (p, keyOff, 1, c.off);
        setSlotValue (p, keyRev, 1, c.reverse ? 1.0f : 0.0f);

        p.trigger (1.0f);
        const auto out = render (p, 2000);
        for (int j = 0; j < 2000; ++j)
            ASSERT_NEAR (out.getSample (0, j), c.expected (j), 1e-6) << c.name << " at " << j;
    }
}

TEST (Render, PitchDropGlidesDownToTheTunedSpeed)
{
    ThumpwrightProcessor p;
    setUnityLevels (p);
    putSample (p, 1, makeRamp (44100), 44100.0);
    setSlotValue (p, keyTune, 1, -12.0f);   // half speed keeps the read linear
    // Twelve semitones double the speed at the start, so the read begins at 0.5 x 2 = 1 source
    // sample per output sample. The extra speed falls with the square of the time left, which
    // averages one third over the drop: 22050 x 0.1 x 4/3 gives a position of 2940 after 4410
    // samples.
    setSlotValue (p, keyPdrp, 1, 12.0f);
    setSlotValue (p, keyPdrt, 1, 100.0f);

    p.trigger (1.0f);
    auto out = render (p, 4410);
    EXPECT_NEAR (out.getSample (0, 1) - out.getSample (0, 0), 1.0 / 44100.0, 1e-7) << "an octave up at first";

    // Over the drop the read consumes (1 + 1/3) of the drop time at the tuned speed.
    EXPECT_NEAR (p.slots[1].playPosition, 22050.0 * (0.1 + 0.1 / 3.0), 1.0);

    out = render (p, 100);
    EXPECT_NEAR (out.getSample (0, 51) - out.getSample (0, 50), 0.5 / 44100.0, 1e-7) << "then at the tuned speed";
}

TEST (Render, MutePausesTheVoiceWhileItsClockRuns)
{
    ThumpwrightProcessor p;
    setUnityLevels (p);
    putSample (p, 0, makeRamp (44100), 44100.0);

    p.trigger (1.0f);
    render (p, 300);
    const double position = p.slots[0].cursor.position;

    setSlotValue (p, keyMute, 0, 1.0f);
    EXPECT_EQ (render (p, 200).getMagnitude (0, 200), 0.0f);
    // The position stays at 300 while the clock goes on to 500. Unmuting therefore resumes the
    // sample where it stopped, whereas effects timed by the clock have moved on.
    EXPECT_EQ (p.slots[0].cursor.position, position);
    EXPECT_EQ (p.slots[0].clock, 500.0);

    setSlotValue (p, keyMute, 0, 0.0f);
    const auto out = render (p, 10);
    EXPECT_NEAR (out.getSample (0, 0), position / 44100.0, 1e-7);
}

TEST (Render, RetriggerReleasesTheOldVoiceWithoutAClick)
{
    // A steady tone, re-triggered where it is near its peak: a hard cut would jump by ~0.8.
    const double rate = 44100.0, hz = 100.0;
    const float level = 0.8f;
    ThumpwrightProcessor p;
    setUnityLevels (p);
    putSample (p, 0, testing_support::makeSine (hz, 2.0, rate, level), rate);

    // The period is 441 samples and the retrigger falls at 5402, which is 12 periods and 110
    // samples, within a sample of the quarter period where the sine peaks.
    const int blockSize = 512, retriggerBlock = 10, retriggerAt = 282;
    const auto out = playBlocks (p, 14, blockSize, [&] (int b)
    {
        if (b == 0) return noteOnAt (0);
        if (b == retriggerBlock) return noteOnAt (retriggerAt);
        return juce::MidiBuffer();
    });

    const int retrigger = retriggerBlock * blockSize + retriggerAt;
    ASSERT_GT (std::abs (out.getSample (0, retrigger - 1)), 0.7f);

    // Returns the largest jump between neighbouring samples, the measure of a click. It reads one
    // sample past the last index, so the upper bound must stay below the buffer's end.
    const auto largestStep = [&] (int from, int to)
    {
        float largest = 0.0f;
        for (int i = from; i < to; ++i)
            largest = std::max (largest, std::abs (out.getSample (0, i + 1) - out.getSample (0, i)));
        return largest;
    };

    // The old voice loses at most level / 176.4 per sample while the new one starts from 0.
    const float toneStep = level * (float) (2.0 * juce::MathConstants<double>::pi * hz / rate);
    // Both voices may move by one tone step in the same sample, about 0.0114 each, and the release
    // adds 0.8 / 176.4, or about 0.0045. The limit is thus near 0.027, far below the jump of a
    // hard cut.
    const float allowed = 2.0f * toneStep + level / 176.4f;
    EXPECT_LT (largestStep (blockSize, retrigger - 2), toneStep * 1.01f);
    EXPECT_LT (largestStep (retrigger - 2, retrigger + 400), allowed * 1.01f);

    // After the 4 ms release only the new voice is left.
    EXPECT_FALSE (p.slots[0].fadingActive);
    // Starting 200 samples after the retrigger leaves the 176.4-sample release behind, so the
    // output must match a single sine whose phase begins at the retrigger.
    for (int i = retrigger + 200; i < retrigger + 1000; ++i)
        ASSERT_NEAR (out.getSample (0, i), level * std::sin (2.0 * juce::MathConstants<double>::pi * hz * (i - retrigger) / rate), 1e-5) << i;
}

TEST (Render, MutedReleaseOnlyCountsDown)
{
    ThumpwrightProcessor p;
    setUnityLevels (p);
    putSample (p, 2, makeConstant (2, 44100, 0.5f), 44100.0);

    p.trigger (1.0f);
    render (p, 100);
    setSlotValue (p, keyMute, 2, 1.0f);
    render (p, 50);
    p.trigger (1.0f);
    EXPECT_TRUE (p.slots[2].fadingActive) << "a muted voice that has sounded is released";

    EXPECT_EQ (render (p, 100).getMagnitude (0, 100), 0.0f);
    // The release goes on while muted: after 100 samples the gain is 1 - 100 / 176.4, about 0.43.
    // The next 100 samples pass the end of the release and free the fading voice.
    EXPECT_NEAR (p.slots[2].fadeGain, 1.0f - 100.0f / 176.4f, 1e-6f);
    EXPECT_TRUE (p.slots[2].fadingActive);
    render (p, 100);
    EXPECT_FALSE (p.slots[2].fadingActive);
}

TEST (Render, LayersSlotsWithTheirOwnOffsetsAndDirections)
{
    // Three real kicks: the layered output is the sum of the slots played alone.
    const double rate = 44100.0;
    const auto setUp = [&] (ThumpwrightProcessor& p, int soloSlot)
    {
        setUnityLevels (p);
        p.setNumActiveSlots (4);
        ASSERT_TRUE (installBuffer (p, 0, makeKick (1.0, rate, 2), rate));
        ASSERT_TRUE (installBuffer (p, 1, makeKick (0.6, 48000.0), 48000.0));
        ASSERT_TRUE (installBuffer (p, 2, makeKick (0.4, 22050.0, 2), 22050.0));
        ASSERT_TRUE (installBuffer (p, 3, makeKick (0.3, 96000.0), 96000.0));
        setSlotValue (p, keyOff, 1, 12.0f);
        setSlotValue (p, keyRev, 2, 1.0f);
        setSlotValue (p, keyTune, 2, 3.0f);
        setSlotValue (p, keyOff, 3, -20.0f);
        setSlotValue (p, keyPdrp, 3, 7.0f);
        setSlotValue (p, keyPdrt, 3, 40.0f);
        setGlobalValue (p, punchIndex, 0.6f);
        // Muting the other slots would take them out of the kick length and move the kick-end
        // fade, so the solo parts would no longer add up to the layered output. A mix of 0 keeps
        // the timing and removes just the sound.
        if (soloSlot >= 0)
            for (int slot = 0; slot < 4; ++slot)
                if (slot != soloSlot)
                    setSlotValue (p, keyMix, slot, 0.0f);   // silent, but the kick length stays the same
    };

    ThumpwrightProcessor layered;
    setUp (layered, -1);
    const auto midi = [] (int b) { return b == 0 ? noteOnAt (0) : juce::MidiBuffer(); };
    const auto all = playBlocks (layered, 8, 512, midi);
    EXPECT_GT (all.getMagnitude (0, 4096), 0.5f);

    juce::AudioBuffer<float> sum (2, 4096);
    sum.clear();
    for (int slot = 0; slot < 4; ++slot)
    {
        ThumpwrightProcessor solo;
        setUp (solo, slot);
        const auto part = playBlocks (solo, 8, 512, midi);
        // Makes sure that the slot contributes audibly, since a silent part would let the sum
        // match without testing that slot's settings.
        EXPECT_GT (part.getMagnitude (0, 4096), 0.05f) << slot;
        for (int c = 0; c < 2; ++c)
            sum.addFrom (c, 0, part, c, 0, 4096);

        // 12 ms at 44100 Hz are 529.2 samples, cut to 529: silence before that index and sound
        // within the next 50 samples.
        if (slot == 1)   // 12 ms late
        {
            EXPECT_EQ (part.getMagnitude (0, 529), 0.0f);
            EXPECT_GT (part.getMagnitude (0, 529, 50), 0.0f);
        }
    }

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4096; ++i)
            ASSERT_NEAR (all.getSample (c, i), sum.getSample (c, i), 1e-5f) << c << " " << i;
}

TEST (Render, StaysFiniteAtEveryParameterExtreme)
{
    std::mt19937 random (11);
    const double rates[] { 8000.0, 44100.0, 192000.0 };

    for (int round = 0; round < 12; ++round)
    {
        ThumpwrightProcessor p;
        p.prepareToPlay (rates[round % 3], 512);
        p.setNumActiveSlots (10);

        const double sampleRates[] { 8000.0, 22050.0, 44100.0, 96000.0, 384000.0 };
        for (int slot = 0; slot < numSlots; ++slot)
        {
            // The lengths straddle the shortest playable sample, which is four in the trim cases.
            // Adding slot and round shifts the pairing of lengths and source rates with the slots
            // from round to round.
            const int lengths[] { 1, 3, 4, 5, 200, 30000 };
            const int length = lengths[(slot + round) % 6];
            // The tiny extra duration keeps the division and the later multiplication from landing
            // just under a whole number and losing a sample.
            putSample (p, slot, makeKick (length / 44100.0 + 1e-9, 44100.0, 1 + slot % 2), sampleRates[(slot + round) % 5]);
        }

        // Every parameter at its minimum, its maximum or a random value, per round.
        for (int index = 0; index < numParameters; ++index)
        {
            // Slot parameters are stored key by key, with one entry per slot: with ten slots,
            // index 23 is the key at position 2 for slot 3. Master and punch have no slot and are
            // picked out first.
            const juce::String id = index == masterIndex ? "master"
                                  : index == punchIndex ? "punch"
                                  : slotParameterId (slotParameterKeys[(size_t) (index / numSlots)], index % numSlots);
            auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p.apvts.getParameter (id));
            ASSERT_NE (parameter, nullptr) << id;
            const float proportion = round == 0 ? 0.0f : round == 1 ? 1.0f
                                   : round % 2 == 0 ? (float) (random() % 2) : std::uniform_real_distribution<float> (0.0f, 1.0f) (random);
            // Writes the value in the parameter's real range straight into the storage the
            // processor reads, so it takes effect without notifying a host.
            p.params[(size_t) index]->store (parameter->convertFrom0to1 (proportion));
        }
        // Round 1 sets the parameters to their maximum, which includes mute, and a fully muted
        // processor would pass the test without rendering anything.
        if (round < 2)
            for (int slot = 0; slot < numSlots; ++slot)
                setSlotValue (p, keyMute, slot, 0.0f);

        for (int channels : { 1, 2 })
        {
            const auto out = playBlocks (p, 40, 512, [&] (int b)
            {
                juce::MidiBuffer midi;
                // Note times reach at most 300, inside the 512-sample block. In block 25 both
                // conditions hold, so two notes fall into one block, at samples 0 and 200.
                if (b % 5 == 0) midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) (1 + b * 3)), b % 7 * 50);
                if (b % 11 == 3) midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 127), 0);
                return midi;
            }, channels);
            ASSERT_TRUE (allFinite (out)) << "round " << round << ", " << channels << " channels";
            EXPECT_LT (out.getMagnitude (0, out.getNumSamples()), 100.0f) << "round " << round;
        }
    }
}

//==============================================================================
TEST (Envelope, PunchLiftsTheBaseSlotWithinItsTime)
{
    ThumpwrightProcessor p;
    setGlobalValue (p, punchIndex, 1.0f);
    // The constants say whether punch applies to the slot, but its amount is read from the
    // processor's parameter at the time of the call. That is why the checks below change p and
    // reuse c.
    auto c = plainConstants();
    c.punchOn = true;

    EXPECT_FLOAT_EQ (envelopeAt (p, c, 0.0, 0.0).envelope, 0.15f);
    // Full punch lowers the start to 0.15 and gives the missing 0.85 back over 120 ms. Halfway, at
    // 60 ms, half of it has returned: 0.15 + 0.425 = 0.575.
    EXPECT_FLOAT_EQ (envelopeAt (p, c, 0.0, 0.06 * 44100.0).envelope, 0.575f);
    EXPECT_LT (envelopeAt (p, c, 0.0, 0.12 * 44100.0 - 20.0).envelope, 1.0f);
    EXPECT_EQ (envelopeAt (p, c, 0.0, 0.12 * 44100.0).envelope, 1.0f);

    setGlobalValue (p, punchIndex, 0.009f);
    // An amount of 0.009 counts as no punch at all, so the envelope is exactly 1 even at time 0.
    EXPECT_EQ (envelopeAt (p, c, 0.0, 0.0).envelope, 1.0f);

    setGlobalValue (p, punchIndex, 1.0f);
    c.punchOn = false;
    EXPECT_EQ (envelopeAt (p, c, 0.0, 0.0).envelope, 1.0f) << "only the BASE slot has punch";

    // Through the live voice: the BASE slot's first sample, the others untouched.
    setUnityLevels (p);
    putSample (p, 0, makeConstant (2, 44100, 0.5f), 44100.0);
    p.trigger (1.0f);
    EXPECT_FLOAT_EQ (render (p, 4).getSample (0, 0), 0.075f);
}

TEST (Envelope, KickEndFadeEndsTheVoiceAtTheKickLength)
{
    ThumpwrightProcessor p;
    auto c = plainConstants();
    c.kickFadeOn = true;
    c.kickLength = 1000.0;
    c.fadeStart = 559.0;

    EXPECT_EQ (envelopeAt (p, c, 0.0, 559.0).envelope, 1.0f);
    EXPECT_NEAR (envelopeAt (p, c, 0.0, 779.5).envelope, 0.5f, 1e-6f);
    // One sample before the end a straight fade would still be at 1/441, about 0.0023. The bound
    // therefore asks for a curve that flattens out towards zero, while the midpoint stays at 0.5.
    EXPECT_LT (envelopeAt (p, c, 0.0, 999.0).envelope, 1e-4f);
    EXPECT_TRUE (envelopeAt (p, c, 0.0, 999.0).running);
    EXPECT_FALSE (envelopeAt (p, c, 0.0, 1000.0).running);

    c.kickFadeOn = false;
    EXPECT_TRUE (envelopeAt (p, c, 0.0, 5000.0).running);
}

TEST (Envelope, TrimFadesAttackDecayAndDrop)
{
    ThumpwrightProcessor p;
    auto c = plainConstants (10000.0);
    c.slotGain = 2.0f;
    c.trim.hasFades = true;
    c.trim.fadeInLength = 66.15;
    c.trim.fadeInInverse = 1.0 / 66.15;
    c.trim.fadeOutLength = 20.0;
    c.trim.fadeOutInverse = 1.0 / 20.0;
    c.trim.start = 500;
    c.trim.direction = -1;

    // Half of the 66.15-sample fade-in has passed, so the slot gain of 2 is halved to 1. The
    // source index runs down from 500 because the direction is -1.
    auto s = envelopeAt (p, c, 33.075, 0.0);
    EXPECT_FLOAT_EQ (s.inputGain, 1.0f);
    EXPECT_DOUBLE_EQ (s.sourceIndex, 500.0 - 33.075);
    EXPECT_FLOAT_EQ (envelopeAt (p, c, 5000.0, 0.0).inputGain, 2.0f);
    EXPECT_FLOAT_EQ (envelopeAt (p, c, 9990.0, 0.0).inputGain, 1.0f);
    EXPECT_FALSE (envelopeAt (p, c, 10000.0, 0.0).running) << "the segment's end";

    // Attack on the envelope time: a positive offset of 441 samples delays it.
    auto a = plainConstants();
    a.attackOn = true;
    a.attackLength = 441.0;
    a.attackInverse = 1.0 / 441.0;
    // The offset is added to the time, so the attack begins at t = 441 and reaches half at 441 +
    // 220.5.
    a.envelopeOffset = -441.0;
    EXPECT_EQ (envelopeAt (p, a, 0.0, 441.0).envelope, 0.0f);
    EXPECT_FLOAT_EQ (envelopeAt (p, a, 0.0, 441.0 + 220.5).envelope, 0.5f);
    EXPECT_EQ (envelopeAt (p, a, 0.0, 2000.0).envelope, 1.0f);

    // Decay after the attack, ending the voice at -60 dB.
    auto d = plainConstants();
    d.decayOn = true;
    d.decayFactor = 0.5;
    d.attackLength = 2.0;
    // Shared by the calls below, because each decaying step multiplies the level kept in the
    // cursor. Decay waits until t reaches the attack length of 2, even with the attack itself off,
    // so the first two calls leave the level at 1.
    VoiceCursor cursor;
    EXPECT_EQ (envelopeAt (p, d, cursor, 0.0).envelope, 1.0f);
    EXPECT_EQ (envelopeAt (p, d, cursor, 1.0).envelope, 1.0f);
    int steps = 0;
    while (envelopeAt (p, d, cursor, 2.0 + steps).running)
        ++steps;
    // The calls at t = 2 to 10 still run, the last one at 0.5^9, about 0.00195. The tenth, at t =
    // 11, reaches about 0.00098 and ends the voice.
    EXPECT_EQ (steps, 9) << "0.5^10 is the first level at or below 0.001";

    // Pitch drop from an octave up to the tuned speed over the drop time.
    auto g = plainConstants();
    g.rateRatio = 1.5;
    g.dropOn = true;
    g.dropRatio = 2.0;
    g.dropInverse = 1.0 / 100.0;
    EXPECT_DOUBLE_EQ (envelopeAt (p, g, 0.0, 0.0).step, 3.0);
    // Halfway through the drop the extra octave has shrunk to 0.5 squared, a quarter, so the
    // factor is 1 + 0.25.
    EXPECT_DOUBLE_EQ (envelopeAt (p, g, 0.0, 50.0).step, 1.5 * 1.25);
    EXPECT_DOUBLE_EQ (envelopeAt (p, g, 0.0, 100.0).step, 1.5);
    EXPECT_DOUBLE_EQ (envelopeAt (p, g, 0.0, 400.0).step, 1.5);

    VoiceCursor moving;
    moving.position = 10.0;
    envelopeAt (p, g, moving, 0.0);
    EXPECT_DOUBLE_EQ (moving.position, 13.0);
}

TEST (Render, ANewOrClearedSampleSilencesTheSlotAtOnce)
{
    ThumpwrightProcessor p;
    setUnityLevels (p);
    ASSERT_TRUE (installBuffer (p, 0, makeConstant (2, 44100, 0.5f), 44100.0));

    p.trigger (1.0f);
    EXPECT_GT (render (p, 100).getMagnitude (0, 100), 0.4f);
    p.trigger (1.0f);   // leaves a releasing voice
    ASSERT_TRUE (p.slots[0].fadingActive);

    // The new buffer is much shorter than the old one, so a voice that kept its old position could
    // point beyond the new data. Both the current and the releasing voice are dropped for that
    // reason.
    ASSERT_TRUE (installBuffer (p, 0, makeConstant (2, 3000, 0.25f), 44100.0));
    EXPECT_EQ (render (p, 100).getMagnitude (0, 100), 0.0f) << "neither voice goes on with the new sample";

    p.trigger (1.0f);
    EXPECT_FLOAT_EQ (render (p, 10).getSample (0, 5), 0.25f);

    p.clearSlot (0);
    EXPECT_EQ (render (p, 100).getMagnitude (0, 100), 0.0f);
    p.trigger (1.0f);
    EXPECT_EQ (render (p, 100).getMagnitude (0, 100), 0.0f);
    // Triggers are counted even when no slot can sound: the last of the four fell on a cleared
    // slot.
    EXPECT_EQ (p.triggerCount.load(), 4);
}
