#include <benchmark/benchmark.h>
#include <JuceHeader.h>

#include "engine/ThumpwrightProcessor.h"
#include "ui/CauldronComponent.h"
#include "ui/CauldronPage.h"
#include "ui/Palette.h"
#include "ui/SlotComponent.h"
#include "ui/ThumpwrightEditor.h"
#include "ui/ThumpwrightLookAndFeel.h"

#include <cmath>

namespace
{
/** A three-second sine in every active slot, so every card draws a full waveform on the
    longest time axis there is. */
void loadLongSamples (ThumpwrightProcessor& processor, int numSlots)
{
    const auto folder = juce::File::createTempFile ("cauldron-bench");
    folder.createDirectory();
    for (int slot = 0; slot < numSlots; ++slot)
    {
        const int n = 3 * 44100;
        juce::AudioBuffer<float> buffer (1, n);
        for (int i = 0; i < n; ++i)
            buffer.setSample (0, i, 0.8f * std::sin (0.01f * (float) (i * (slot + 1))) * std::exp (-2.0f * (float) i / (float) n));

        const auto file = folder.getChildFile ("layer" + juce::String (slot) + ".wav");
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 1, 16, {}, 0));
            writer->writeFromAudioSampleBuffer (buffer, 0, n);
        }
        processor.loadSample (slot, file);
    }
    folder.deleteRecursively();
}

/** The first component of type T in the tree under root, or nullptr. */
template <typename T>
T* findIn (juce::Component& root)
{
    if (auto* found = dynamic_cast<T*> (&root))
        return found;

    for (auto* child : root.getChildren())
        if (auto* found = findIn<T> (*child))
            return found;

    return nullptr;
}
} // namespace

// One tick of the cauldron page at rest with a loaded slot, as the window repaints it: the
// area that the picture asks to repaint, drawn through the editor with all that lies under
// and over it there.
static void BM_CauldronTickRepaint (benchmark::State& state)
{
    ThumpwrightProcessor processor;
    loadLongSamples (processor, 1);
    ThumpwrightEditor editor (processor);
    auto* picture = findIn<CauldronComponent> (editor);
    const auto area = editor.getLocalArea (picture, picture->getPictureBounds());

    juce::Image target (juce::Image::RGB, editor.getWidth(), editor.getHeight(), true);
    {
        juce::Graphics g (target);
        editor.paintEntireComponent (g, true);
    }

    for (auto _ : state)
    {
        picture->timerCallback();
        juce::Graphics g (target);
        g.reduceClipRegion (area);
        editor.paintEntireComponent (g, true);
    }
    state.counters["area px"] = (double) (area.getWidth() * area.getHeight());
}
BENCHMARK (BM_CauldronTickRepaint)->Unit (benchmark::kMillisecond);

// One repaint of a loaded card: the frame, the waveform's columns, the texts and the controls.
static void BM_PaintLoadedCard (benchmark::State& state)
{
    ThumpwrightProcessor processor;
    loadLongSamples (processor, 1);
    ThumpwrightLookAndFeel lookAndFeel;
    SlotComponent card (processor, 0, slotIdentities[0].name, slotIdentities[0].tagLine, juce::Colour (slotIdentities[0].colour));
    card.setLookAndFeel (&lookAndFeel);
    card.setSize (247, 424);

    juce::Image target (juce::Image::RGB, 247, 424, true);
    for (auto _ : state)
    {
        juce::Graphics g (target);
        card.paintEntireComponent (g, true);
    }
    card.setLookAndFeel (nullptr);
}
BENCHMARK (BM_PaintLoadedCard)->Unit (benchmark::kMillisecond);

// What a change broadcast costs the page with ten loaded cards: the cards are kept, their
// locks re-read and the whole strip repainted.
static void BM_RefreshAndRepaintTenCards (benchmark::State& state)
{
    ThumpwrightProcessor processor;
    processor.setNumActiveSlots (10);
    loadLongSamples (processor, 10);
    ThumpwrightLookAndFeel lookAndFeel;
    CauldronPage page (processor);
    page.setLookAndFeel (&lookAndFeel);
    page.setSize (788, 658);

    auto& strip = page.getSlotHolder();
    juce::Image target (juce::Image::RGB, strip.getWidth(), strip.getHeight(), true);
    for (auto _ : state)
    {
        page.rebuildSlots();
        page.refreshLocks();
        juce::Graphics g (target);
        strip.paintEntireComponent (g, true);
    }
    page.setLookAndFeel (nullptr);
}
BENCHMARK (BM_RefreshAndRepaintTenCards)->Unit (benchmark::kMillisecond);

// Adding a card and taking it away again: building a card's 17 knobs, 18 locks and their
// attachments.
static void BM_AddAndRemoveACard (benchmark::State& state)
{
    ThumpwrightProcessor processor;
    ThumpwrightLookAndFeel lookAndFeel;
    CauldronPage page (processor);
    page.setLookAndFeel (&lookAndFeel);
    page.setSize (788, 658);

    for (auto _ : state)
    {
        processor.setNumActiveSlots (4);
        page.rebuildSlots();
        processor.setNumActiveSlots (3);
        page.rebuildSlots();
    }
    page.setLookAndFeel (nullptr);
}
BENCHMARK (BM_AddAndRemoveACard)->Unit (benchmark::kMillisecond);
