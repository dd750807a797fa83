#pragma once

#include <JuceHeader.h>

enum class CookStatus : int
{
    ok = 0,
    cauldronEmpty = 2,
    nothingToHear = 3,
    writeFailed = 4
};

constexpr double minKickSeconds = 0.2;
constexpr double maxKickSeconds = 10.0;

/** The fade-out lasts this share of the kick, held between the two limits in seconds. */
constexpr double cookFadeShare = 0.15;
constexpr double minCookFadeSeconds = 0.01;
constexpr double maxCookFadeSeconds = 0.12;

/** A finished kick quieter than this has nothing to hear; a louder one than the ceiling is scaled down. */
constexpr float cookSilenceFloor = 1.0e-6f;
constexpr float cookPeakCeiling = 0.95f;

/** File names tried per cook before giving up, and the buffer of the file's output stream. */
constexpr int elixirNameTries = 32;
constexpr int elixirStreamBufferBytes = 0x8000;

/** Whole samples of a cooked kick of `kickLengthSamples`, held between the shortest and longest kick. */
int cookLengthSamples (double kickLengthSamples, double rate);

/** Whole samples of the fade-out of a cooked kick of `lengthSamples`. */
int cookFadeSamples (int lengthSamples, double rate);

/** Raised-cosine fade over the last `fadeSamples` of every channel, ending on exactly 0. */
void applyCookFade (juce::AudioBuffer<float>& buffer, int fadeSamples);

/** Scales the buffer down to the peak ceiling when its peak lies above it; returns the peak it found. */
float applyPeakCeiling (juce::AudioBuffer<float>& buffer);
