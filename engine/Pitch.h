#pragma once

#include <vector>

struct PitchFrame
{
    double midi = 0.0;
    double clarity = 0.0;
    bool voiced = false;
};

/** A second-order low-pass section in double precision with its Direct Form I memory. */
struct AnalysisBiquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
};

AnalysisBiquad makeAnalysisLowPass (double designRate, double cornerHz, double q);
double medianOf (std::vector<double> values);
