#include <benchmark/benchmark.h>
#include <JuceHeader.h>

#include "engine/ThumpwrightProcessor.h"
#include "ui/RoughDrawing.h"
#include "ui/ThumpwrightContent.h"

// The rings picture is made once per editor; this is what opening an editor pays for it.
static void BM_MakeRingsImage (benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (makeRingsImage (760, 9, 3));
}
BENCHMARK (BM_MakeRingsImage)->Unit (benchmark::kMillisecond);

// A card outline, built on every repaint of a slot card.
static void BM_RoughRectangle (benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (roughRectangle ({ 4.0f, 4.0f, 247.0f, 420.0f }, 101, 1.2f, 14.0f));
}
BENCHMARK (BM_RoughRectangle);

// One repaint of the whole frame at the design size with its caches warm.
static void BM_ContentRepaint (benchmark::State& state)
{
    ThumpwrightProcessor processor;
    ThumpwrightContent content (processor);
    juce::Image target (juce::Image::RGB, 820, 780, true);
    {
        juce::Graphics g (target);
        content.paintEntireComponent (g, true);
    }

    for (auto _ : state)
    {
        juce::Graphics g (target);
        content.paintEntireComponent (g, true);
    }
}
BENCHMARK (BM_ContentRepaint)->Unit (benchmark::kMillisecond);
