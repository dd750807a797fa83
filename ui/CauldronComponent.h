#pragma once

#include <JuceHeader.h>

#include <vector>

class ThumpwrightProcessor;

/** The picture at the top of the cauldron page. For now it only keeps count of what the
    page asks of it; the drawing comes later. */
class CauldronComponent : public juce::Component
{
public:
    explicit CauldronComponent (ThumpwrightProcessor& processor);

    /** Starts a splash in a slot's colour (a sample has just gone into that slot). */
    void addSplash (juce::Colour colour);

    /** The colour flash after TRANSMUTE. */
    void flash();

    struct Splash
    {
        float age = 0.0f;
        int variant = 0;
        juce::Colour colour;
    };

    static constexpr size_t maxSplashes = 4;

    float getFlashLevel() const noexcept { return flashLevel; }
    const std::vector<Splash>& getSplashes() const noexcept { return splashes; }

private:
    ThumpwrightProcessor& processor;
    std::vector<Splash> splashes;
    float flashLevel = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CauldronComponent)
};
