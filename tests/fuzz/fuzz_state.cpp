#include "FuzzSupport.h"
#include "engine/StateTreeReader.h"

static void restoreAndCheck (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz_support::initialise();

    // One whole round first, so JUCE's lazily made singletons do not look like leaks of the first input.
    juce::MemoryBlock state;
    fuzz_support::first().getStateInformation (state);
    restoreAndCheck (static_cast<const uint8_t*> (state.getData()), state.getSize());
    fuzz_support::shutDownAtExit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    restoreAndCheck (data, size);
    return 0;
}

static void restoreAndCheck (const uint8_t* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max())
        return;

    auto& processor = fuzz_support::first();
    processor.setStateInformation (data, (int) size);
    fuzz_support::checkInvariants (processor);

    // Whatever was restored, the state written now must be one that restores again.
    juce::MemoryBlock written;
    processor.getStateInformation (written);
    if (! readStateTree (written.getData(), written.getSize()).isValid())
        abort();

    auto& again = fuzz_support::second();
    again.setStateInformation (written.getData(), (int) written.getSize());
    fuzz_support::checkInvariants (again);
    for (size_t i = 0; i < processor.params.size(); ++i)
        if (! fuzz_support::closeEnough (processor.params[i]->load(), again.params[i]->load()))
            abort();

    fuzz_support::removeIngredients (processor);
}
