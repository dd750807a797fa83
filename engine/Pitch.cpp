#include "Pitch.h"
#include "ThumpwrightProcessor.h"

AnalysisBiquad makeAnalysisLowPass (double, double, double) { return {}; }
double medianOf (std::vector<double>) { return 0.0; }

void ThumpwrightProcessor::detectPitch (const juce::AudioBuffer<float>&, double, int, SlotAnalysis& out)
{
    out.pitchHz = 0.0;
    out.pitchConfidence = 0.0;
}
