#pragma once

#include <JuceHeader.h>

class ThumpwrightProcessor;

/** The small diamond beside one setting of one slot that locks it against the cauldron
    actions (and, for the trims, against a new sample). The lock itself lives in the
    processor's state; the button only mirrors it and writes it when clicked. */
class LockButton : public juce::Button
{
public:
    LockButton (ThumpwrightProcessor& processor, const juce::String& key, int slot, juce::Colour colour);

    /** Takes the processor's lock flag again without writing anything back. */
    void refresh();

    const juce::String& getKey() const noexcept { return key; }

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    ThumpwrightProcessor& processor;
    juce::String key;
    int slot;
    juce::Colour colour;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LockButton)
};
