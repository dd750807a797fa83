/*
 * Finds pairs of slots that cancel each other in the low end and words the result for display.
 * pollForChanges hashes the settings, and when the hash moves it has runPhaseCheck refresh
 * phaseText before listeners are told. The check renders one preview per candidate slot,
 * low-passes it, correlates each pair and reports the lowest result.
 */
#include "PhaseCheck.h"
#include "KickLength.h"
#include "OfflineRender.h"
#include "SettingThresholds.h"
#include "ThumpwrightProcessor.h"

#include <cmath>

void onePoleLowPass (std::vector<float>& samples)
{
    const float a = lowEndFeedback();
    // Feedback and input gain add up to 1, so a steady input settles at its own level.
    const float k = 1.0f - a;

    for (int pass = 0; pass < 2; ++pass)
    {
        float y = 0.0f;
        for (auto& sample : samples)
        {
            y = y + (sample - y) * k;
            sample = y;
        }
    }
}

// Only the length both vectors share is compared. Level drops out: {1, 2} against {-2, -4} gives
// -10 / sqrt (5 * 20) = -1, full cancellation.
float normalisedCorrelation (const std::vector<float>& a, const std::vector<float>& b)
{
    const size_t n = std::min (a.size(), b.size());
    double sab = 0.0, saa = 0.0, sbb = 0.0;

    for (size_t i = 0; i < n; ++i)
    {
        const float x = a[i], y = b[i];
        sab += (double) (x * y);
        saa += (double) (x * x);
        sbb += (double) (y * y);
    }

    if (n == 0 || saa < 1e-9 || sbb < 1e-9)
        return 0.0f;

    return (float) (sab / std::sqrt (saa * sbb));
}

void ThumpwrightProcessor::runPhaseCheck()
{
    const int active = getNumActiveSlots();
    std::array<bool, numSlots> candidate {};
    std::array<std::vector<float>, numSlots> previews;
    int numCandidates = 0;

    for (int i = 0; i < active; ++i)
    {
        // Gain is left out on purpose: a quiet slot still cancels as much as a loud one.
        candidate[(size_t) i] = sampleNames[(size_t) i].isNotEmpty()
                                && slotParam (keyMix, i) > minAudibleMix
                                && slotParam (keyMute, i) < toggleThreshold;
        numCandidates += candidate[(size_t) i] ? 1 : 0;
    }

    if (numCandidates < 2)
    {
        phaseText = {};
        return;
    }

    // Rendering and filtering come before the pair loop, so ten candidates cost ten renders, not
    // one for each side of 45 pairs.
    for (int i = 0; i < active; ++i)
    {
        if (! candidate[(size_t) i])
            continue;

        previews[(size_t) i] = renderSlotPreview (i, previewLength, ownOffset, ownPolarity);
        onePoleLowPass (previews[(size_t) i]);
    }

    // Starts at the top of the correlation range. The strict comparison below keeps the earlier
    // pair on a tie, and any result low enough to be named has set the pair.
    float worst = 1.0f;
    juce::String pair;

    for (int i = 0; i < active; ++i)
    {
        if (! candidate[(size_t) i])
            continue;

        for (int j = i + 1; j < active; ++j)
        {
            if (! candidate[(size_t) j])
                continue;

            const float c = normalisedCorrelation (previews[(size_t) i], previews[(size_t) j]);
            if (c < worst)
            {
                worst = c;
                pair = juce::String (slotNamePrefixes[(size_t) i]).toUpperCase() + " x "
                     + juce::String (slotNamePrefixes[(size_t) j]).toUpperCase();
            }
        }
    }

    // A worst value of -0.3 is a clash, 0.05 is slightly opposed and 0.4 is good.
    if (worst < phaseClashThreshold)
        phaseText = "(!) PHASE CLASH: " + pair + " are cancelling in the low end; try FIX PHASE";
    else if (worst < phaseOpposedThreshold)
        phaseText = "phase: ok (" + pair + " slightly opposed)";
    else
        phaseText = "phase: good";
}

/** Folds one value into the change hash; the arithmetic wraps modulo 2^64. */
static int64_t foldIntoHash (int64_t hash, int value) noexcept
{
    return (int64_t) ((uint64_t) hash * changeHashPrime + (uint64_t) (int64_t) value);
}

void ThumpwrightProcessor::pollForChanges()
{
    // Keys folded per slot before the two trim positions ("strt" and "end" enter as positions).
    int64_t hash = (int64_t) sampleChangeCount * 977 + getNumActiveSlots();

    for (int slot = 0; slot < numSlots; ++slot)
    {
        // Values count in thousandths, so 0.5 folds in as 500 and smaller moves can pass
        // unnoticed. Inactive slots are hashed too.
        for (const auto& setting : slotSettings)
            if (setting.hashed)
                hash = foldIntoHash (hash, juce::roundToInt (slotParam (setting.index, slot) * 1000.0f));

        // Trim positions in samples, so moving the trims of an empty slot changes nothing.
        const double length = (double) slots[(size_t) slot].sample.getNumSamples();
        const float start = (float) (slotParam (keyStrt, slot) * 0.01 * length);
        const float end = (float) (slotParam (keyEnd, slot) * 0.01 * length);
        hash = foldIntoHash (hash, juce::roundToInt (start * 1000.0f));
        hash = foldIntoHash (hash, juce::roundToInt (end * 1000.0f));
    }

    // Punch is folded in but master is not, so moving master alone triggers nothing.
    hash = foldIntoHash (hash, juce::roundToInt (paramValue (punchIndex) * 1000.0f));

    if (hash == lastChangeHash)
        return;

    // Stored first, so the next poll with the same settings returns early.
    lastChangeHash = hash;
    runPhaseCheck();
    sendChangeMessage();
}
