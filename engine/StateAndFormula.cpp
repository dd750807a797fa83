#include "StateAndFormula.h"
#include "ThumpwrightProcessor.h"

void ThumpwrightProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::MemoryOutputStream stream (destData, false);
    apvts.copyState().writeToStream (stream);
}

void ThumpwrightProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreFromTree (juce::ValueTree::readFromData (data, (size_t) juce::jmax (0, sizeInBytes)));
}

bool ThumpwrightProcessor::saveFormula (const juce::File&) { return false; }
bool ThumpwrightProcessor::loadFormula (const juce::File&) { return false; }

void ThumpwrightProcessor::restoreFromTree (const juce::ValueTree& tree)
{
    if (! tree.hasType (apvts.state.getType()))
        return;

    apvts.replaceState (tree.createCopy());
    numActiveSlots.store (getNumActiveSlots());
    sendChangeMessage();
}

bool ThumpwrightProcessor::restoreEmbeddedSample (int, const juce::String&, const juce::String&) { return false; }
