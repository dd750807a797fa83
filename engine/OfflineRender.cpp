#include "OfflineRender.h"
#include "ThumpwrightProcessor.h"

std::vector<float> ThumpwrightProcessor::renderSlotPreview (int, int numSamples, float, int) const
{
    return std::vector<float> ((size_t) juce::jmax (0, numSamples), 0.0f);
}

void ThumpwrightProcessor::renderSlotForCook (juce::AudioBuffer<float>&, int, double) const {}
