/*
 * Hosts the content at a fixed 820 x 780 and fits it to the window with a transform alone, so a
 * resize does not lay the content out again. The constructor sets limits and aspect ratio before
 * choosing the opening size.
 */
#include "ThumpwrightEditor.h"
#include "Palette.h"
#include "engine/ThumpwrightProcessor.h"

ThumpwrightEditor::ThumpwrightEditor (ThumpwrightProcessor& p)
    : juce::AudioProcessorEditor (p), content (p)
{
    setLookAndFeel (&lookAndFeel);
    addAndMakeVisible (content);
    setSize (baseWidth, baseHeight);

    setResizable (true, true);
    setResizeLimits (minWidth, minHeight, maxWidth, maxHeight);
    getConstrainer()->setFixedAspectRatio (aspectRatio);

    const float s = initialScaleFor (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay());
    // With 700 px of usable height and ample width, s is about 0.897 and the window opens at 736 x
    // 700.
    setSize (juce::roundToInt ((float) baseWidth * s), juce::roundToInt ((float) baseHeight * s));
}

ThumpwrightEditor::~ThumpwrightEditor()
{
    setLookAndFeel (nullptr);
}

float ThumpwrightEditor::initialScaleFor (const juce::Displays::Display* display)
{
    if (display == nullptr)
        return 1.0f;

    const auto area = display->userArea;
    const float s = juce::jmin ((float) area.getHeight() / (float) baseHeight, (float) area.getWidth() / (float) baseWidth);
    return juce::jlimit (0.8f, 1.0f, s);
}

juce::AffineTransform ThumpwrightEditor::contentTransformFor (int width, int height)
{
    // The smaller ratio wins, so nothing is cut off: 1000 x 780 gives scale 1 and 90 px either
    // side.
    const float s = juce::jmin ((float) height / (float) baseHeight, (float) width / (float) baseWidth);
    return juce::AffineTransform::scale (s).translated (((float) width - (float) baseWidth * s) / 2.0f,
                                                        ((float) height - (float) baseHeight * s) / 2.0f);
}

void ThumpwrightEditor::paint (juce::Graphics& g)
{
    g.fillAll (Palette::background);
}

void ThumpwrightEditor::resized()
{
    content.setBounds (0, 0, baseWidth, baseHeight);
    content.setTransform (contentTransformFor (getWidth(), getHeight()));
}
