#pragma once

#include <JuceHeader.h>

#include <cstdint>

/* Hand-drawn looking shapes. Each is a pure function of its arguments: the same seed and
   geometry always give the same shape, so nothing shimmers from one repaint to the next. */

/** A hashed value in [-1, 1] for integer position i; wraps on 32 bits. */
float noiseLattice (int32_t seed, int32_t i);

/** Smooth noise in [-1, 1] along one axis, equal to noiseLattice at whole t. */
float valueNoise (int32_t seed, float t);

/** A closed outline of area with each edge jittered along its normal; corners stay put. */
juce::Path roughRectangle (const juce::Rectangle<float>& area, int32_t seed, float amplitude, float step);

/** An open jittered line from `from` to `to`, both ends displaced too. */
juce::Path roughLine (juce::Point<float> from, juce::Point<float> to, int32_t seed, float amplitude, float step);

/** source with every point, control points included, bent by two sine fields. */
juce::Path wobblePath (const juce::Path& source, int32_t seed, float amplitudeX, float amplitudeY);

/** A size x size picture of faint, blurred concentric ink rings on transparent ground. */
juce::Image makeRingsImage (int size, int numRings, int32_t seed);

/** The rings picture before its blur: the stroked rings alone. */
juce::Image drawRingStrokes (int size, int numRings, int32_t seed);

/** makeRingsImage's picture, made once per process for each set of arguments and then
    shared by every caller; nobody may draw into it. */
juce::Image sharedRingsImage (int size, int numRings, int32_t seed);

/** The image convolved with kernel in place, with exactly the bytes that JUCE's
    applyToImage gives when source and destination are this same image, only faster:
    pixels whose whole window is clear are skipped. */
void convolveInPlace (juce::Image& image, const juce::ImageConvolutionKernel& kernel);

/** A panel-filled card with a faint wobbly outline and a magenta one offset down-right. */
void drawRoughCard (juce::Graphics& g, const juce::Rectangle<float>& area, int32_t seed, float offset, float offsetAlpha);

/** An ink drip about size px long hanging from (x, y), with a few stray droplets. */
void drawOrnament (juce::Graphics& g, float x, float y, float size, juce::Colour colour);
