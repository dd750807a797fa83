/*
 * Plays a timed smoke transition. play() scatters the particles and starts the timer; each tick
 * advances one progress value, runs the callback once near the middle and hides the overlay at the
 * end. Painting derives everything from that progress and the particles' starting values, so it
 * changes no state.
 */
#include "SmokeOverlay.h"
#include "Palette.h"

SmokeOverlay::SmokeOverlay()
{
    setInterceptsMouseClicks (true, true);
    setVisible (false);
}

SmokeOverlay::~SmokeOverlay()
{
    stopTimer();
}

void SmokeOverlay::play (std::function<void()> midpoint)
{
    // Restarting before the midpoint replaces the earlier callback, which then never runs.
    onMidpoint = std::move (midpoint);
    midpointFired = false;
    progress = 0.0f;

    auto& random = juce::Random::getSystemRandom();
    for (auto& p : particles)
    {
        p.x0 = 0.32f + 0.36f * random.nextFloat();
        p.y0 = 0.7f + 0.25f * random.nextFloat();
        p.dx = (random.nextFloat() - 0.5f) * 0.3f;
        p.dy = -(0.25f + 0.55f * random.nextFloat());
        p.radius0 = 0.05f + 0.1f * random.nextFloat();
        p.growth = 0.1f + 0.2f * random.nextFloat();
        p.greyLevel = 0.04f + 0.12f * random.nextFloat();
        p.delay = 0.25f * random.nextFloat();
    }

    setVisible (true);
    toFront (false);
    startTimer (frameIntervalMs);
}

void SmokeOverlay::timerCallback()
{
    progress += progressPerTick;

    // With steps of 1/45 this is reached on tick 21, at about 0.47, when the veil is near 0.79
    // opacity.
    if (! midpointFired && progress >= 0.45f)
    {
        midpointFired = true;
        if (onMidpoint)
            onMidpoint();
    }

    if (progress >= 1.0f)
    {
        stopTimer();
        setVisible (false);
    }

    repaint();
}

float SmokeOverlay::veilAlpha (float p) noexcept
{
    const float a = p < 0.5f ? 1.7f * p : juce::jmax (0.0f, 1.7f * (1.0f - p));
    return juce::jmin (a, 0.85f);
}

float SmokeOverlay::particleLife (float p, float delay) noexcept
{
    // Delays stay below 0.25, so the divisor is never 0, and every particle finishes at progress
    // 1. With a delay of 0.25, progress 0.625 gives 0.5.
    return juce::jmin ((p - delay) / (1.0f - delay), 1.0f);
}

float SmokeOverlay::particleFade (float life) noexcept
{
    // Life 0.15 and life 0.65 both give 0.5, one rising and one falling.
    return life < 0.3f ? life / 0.3f : 1.0f - (life - 0.3f) / 0.7f;
}

void SmokeOverlay::paint (juce::Graphics& g)
{
    const float w = (float) getWidth();
    const float h = (float) getHeight();

    g.fillAll (juce::Colours::black.withAlpha (veilAlpha (progress)));

    for (int i = 0; i < numParticles; ++i)
    {
        const auto& particle = particles[(size_t) i];
        const float t = particleLife (progress, particle.delay);
        if (t <= 0.0f)
            continue;

        const float fade = particleFade (t);
        const float cx = (particle.x0 + particle.dx * t) * w;
        const float cy = (particle.y0 + particle.dy * t) * h;

        if (isEmber (i))
        {
            // An ember climbs 20 px more than its centre over its life.
            const float r = particle.radius0 * 8.0f + 1.5f;
            g.setColour (Palette::gold.withAlpha (0.85f * fade));
            g.fillEllipse (cx - r, cy - r - 20.0f * t, 2.0f * r, 2.0f * r);
        }
        else
        {
            const float r = (particle.radius0 + particle.growth * t) * w;
            g.setColour (juce::Colour::greyLevel (particle.greyLevel).withAlpha (0.75f * fade));
            g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);
        }
    }
}
