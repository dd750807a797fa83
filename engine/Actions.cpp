#include "Actions.h"
#include "ThumpwrightProcessor.h"

void ThumpwrightProcessor::autoAlign() {}
void ThumpwrightProcessor::matchTune (int) {}
void ThumpwrightProcessor::fixPhase() {}
void ThumpwrightProcessor::transmute() {}
void ThumpwrightProcessor::carve() {}
