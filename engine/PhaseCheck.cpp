#include "PhaseCheck.h"
#include "ThumpwrightProcessor.h"

void onePoleLowPass (std::vector<float>&) {}
float normalisedCorrelation (const std::vector<float>&, const std::vector<float>&) { return 0.0f; }

void ThumpwrightProcessor::runPhaseCheck() {}
void ThumpwrightProcessor::pollForChanges() {}
