#include "SlotStore.h"
#include "ThumpwrightProcessor.h"

const std::array<const char*, 12> noteNames { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

void computeOverview (const juce::AudioBuffer<float>&, std::vector<float>& out) { out.clear(); }
int detectOnset (const juce::AudioBuffer<float>&) { return 0; }

bool ThumpwrightProcessor::loadSample (int, const juce::File&) { return false; }
bool ThumpwrightProcessor::decodeFileIntoSlot (int, const juce::File&) { return false; }
bool ThumpwrightProcessor::installSample (int, juce::AudioFormatReader&, const juce::String&, const juce::String&) { return false; }
void ThumpwrightProcessor::clearSlot (int) {}
bool ThumpwrightProcessor::isSampleMissing (int) const { return false; }
juce::String ThumpwrightProcessor::getMissingFileName (int) const { return {}; }
juce::String ThumpwrightProcessor::getSamplePath (int) const { return {}; }
int ThumpwrightProcessor::getNumMissingSamples() const { return 0; }
juce::String ThumpwrightProcessor::getSampleName (int) const { return {}; }

const std::vector<float>& ThumpwrightProcessor::getOverview (int slot) const
{
    static const std::vector<float> none;
    return juce::isPositiveAndBelow (slot, numSlots) ? overviews[(size_t) slot] : none;
}

juce::String ThumpwrightProcessor::getPitchText (int) const { return {}; }
SlotInfo ThumpwrightProcessor::getSlotInfo (int) const { return {}; }
double ThumpwrightProcessor::getDisplayLengthMs() const { return 500.0; }
