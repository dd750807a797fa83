#pragma once

#include <JuceHeader.h>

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

    int getNumSplashes() const noexcept { return numSplashes; }
    float getFlashLevel() const noexcept { return flashLevel; }

private:
    ThumpwrightProcessor& processor;
    int numSplashes = 0;
    float flashLevel = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CauldronComponent)
};
