#include "VoiceChain.h"
#include "ThumpwrightProcessor.h"

float processVoiceChain (const VoiceChain&, VoiceChainState&, int, float x) { return x; }

void ThumpwrightProcessor::prepareVoiceChain (VoiceChain&, int, double, float) const {}
void ThumpwrightProcessor::computeVoiceConstants (VoiceConstants&, int, double) const {}
