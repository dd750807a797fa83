#include "Cook.h"
#include "ThumpwrightProcessor.h"

bool ThumpwrightProcessor::cook() { return false; }

juce::File ThumpwrightProcessor::getElixirFolder() const
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Thumpwright").getChildFile ("Elixirs");
}

juce::File ThumpwrightProcessor::getElixirFile() const
{
    return elixirFile.existsAsFile() ? elixirFile : juce::File();
}

juce::File ThumpwrightProcessor::writeElixirWav (const juce::AudioBuffer<float>&, double) { return {}; }
