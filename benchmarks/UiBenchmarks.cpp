#include <benchmark/benchmark.h>
#include <JuceHeader.h>

#include "engine/ThumpwrightProcessor.h"
#include "ui/RoughDrawing.h"
#include "ui/ThumpwrightContent.h"
#include "ui/ThumpwrightEditor.h"

// The rings picture is made once per editor; this is what opening an editor pays for it.
static void BM_MakeRingsImage (benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (makeRingsImage (760, 9, 3));
}
BENCHMARK (BM_MakeRingsImage)->Unit (benchmark::kMillisecond);

// The blur alone, on the stroked rings: what the picture costs beyond drawing its strokes.
// Argument 1 blurs with JUCE's own convolution instead, which gives the same bytes.
static void BM_BlurRings (benchmark::State& state)
{
    const bool byJuce = state.range (0) != 0;
    const auto strokes = drawRingStrokes (760, 9, 3);
    juce::ImageConvolutionKernel blur (7);
    blur.createGaussianBlur (2.5f);

    for (auto _ : state)
    {
        auto image = strokes.createCopy();
        if (byJuce)
            blur.applyToImage (image, image, image.getBounds());
        else
            convolveInPlace (image, blur);
        benchmark::DoNotOptimize (image);
    }
}
BENCHMARK (BM_BlurRings)->ArgName ("byJuce")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

namespace
{
/** Paints a freshly built editor whole, as its window does when it first shows; only the
    paint is timed, or also the rings picture made afresh when freshRings is set. */
void firstPaint (benchmark::State& state, bool freshRings)
{
    ThumpwrightProcessor processor;
    juce::Image target (juce::Image::RGB, 820, 780, true);

    for (auto _ : state)
    {
        state.PauseTiming();
        auto editor = std::make_unique<ThumpwrightEditor> (processor);
        state.ResumeTiming();

        if (freshRings)
            benchmark::DoNotOptimize (makeRingsImage (760, 9, 3));

        {
            juce::Graphics g (target);
            editor->paintEntireComponent (g, true);
        }

        state.PauseTiming();
        editor.reset();
        state.ResumeTiming();
    }
}
} // namespace

// Opening an editor: the rings picture made afresh (the first editor of a process) and the
// first full paint.
static void BM_EditorOpenRingsAndFirstPaint (benchmark::State& state) { firstPaint (state, true); }
BENCHMARK (BM_EditorOpenRingsAndFirstPaint)->Unit (benchmark::kMillisecond);

// The first full paint of every later editor, which shares the rings picture.
static void BM_EditorFirstPaint (benchmark::State& state) { firstPaint (state, false); }
BENCHMARK (BM_EditorFirstPaint)->Unit (benchmark::kMillisecond);

// Building an editor and painting it whole once, with the shared rings picture.
static void BM_OpenEditor (benchmark::State& state)
{
    ThumpwrightProcessor processor;
    juce::Image target (juce::Image::RGB, 820, 780, true);

    for (auto _ : state)
    {
        ThumpwrightEditor editor (processor);
        juce::Graphics g (target);
        editor.paintEntireComponent (g, true);
    }
}
BENCHMARK (BM_OpenEditor)->Unit (benchmark::kMillisecond);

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
