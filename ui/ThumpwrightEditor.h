#pragma once

#include <JuceHeader.h>

class ThumpwrightProcessor;

/** The plug-in window: lays the user interface out at its design size and scales it. */
class ThumpwrightEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int designWidth = 820;
    static constexpr int designHeight = 780;

    explicit ThumpwrightEditor (ThumpwrightProcessor&);
    ~ThumpwrightEditor() override;

    void paint (juce::Graphics&) override;

private:
    ThumpwrightProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ThumpwrightEditor)
};
