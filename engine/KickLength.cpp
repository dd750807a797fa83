#include "KickLength.h"
#include "ThumpwrightProcessor.h"

bool ThumpwrightProcessor::isSlotAudible (int) const { return false; }
double ThumpwrightProcessor::computeKickLengthSamples (double) const { return 0.0; }
double ThumpwrightProcessor::getAudibleLengthSeconds (int, const TrimSegment&, double) const { return 0.0; }
