#include "CauldronComponent.h"

CauldronComponent::CauldronComponent (ThumpwrightProcessor& p) : processor (p)
{
    juce::ignoreUnused (processor);
}

void CauldronComponent::addSplash (juce::Colour colour)
{
    if (splashes.size() < maxSplashes)
        splashes.push_back ({ 0.0f, 0, colour });
}

void CauldronComponent::flash()
{
    flashLevel = 1.0f;
}
