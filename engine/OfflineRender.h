#pragma once

#include <vector>

class ThumpwrightProcessor;

/** Samples per slot preview: 0.15 s at 44100 Hz. */
constexpr int previewLength = 6615;

/** The fixed rate of every slot preview. */
constexpr double previewRate = 44100.0;

/** Sentinels that let a preview keep the slot's own offset and polarity. */
constexpr float ownOffset = -1000000.0f;
constexpr int ownPolarity = -1;

/** Forced offsets at or below this select the slot's own "off". */
constexpr float ownOffsetThreshold = -100000.0f;

/** Uninverted previews of one slot at forced offsets, each the same, bit for bit, as
    renderSlotPreview (slot, numSamples, offsetMs, 0) at the time of the call. Where an offset
    only delays the voice, its preview is an earlier one shifted, so a search over many offsets
    renders each distinct voice once. The slot's sample and settings must not change while
    one of these is in use. */
class OffsetPreviewRenderer
{
public:
    OffsetPreviewRenderer (const ThumpwrightProcessor& processor, int slot, int numSamples);

    std::vector<float> render (float offsetMs);

private:
    struct Rendered
    {
        int delay;
        int decayStart;
        std::vector<float> preview;
    };

    const ThumpwrightProcessor& processor;
    const int slot;
    const int length;
    std::vector<Rendered> rendered;
};
