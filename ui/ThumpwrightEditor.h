#pragma once

#include <JuceHeader.h>

#include "ThumpwrightContent.h"
#include "ThumpwrightLookAndFeel.h"

class ThumpwrightProcessor;

/** The plug-in window. Its one child, the content, is laid out once at its design size and
    scaled uniformly and centred to whatever size the window has. */
class ThumpwrightEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int baseWidth = ThumpwrightContent::designWidth;
    static constexpr int baseHeight = ThumpwrightContent::designHeight;
    static constexpr int minWidth = baseWidth * 4 / 5;     // 0.8 of the design size
    static constexpr int minHeight = baseHeight * 4 / 5;
    static constexpr int maxWidth = baseWidth * 2;
    static constexpr int maxHeight = baseHeight * 2;
    static constexpr double aspectRatio = (double) baseWidth / (double) baseHeight;

    explicit ThumpwrightEditor (ThumpwrightProcessor&);
    ~ThumpwrightEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The scale the editor opens at on this display: the largest that fits its work area,
        kept within 0.8 to 1.0; 1.0 when there is no display. */
    static float initialScaleFor (const juce::Displays::Display* display);

    /** The transform that fits the design-size content into a width x height window. */
    static juce::AffineTransform contentTransformFor (int width, int height);

private:
    ThumpwrightLookAndFeel lookAndFeel;
    ThumpwrightContent content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ThumpwrightEditor)
};
