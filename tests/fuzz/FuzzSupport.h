#pragma once

#include <JuceHeader.h>
#include "engine/ThumpwrightProcessor.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace fuzz_support
{
/** Everything that lives for the whole run. Two processors serve every input: each input
    restores over whatever the one before it left, which any restore must cope with, and
    building 202 parameters per input would spend most of the run. */
struct Session
{
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
    std::unique_ptr<ThumpwrightProcessor> first, second;
};

inline Session& session()
{
    static auto* s = new Session();
    return *s;
}

/** JUCE's message manager, and a HOME of its own so that restored ingredients land in a
    scratch folder. */
inline void initialise()
{
    session().juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    session().first = std::make_unique<ThumpwrightProcessor>();
    session().second = std::make_unique<ThumpwrightProcessor>();

    char pattern[] = "/tmp/thumpwright-fuzz-home-XXXXXX";
    if (const char* home = mkdtemp (pattern))
        setenv ("HOME", home, 1);
}

/** Called at the end of initialising, once JUCE's own statics exist: the session then goes
    at exit before they do, in the order JUCE expects. */
inline void shutDownAtExit()
{
    std::atexit ([]
    {
        session().second.reset();
        session().first.reset();
        session().juce.reset();
    });
}

inline juce::File scratchFolder()
{
    auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("scratch");
    folder.createDirectory();
    return folder;
}

inline ThumpwrightProcessor& first()  { return *session().first; }
inline ThumpwrightProcessor& second() { return *session().second; }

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
