#include "CauldronComponent.h"

CauldronComponent::CauldronComponent (ThumpwrightProcessor& p) : processor (p)
{
    juce::ignoreUnused (processor);
}

void CauldronComponent::addSplash (juce::Colour)
{
    numSplashes = juce::jmin (numSplashes + 1, 4);
}

void CauldronComponent::flash()
{
    flashLevel = 1.0f;
}
