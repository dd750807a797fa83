#include "KickLength.h"
#include "SettingThresholds.h"
#include "ThumpwrightProcessor.h"
#include "Tuning.h"

#include <cmath>

bool ThumpwrightProcessor::isSlotAudible (int slot) const
{
    return juce::isPositiveAndBelow (slot, numSlots)
        && slot < getNumActiveSlots()
        && sampleNames[(size_t) slot].isNotEmpty()
        && slotParam (keyMix, slot) > minAudibleMix
        && slotParam (keyMute, slot) < toggleThreshold;
}

double ThumpwrightProcessor::computeKickLengthSamples (double rate) const
{
    // Runs on the audio thread too: it tests the sample itself rather than the slot's name.
    const auto countsForLength = [this] (int slot)
    {
        return slots[(size_t) slot].sample.getNumSamples() > 0
            && slotParam (keyMix, slot) > minAudibleMix
            && slotParam (keyMute, slot) < toggleThreshold
            && slotParam (keyGain, slot) > minKickGainDb;
    };

    const auto kickLengthOfSlot = [this, rate] (int slot)
    {
        const auto trim = computeTrimSegment (slot);
        if (! trim.valid)
            return 0.0;

        const double off = slotParam (keyOff, slot);
        const double sourceRate = semitoneRatio (slotParam (keyTune, slot)) * slots[(size_t) slot].sampleRate;
        const double skip = std::max (-off, 0.0) * 0.001 * sourceRate;
        if (skip >= trim.length)
            return 0.0;

        return (getAudibleLengthSeconds (slot, trim, skip) + std::max (off, 0.0) * 0.001) * rate;
    };

    // The BASE slot decides whenever it takes part.
    if (countsForLength (0))
        return kickLengthOfSlot (0);

    double longest = 0.0;
    const int active = juce::jlimit (0, numSlots, numActiveSlots.load());

    for (int slot = 0; slot < active; ++slot)
        if (countsForLength (slot))
            longest = std::max (longest, kickLengthOfSlot (slot));

    return longest;
}

double ThumpwrightProcessor::getAudibleLengthSeconds (int slot, const TrimSegment& trim, double skip) const
{
    if (! trim.valid || ! juce::isPositiveAndBelow (slot, numSlots))
        return 0.0;

    // Source samples per second at the tuned pitch.
    const double b = semitoneRatio (slotParam (keyTune, slot)) * slots[(size_t) slot].sampleRate;
    if (b <= 0.0)
        return 0.0;

    const double remaining = std::max (trim.span - skip, 0.0);
    double length = remaining / b;

    const float dropSemitones = slotParam (keyPdrp, slot);
    if (dropSemitones > offThreshold)
    {
        const double r = semitoneRatio (dropSemitones);
        const double dropTime = std::max (slotParam (keyPdrt, slot) * 0.001, minDropSeconds);

        // The integral of the render's step factor 1 + (r - 1)(1 - t/T)^2 up to t.
        const auto warpedSamplesConsumed = [b, r, dropTime] (double t)
        {
            const double u = juce::jlimit (0.0, 1.0, t / dropTime);
            return b * (t + (r - 1.0) * dropTime / 3.0 * (1.0 - std::pow (1.0 - u, 3.0)));
        };

        const double consumedByDrop = warpedSamplesConsumed (dropTime);

        if (remaining >= consumedByDrop)
        {
            length = (remaining - consumedByDrop) / b + dropTime;
        }
        else
        {
            double lo = 0.0, hi = dropTime;
            for (int i = 0; i < dropBisectionSteps; ++i)
            {
                const double mid = (lo + hi) / 2.0;
                if (remaining > warpedSamplesConsumed (mid))
                    lo = mid;
                else
                    hi = mid;
            }
            length = (lo + hi) / 2.0;
        }
    }

    const float attackMs = slotParam (keyAtk, slot);
    const float decayMs = slotParam (keyDec, slot);
    if (decayMs < decayOffMs)
        length = std::min (length, ((double) attackMs + (double) decayMs) * 0.001);

    return std::max (length, 0.0);
}
