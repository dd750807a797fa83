#include "Voice.h"
#include "ThumpwrightProcessor.h"

void ThumpwrightProcessor::trigger (float)
{
    triggerCount.fetch_add (1);
}

void ThumpwrightProcessor::renderVoices (juce::AudioBuffer<float>&, int, int) {}
void ThumpwrightProcessor::renderFadingVoice (SlotState&, int, float*, float*, int, float) {}

bool ThumpwrightProcessor::advanceEnvelope (const VoiceConstants&, VoiceCursor&, double, double&, float&, float&, double&) const
{
    return false;
}

TrimSegment ThumpwrightProcessor::computeTrimSegment (int) const { return {}; }
