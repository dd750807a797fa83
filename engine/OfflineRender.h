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

/** Uninverted previews of one slot at many forced offsets, each the same, bit for bit, as
    renderSlotPreview (slot, numSamples, offsetMs, 0) at the time of construction. Where an
    offset only delays the voice, its preview is an earlier one shifted, so each distinct voice
    is rendered once, and the voices that remain are rendered two at a time. The slot's sample
    must not change while one of these is in use. */
class OffsetPreviewRenderer
{
public:
    /** Renders the previews of every offset in `offsetsMs` up front. */
    OffsetPreviewRenderer (const ThumpwrightProcessor& processor, int slot, int numSamples,
                           const std::vector<float>& offsetsMs);

    /** Hands over the preview rendered for `offsetMs`; an offset not rendered up front, or one
        asked for a second time, is rendered now. */
    std::vector<float> render (float offsetMs);

private:
    const ThumpwrightProcessor& processor;
    const int slot;
    const int length;
    const std::vector<float> offsets;
    std::vector<std::vector<float>> previews;
    std::vector<bool> taken;
};
