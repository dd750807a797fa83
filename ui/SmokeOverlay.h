#pragma once

#include <JuceHeader.h>

#include <array>
#include <functional>

/** One puff of smoke or one gold ember of the page transition. Positions and puff radii
    are fractions of the overlay's size. */
struct SmokeParticle
{
    float x0 = 0.0f;
    float y0 = 0.0f;
    float dx = 0.0f;
    float dy = 0.0f;
    float radius0 = 0.0f;
    float growth = 0.0f;
    float greyLevel = 0.0f;
    float delay = 0.0f;
};

/** The transition after a successful cook: a dark veil swells and fades over the whole
    content while smoke and embers rise; half-way through it runs a callback that swaps
    the pages underneath, hidden by the smoke. While it runs it swallows every click. */
class SmokeOverlay : public juce::Component,
                     public juce::Timer
{
public:
    static constexpr int numParticles = 42;
    static constexpr int frameIntervalMs = 30;
    static constexpr float progressPerTick = 1.0f / 45.0f;

    SmokeOverlay();
    ~SmokeOverlay() override;

    /** Starts (or restarts) the transition; `midpoint` runs once, half-way through. */
    void play (std::function<void()> midpoint);

    void paint (juce::Graphics&) override;
    void timerCallback() override;

    float getProgress() const noexcept { return progress; }
    bool hasPassedMidpoint() const noexcept { return midpointFired; }
    const std::array<SmokeParticle, numParticles>& getParticles() const noexcept { return particles; }

    /** Every fifth particle, from the first, is an ember; the rest are puffs. */
    static bool isEmber (int index) noexcept { return index % 5 == 0; }

    /** The veil's opacity at a point of the transition: up to 0.85 at the middle, 0 at the end. */
    static float veilAlpha (float progress) noexcept;

    /** How far a particle is through its own life (0 .. 1), or a negative value before it starts. */
    static float particleLife (float progress, float delay) noexcept;

    /** A particle's opacity factor over its life: up in the first 30 %, then down to 0. */
    static float particleFade (float life) noexcept;

private:
    std::array<SmokeParticle, numParticles> particles {};
    float progress = 0.0f;
    bool midpointFired = false;
    std::function<void()> onMidpoint;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SmokeOverlay)
};
