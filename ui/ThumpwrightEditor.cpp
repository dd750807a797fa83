#include "ThumpwrightEditor.h"
#include "engine/ThumpwrightProcessor.h"

ThumpwrightEditor::ThumpwrightEditor (ThumpwrightProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    setSize (designWidth, designHeight);
}

ThumpwrightEditor::~ThumpwrightEditor() = default;

void ThumpwrightEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0b0a10));
}
