#pragma once

#include <JuceHeader.h>

#include "engine/SlotStore.h"

#include <array>
#include <vector>

class ThumpwrightProcessor;

/** Where the picture's design units (a 560 x 300 canvas around the pot) land in a
    component of a given size: scaled uniformly, the pot centred horizontally. */
struct CauldronCanvas
{
    float scale = 0.0f;
    float originX = 0.0f;
    float originY = 0.0f;

    static CauldronCanvas forSize (float width, float height) noexcept;

    juce::Point<float> point (float x, float y) const noexcept { return { originX + scale * x, originY + scale * y }; }
    juce::Rectangle<float> rect (float x, float y, float w, float h) const noexcept
    {
        return { originX + scale * x, originY + scale * y, scale * w, scale * h };
    }
    juce::AffineTransform transform() const noexcept
    {
        return juce::AffineTransform::scale (scale).translated (originX, originY);
    }
};

/** One loaded slot's share of the liquid's colour. */
struct MixLayer
{
    float mix = 0.0f;
    juce::Colour colour;
};

/** The liquid's colours for one frame. */
struct LiquidColours
{
    float totalMix = 0.0f;      // W, the sum of the loaded slots' mix values
    juce::Colour mixColour;
    float mixAmount = 0.0f;
    juce::Colour top, mid, deep;
};

/** Blends the loaded slots' colours by their mix into the liquid, then lets the TRANSMUTE
    flash sway the hue and the kick pulse brighten the surface. */
LiquidColours computeLiquidColours (const std::vector<MixLayer>& layers, float pulseLevel,
                                    float flashLevel, float animTime);

/** Walks one layer's mirrored bar graph on the time axis shared by every slot: calls
    `bar(column, halfHeight)` for every second pixel column where the slot sounds.
    `displayMs` is the common time span, `numColumns` the width in pixels. */
template <typename BarFunction>
void forEachLayerBar (const std::vector<float>& overview, const SlotInfo& info, double displayMs,
                      int numColumns, float scale, BarFunction&& bar)
{
    const int numPoints = (int) overview.size();
    if (numPoints == 0 || info.numSamples == 0 || numColumns <= 0)
        return;

    const double length = (double) info.numSamples;
    const double samplesPerMs = info.sampleRate * info.pitchRatio * 0.001;
    const double delay = juce::jmax ((double) info.offsetMs, 0.0);
    const double skip = juce::jmax (-(double) info.offsetMs, 0.0) * samplesPerMs;
    const double lastPoint = (double) (numPoints - 1);

    for (int j = 0; j < numColumns; j += 2)
    {
        const double t0 = j * displayMs / numColumns;
        const double t1 = (j + 2) * displayMs / numColumns;

        if (delay >= t1)
            continue;

        const double s0 = juce::jmax (t0 - delay, 0.0) * samplesPerMs + skip;
        if (s0 >= length)
            break;

        const double s1 = (t1 - delay) * samplesPerMs + skip;

        // Clamped before the conversion, so a far-off position cannot overflow the integer.
        const int a = (int) juce::jlimit (0.0, lastPoint, std::trunc (s0 / length * numPoints));
        const int b = juce::jmax (a, (int) juce::jlimit (0.0, lastPoint, std::trunc (s1 / length * numPoints)));

        float peak = 0.0f;
        for (int p = a; p <= b; ++p)
            peak = juce::jmax (peak, overview[(size_t) p]);

        bar (j, juce::jmax (peak * 15.0f * scale, 1.0f));
    }
}

/** The animated pot at the top of the cauldron page: the liquid takes the loaded slots'
    colours, their waveforms float in it, a trigger makes it pulse, TRANSMUTE flashes it
    and every loaded sample pours in from a flask. It only reads the processor. */
class CauldronComponent : public juce::Component,
                          public juce::Timer
{
public:
    struct Bubble
    {
        float x = 0.0f;      // 0 .. 1 across the liquid
        float y = 0.0f;      // 1 at the bottom, 0 at the surface
        float size = 0.0f;
        float speed = 0.0f;
        float phase = 0.0f;
    };

    struct Splash
    {
        float age = 0.0f;    // seconds
        int variant = 0;     // 0 puffs, 1 ripples, 2 droplets, 3 sparkles
        juce::Colour colour;
    };

    static constexpr int numBubbles = 8;
    static constexpr size_t maxSplashes = 4;
    static constexpr int frameIntervalMs = 30;
    static constexpr float tickSeconds = 1.0f / 30.0f;

    explicit CauldronComponent (ThumpwrightProcessor& processor);
    ~CauldronComponent() override;

    void paint (juce::Graphics&) override;
    void timerCallback() override;

    /** Starts a flask pouring in a slot's colour; ignored while four are running. */
    void addSplash (juce::Colour colour);

    /** The TRANSMUTE flash. */
    void flash();

    /** The part of the component that the picture can draw in: every tick repaints only
        this, and the rest of the component, never drawn, keeps the frame's pixels. */
    juce::Rectangle<int> getPictureBounds() const;

    float getAnimTime() const noexcept { return animTime; }
    float getPulseLevel() const noexcept { return pulseLevel; }
    float getFlashLevel() const noexcept { return flashLevel; }
    const std::vector<Splash>& getSplashes() const noexcept { return splashes; }
    const std::array<Bubble, numBubbles>& getBubbles() const noexcept { return bubbles; }

    /** The loaded active slots' mix values and colours, as the liquid blends them. */
    std::vector<MixLayer> collectMixLayers() const;

private:
    void paintBackdrop (juce::Graphics&, const CauldronCanvas&, const LiquidColours&) const;
    void paintPot (juce::Graphics&, const CauldronCanvas&, const LiquidColours&) const;
    void paintInsideLiquid (juce::Graphics&, const CauldronCanvas&, const LiquidColours&) const;
    void paintLayers (juce::Graphics&, const CauldronCanvas&) const;
    void paintAbove (juce::Graphics&, const CauldronCanvas&, const LiquidColours&) const;
    void paintSplash (juce::Graphics&, const CauldronCanvas&, const Splash&) const;
    static void paintSplashEffect (juce::Graphics&, const CauldronCanvas&, const Splash&, float progress);

    ThumpwrightProcessor& processor;
    std::array<Bubble, numBubbles> bubbles;
    std::vector<Splash> splashes;
    float animTime = 0.0f;
    float pulseLevel = 0.0f;
    float flashLevel = 0.0f;
    int lastTriggerCount = 0;
    juce::Random random;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CauldronComponent)
};
