/*
 * Plays the live kick. A trigger starts a voice in each active slot that holds a sample, and
 * renderVoices adds those voices to the output stretch by stretch. When a slot is hit again while
 * sounding, its voice moves to the slot's fading fields and renderFadingVoice runs it out under a
 * short ramp. Both kinds pass through playVoice, which differs between them only in the gain and
 * the early stop. None of these methods takes audioLock, so the caller must hold it while slot
 * state changes.
 */
#include "Voice.h"
#include "SettingThresholds.h"
#include "ThumpwrightProcessor.h"
#include "VoiceLoop.h"
#include "Cook.h"

#include <cmath>

namespace
{
/** Runs `count` samples of a stretch through the chain and adds them into the output. */
void mixStretch (const VoiceChain& chain, VoiceChainState& state, VoiceStretch& stretch, int count,
                 float* out0, float* out1)
{
    // The gain is applied after the chain, so an envelope or release fade scales the chain's
    // output without changing the level the chain receives from it.
    if (out1 != nullptr)
    {
        processVoiceChainStereo (chain, state, stretch.left, stretch.right, count);
        for (int j = 0; j < count; ++j)
        {
            out0[j] += stretch.left[j] * stretch.gain[j];
            out1[j] += stretch.right[j] * stretch.gain[j];
        }
    }
    else
    {
        // Mono output reads the left buffer alone and uses channel 0 of the chain state.
        for (int j = 0; j < count; ++j)
            out0[j] += processVoiceChain (chain, state, 0, stretch.left[j]) * stretch.gain[j];
    }
}

/** Plays one live voice, current or fading, from output sample `begin` to `numSamples` and adds
    it into the output. `outputGain (envelope, outputScale)` gives each sample's output factor and
    `carryOn` may stop the voice early. Returns true when the voice ended. */
template <typename CarryOn, typename OutputGain>
bool playVoice (const ThumpwrightProcessor& processor, int slotIndex, const VoiceRequest& request,
                VoiceCursor& cursor, VoiceChainState& chainState, double clock, int begin, int numSamples,
                float* out0, float* out1, CarryOn&& carryOn, OutputGain&& outputGain)
{
    // These are built anew on each call. Whatever has to last from one block to the next lives in
    // cursor and chainState, which belong to the caller.
    VoiceConstants constants;
    VoiceChain chain;
    VoiceSource source;
    setUpVoice (processor, slotIndex, request, constants, chain, source);

    SincShape sincShape;
    VoiceStretch stretch;
    const bool foldToMono = out1 == nullptr;

    // The first callback stores one sample of the stretch, the second flushes count samples to the
    // output from index first. outputGain runs once per stored sample, which the release fade
    // relies on because its gain steps down at each call.
    return runVoiceLoop (constants, cursor, source, sincShape, *processor.params[punchIndex], clock, begin, numSamples, carryOn,
        [&] (int n, float l, float r, float inputGain, float envelope)
        {
            stretch.put (n, l, r, inputGain, outputGain (envelope, constants.outputScale), foldToMono);
        },
        [&] (int first, int count)
        {
            mixStretch (chain, chainState, stretch, count, out0 + first, out1 != nullptr ? out1 + first : nullptr);
        });
}
} // namespace

void ThumpwrightProcessor::trigger (float velocity)
{
    triggerCount.fetch_add (1);

    const double rate = sampleRate;
    // Saved before the new values overwrite them: a released voice keeps the kick length and fade
    // start it was triggered with.
    const double previousKickLength = kickLengthSamples;
    const double previousFadeStart = fadeStartSamples;

    // The live kick ends with the same fade as a cooked one.
    const double kickLength = computeKickLengthSamples (rate);
    kickLengthSamples = kickLength;
    fadeStartSamples = std::max (kickLength - rate * juce::jlimit (minCookFadeSeconds, maxCookFadeSeconds, cookFadeShare * kickLength / rate), 0.0);

    const int active = juce::jlimit (0, numSlots, numActiveSlots.load());

    for (int i = 0; i < active; ++i)
    {
        auto& slot = slots[(size_t) i];
        if (slot.sample.getNumSamples() <= 0)
            continue;

        // A slot has room for one fading voice, so whatever is left of an older release is dropped
        // here.
        slot.fadingActive = false;

        // Only a voice that has begun to sound needs a release. One that has ended, still waits
        // out its delay, or was triggered at this same sample is simply replaced.
        if (slot.playPosition >= 0.0 && slot.delayRemaining == 0 && slot.clock > 0.0)
        {
            // A sounding voice is released rather than cut, so a re-trigger does not click.
            slot.fadingActive = true;
            slot.fadingTrim = slot.trim;
            slot.fadingCursor = slot.cursor;
            slot.fadingClock = slot.clock;
            slot.fadingVelocity = slot.velocity;
            slot.fadingKickLength = previousKickLength;
            slot.fadingFadeStart = previousFadeStart;
            slot.fadingChainState = slot.chainState;
            slot.fadeGain = 1.0f;
            // At 48000 Hz the release is 192 samples, so the step is 1/192. The floor of one
            // sample keeps the divisor from reaching zero.
            slot.fadeStep = (float) (1.0 / std::max (releaseFadeSeconds * rate, 1.0));
        }

        // The trim is fixed at the trigger, so later changes to the trim settings wait for the
        // next hit. It must follow the copy to fadingTrim above.
        slot.trim = computeTrimSegment (i);

        const float off = slotParam (keyOff, i);
        // A positive offset is in milliseconds and delays the voice: 5 ms at 48000 Hz is 240
        // samples. Zero or less gives no delay.
        slot.delayRemaining = off > 0.0f ? (int32_t) (off * 0.001 * rate) : 0;

        slot.cursor.decayLevel = 1.0;
        slot.cursor.position = voiceStartPosition (*this, i, off);

        // A start at or past the end of the trim, or an invalid trim, marks the voice as ended
        // with -1, and renderVoices passes over it until the next trigger.
        const bool playable = slot.trim.valid && slot.cursor.position < slot.trim.length;
        slot.playPosition = playable ? slot.cursor.position : -1.0;

        slot.velocity = velocity;
        slot.clock = 0.0;
        slot.chainState = VoiceChainState();
    }
}

void ThumpwrightProcessor::renderVoices (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    const double rate = sampleRate;
    // Written as a negated comparison so that a NaN rate is turned away too.
    if (numSamples <= 0 || buffer.getNumChannels() < 1 || ! (rate > 0.0))
        return;

    const float master = paramValue (masterIndex);
    float* const out0 = buffer.getWritePointer (0, startSample);
    float* const out1 = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1, startSample) : nullptr;

    const int active = juce::jlimit (0, numSlots, numActiveSlots.load());

    for (int i = 0; i < active; ++i)
    {
        auto& slot = slots[(size_t) i];
        if (slot.sample.getNumSamples() <= 0)
            continue;

        // Comes before the check of playPosition, so a release still plays out when the new voice
        // cannot sound.
        if (slot.fadingActive)
            renderFadingVoice (slot, i, out0, out1, numSamples, master);

        if (slot.playPosition < 0.0)
            continue;

        // The clock counts output samples since the trigger, delay included. The voice gets the
        // value from before this stretch, along with the index j0 at which it begins.
        const double t0 = slot.clock;
        slot.clock += numSamples;

        // A muted voice holds its place while its clock runs on.
        if (slotParam (keyMute, i) > toggleThreshold)
            continue;

        int j0 = 0;
        if (slot.delayRemaining > 0)
        {
            // A delay may span several calls: 240 samples over stretches of 100 uses up 100, 100
            // and 40, and the voice then starts at index 40 of the third.
            j0 = std::min (numSamples, (int) slot.delayRemaining);
            slot.delayRemaining -= j0;
            if (j0 == numSamples)
                continue;
        }

        const VoiceRequest request { rate, slot.trim, slotParam (keyOff, i), slotParam (keyPol, i) > toggleThreshold,
                                     slot.velocity, master, kickLengthSamples, fadeStartSamples };
        const bool ended = playVoice (*this, i, request, slot.cursor, slot.chainState, t0, j0, numSamples, out0, out1,
                                      AlwaysCarryOn(),
                                      [] (float envelope, float outputScale) { return envelope * outputScale; });

        // Mirrors the cursor while the voice lives. The negative value also tells the next trigger
        // that there is nothing to release.
        slot.playPosition = ended ? -1.0 : slot.cursor.position;
    }
}

void ThumpwrightProcessor::renderFadingVoice (SlotState& slot, int slotIndex, float* left, float* right,
                                              int numSamples, float master)
{
    const double t0 = slot.fadingClock;
    slot.fadingClock += numSamples;

    if (slotParam (keyMute, slotIndex) > toggleThreshold)
    {
        // A muted release makes no sound but still runs down, all of the stretch's steps at once,
        // so it cannot resume at an old level much later.
        slot.fadeGain -= (float) numSamples * slot.fadeStep;
        slot.fadingActive = slot.fadeGain > 0.0f;
        return;
    }

    // Offset, polarity and master are read as they are now, while trim, velocity and kick length
    // are those handed over at the re-trigger.
    const VoiceRequest request { sampleRate, slot.fadingTrim, slotParam (keyOff, slotIndex),
                                 slotParam (keyPol, slotIndex) > toggleThreshold, slot.fadingVelocity, master, slot.fadingKickLength, slot.fadingFadeStart };

    // The release fade runs down one step per sample; the voice ends when it is spent.
    const bool ended = playVoice (*this, slotIndex, request, slot.fadingCursor, slot.fadingChainState, t0, 0, numSamples,
                                  left, right,
                                  [&slot] { return ! (slot.fadeGain <= 0.0f); },
                                  [&slot] (float envelope, float outputScale)
                                  {
                                      // The gain is used before it is lowered, so the first
                                      // released sample is still at full level and joins the voice
                                      // without a jump.
                                      const float g = slot.fadeGain;
                                      slot.fadeGain -= slot.fadeStep;
                                      return g * outputScale * envelope;
                                  });
    if (ended)
        slot.fadingActive = false;
}

bool ThumpwrightProcessor::advanceEnvelope (const VoiceConstants& constants, VoiceCursor& cursor, double t,
                                            double& sourceIndex, float& inputGain, float& envelope, double& step) const
{
    // Punch is read at each call, and a voice with punch off gets 0 whatever the control says.
    const float punch = constants.punchOn ? paramValue (punchIndex) : 0.0f;
    return advanceVoiceEnvelope (constants, cursor, t, punch, sourceIndex, inputGain, envelope, step);
}

TrimSegment ThumpwrightProcessor::computeTrimSegment (int slot) const
{
    TrimSegment segment;
    if (! juce::isPositiveAndBelow (slot, numSlots))
        return segment;

    const auto& state = slots[(size_t) slot];
    const int n = state.sample.getNumSamples();
    // The segment returned here still has valid false, which trigger turns into a voice that does
    // not play.
    if (n < 4)
        return segment;

    // At least two samples are always kept, so every linear read stays inside the sample.
    int lo = (int) (slotParam (keyStrt, slot) * 0.01f * (float) n);
    // With 1000 samples and the start at 100 %, lo becomes 998, leaving two.
    lo = std::min (std::max (lo, 0), n - 2);

    int hi = (int) std::ceil (slotParam (keyEnd, slot) * 0.01 * n);
    // An end at or before the start is pushed past it: of 1000 samples, start 50 % and end 30 %
    // give lo 500 and hi 502. As lo is at most n - 2, this never exceeds n.
    hi = hi < lo + 2 ? lo + 2 : std::min (hi, n);

    segment.span = hi - lo;

    const bool reverse = slotParam (keyRev, slot) > toggleThreshold;
    if (reverse)
    {
        // Reverse play starts no later than n - 2, so the sample after the read position exists.
        // Untrimmed, 1000 samples give start 998 and length 998, against 0 and 999 forwards.
        segment.start = std::min (hi - 1, n - 2);
        segment.direction = -1;
        segment.length = segment.start - lo;
    }
    else
    {
        segment.start = lo;
        segment.direction = 1;
        segment.length = hi - lo - 1;
    }

    // Happens when two samples at the very end are reversed: lo 998 and hi 1000 of 1000 give start
    // 998 and length 0, so the segment stays invalid.
    if (segment.length < 1.0)
        return segment;

    // Fades only where the trims cut into the sound, at most 1.5 ms of the file long.
    const double fadeMax = trimFadeSeconds * state.sampleRate;
    const double cutFront = lo;
    const double cutBack = n - hi;
    // Played in reverse, the voice enters at the back of the file, so the cuts swap roles. A fade
    // is never longer than what was cut: 20 samples trimmed from a 44100 Hz file give a fade of
    // 20, not the full 66.15, and an untrimmed end gives none.
    segment.fadeInLength = std::min (reverse ? cutBack : cutFront, fadeMax);
    segment.fadeOutLength = std::min (reverse ? cutFront : cutBack, fadeMax);
    // An inverse of 0 stands for no fade and avoids dividing by zero.
    segment.fadeInInverse = segment.fadeInLength > 0.0 ? 1.0 / segment.fadeInLength : 0.0;
    segment.fadeOutInverse = segment.fadeOutLength > 0.0 ? 1.0 / segment.fadeOutLength : 0.0;
    segment.hasFades = segment.fadeInLength > 0.0 || segment.fadeOutLength > 0.0;
    segment.valid = true;
    return segment;
}
