// Frame costs of the animated and full-page pictures: the cauldron is redrawn about 33
// times a second while it shows, the smoke every 30 ms while it runs, the result page on
// every change.
#include <benchmark/benchmark.h>
#include <JuceHeader.h>

#include "engine/ThumpwrightProcessor.h"
#include "ui/CauldronComponent.h"
#include "ui/ResultPage.h"
#include "ui/SmokeOverlay.h"

#include <cmath>

namespace
{
/** A processor whose active slots all hold a decaying tone, loaded the ordinary way. */
struct LoadedProcessor
{
    explicit LoadedProcessor (int activeSlots)
    {
        // createTempFile only picks an unused name, so the folder still has to be created.
        const auto folder = juce::File::createTempFile ("cooking-bench");
        folder.createDirectory();
        processor.setNumActiveSlots (activeSlots);

        for (int slot = 0; slot < activeSlots; ++slot)
        {
            juce::AudioBuffer<float> tone (1, 22050);
            // The step of 0.01 radians per sample and slot puts slot 0 near 140 Hz and each
            // further slot about 70 Hz higher. Over the half second the level falls to about 2.5%
            // of its start.
            for (int i = 0; i < tone.getNumSamples(); ++i)
                tone.setSample (0, i, 0.8f * std::exp (-i / 6000.0f) * std::sin (0.01f * (float) (slot + 2) * (float) i));

            const auto file = folder.getChildFile ("layer" + juce::String (slot) + ".wav");
            if (auto stream = file.createOutputStream())
            {
                juce::WavAudioFormat wav;
                if (std::unique_ptr<juce::AudioFormatWriter> writer { wav.createWriterFor (stream.get(), 44100.0, 1, 24, {}, 0) })
                {
                    // The writer owns the stream only once it has been created, so the release
                    // waits until here; had creation failed, the unique_ptr would still delete the
                    // stream.
                    stream.release();
                    writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
                }
            }
            // The writer and its stream went out of scope above, which completes the WAV header
            // and closes the file before it is read.
            processor.loadSample (slot, file);
        }
        folder.deleteRecursively();
    }

    ThumpwrightProcessor processor;
};

// Draws c and its children from c's own origin, without a window. The image is not cleared first,
// so each frame lands on top of the last one, and it must be as large as c or the rest is clipped.
void paintInto (juce::Component& c, juce::Image& image)
{
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
}
} // namespace

static void CauldronFrame (benchmark::State& state)
{
    LoadedProcessor loaded ((int) state.range (0));
    CauldronComponent picture (loaded.processor);
    picture.setSize (788, 178);
    // With the timer stopped, the picture moves on only through the explicit calls below.
    picture.stopTimer();
    for (int i = 0; i < 4; ++i)
        picture.addSplash (juce::Colours::orange);
    // Runs the animation in by 25 ticks, about three quarters of a second at 33 ticks a second,
    // before timing starts.
    for (int i = 0; i < 25; ++i)
        picture.timerCallback();

    juce::Image image (juce::Image::ARGB, 788, 178, true);
    for (auto _ : state)
    {
        // The tick is timed together with the paint, so successive frames differ.
        picture.timerCallback();
        paintInto (picture, image);
    }
}
BENCHMARK (CauldronFrame)->Arg (3)->Arg (10)->Unit (benchmark::kMicrosecond);

static void SmokeFrame (benchmark::State& state)
{
    SmokeOverlay smoke;
    smoke.setSize (820, 780);
    smoke.play ({});
    smoke.stopTimer();
    // Brings the smoke 21 ticks of 30 ms, or 630 ms, into its run. The timed loop does not tick,
    // so it paints that same moment over and over.
    for (int i = 0; i < 21; ++i)
        smoke.timerCallback();

    juce::Image image (juce::Image::ARGB, 820, 780, true);
    for (auto _ : state)
        paintInto (smoke, image);
}
BENCHMARK (SmokeFrame)->Unit (benchmark::kMicrosecond);

static void ResultPageFrame (benchmark::State& state)
{
    ThumpwrightProcessor processor;
    // The result is filled in by hand, so no cook has to run before the page can be drawn.
    processor.elixirName = "ELIXIR #12";
    processor.elixirFile = juce::File ("/tmp/Thumpwright/Elixirs/Elixir_20250301-214501_0a3f.wav");
    processor.elixirOverview.resize (512);
    // The curve falls from 1 to about 0.37 at point 90 and is close to zero at the last point.
    for (size_t i = 0; i < 512; ++i)
        processor.elixirOverview[i] = std::exp (-(float) i / 90.0f);

    ResultPage page (processor, {});
    // The position has no effect on the drawing, which starts at the page's own origin, so an
    // image of 788 by 658 holds it whole.
    page.setBounds (16, 80, 788, 658);
    juce::Image image (juce::Image::ARGB, 788, 658, true);
    for (auto _ : state)
        paintInto (page, image);
}
BENCHMARK (ResultPageFrame)->Unit (benchmark::kMicrosecond);
