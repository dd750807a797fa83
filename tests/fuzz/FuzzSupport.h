#pragma once

#include <JuceHeader.h>
#include "engine/ThumpwrightProcessor.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace fuzz_support
{
/** JUCE's message manager for the whole run, and a HOME of its own so that restored
    ingredients land in a scratch folder. */
inline void initialise()
{
    // Never destroyed: at exit JUCE's own statics go first, and the fuzzer's process ends anyway.
    static auto* juce = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juce);

    char pattern[] = "/tmp/thumpwright-fuzz-home-XXXXXX";
    if (const char* home = mkdtemp (pattern))
        setenv ("HOME", home, 1);
}

inline juce::File scratchFolder()
{
    auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("scratch");
    folder.createDirectory();
    return folder;
}

/** Two processors that live for the whole run: every input restores over whatever the one
    before it left, which any restore must cope with, and building 202 parameters per input
    would spend most of the run. */
inline ThumpwrightProcessor& first()
{
    static auto* p = new ThumpwrightProcessor();
    return *p;
}

inline ThumpwrightProcessor& second()
{
    static auto* p = new ThumpwrightProcessor();
    return *p;
}

/** Equal but for the rounding of a value's trip through its normalised form. */
inline bool closeEnough (float a, float b)
{
    return std::abs (a - b) <= 1.0e-4f * (1.0f + std::abs (a));
}

/** What must hold after any restore, whatever it was given. */
inline void checkInvariants (ThumpwrightProcessor& p)
{
    for (auto* value : p.params)
        if (! std::isfinite (value->load()))
            abort();

    const int active = p.numActiveSlots.load();
    if (active < 3 || active > 10 || active != p.getNumActiveSlots())
        abort();

    if (p.apvts.state.getChildWithName ("EMBED").isValid())
        abort();

    for (int i = 0; i < 10; ++i)
        if (p.getSampleName (i).isEmpty() != (p.slots[(size_t) i].sample.getNumSamples() == 0))
            abort();
}

/** Drops the copies of embedded samples that the inputs wrote, so a long run stays small. */
inline void removeIngredients (ThumpwrightProcessor& p)
{
    const auto folder = p.getElixirFolder().getSiblingFile ("Ingredients");
    if (folder.isDirectory())
        folder.deleteRecursively();
}
} // namespace fuzz_support
