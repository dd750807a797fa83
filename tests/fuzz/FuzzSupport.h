#pragma once

#include <JuceHeader.h>
#include "engine/StateAndFormula.h"
#include "engine/ThumpwrightProcessor.h"
#include "../TestAudio.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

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

/** The run's own HOME, on a memory file system where there is one: every input writes and
    replaces files (with their fsync) there, and a disk would spend most of the run on them. */
inline juce::File& home()
{
    static juce::File folder;
    return folder;
}

/** JUCE's message manager, and a HOME of its own so that restored ingredients land in a
    scratch folder. */
inline void initialise()
{
    std::string pattern = "/tmp/thumpwright-fuzz-home-XXXXXX";
    if (juce::File ("/dev/shm").isDirectory() && access ("/dev/shm", W_OK) == 0)
        pattern = "/dev/shm/thumpwright-fuzz-home-XXXXXX";
    home() = testing_support::makeScratchHome (pattern);

    session().juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    session().first = std::make_unique<ThumpwrightProcessor>();
    session().second = std::make_unique<ThumpwrightProcessor>();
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
        if (home().getFileName().startsWith ("thumpwright-fuzz-home-"))
            home().deleteRecursively();
    });
}

inline const juce::File& scratchFolder()
{
    static const auto folder = testing_support::scratchFolder();
    return folder;
}

/** Puts the input where the code under test will open it. A plain overwrite: the atomic
    replace with its fsync that JUCE's own writers do would cost more than the load itself. */
inline bool writeInputFile (const juce::File& file, const uint8_t* data, size_t size)
{
    std::FILE* f = std::fopen (file.getFullPathName().toRawUTF8(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite (data, 1, size, f) == size;
    return std::fclose (f) == 0 && ok;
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
    const auto folder = ingredientsFolder (p);
    if (folder.isDirectory())
        folder.deleteRecursively();
}
} // namespace fuzz_support
