/*
 * Feeds arbitrary bytes to a processor as a formula file and aborts when the state breaks an
 * invariant or a saved formula fails to reload with matching parameters. The warm-up round and
 * each fuzz input share one path: the first processor loads and saves, the second loads what was
 * saved.
 */
#include "FuzzSupport.h"
#include "engine/EmbeddedFlac.h"

static void loadAndCheck (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Must run before first(), which dereferences a pointer that is null until then.
    fuzz_support::initialise();

    // One whole round with an embedded sample first, so JUCE's lazily made singletons do not
    // look like leaks of the first input.
    auto& processor = fuzz_support::first();
    juce::AudioBuffer<float> kick (1, 256);
    // At 0.05 radians a step, 256 samples hold about two sine cycles, peaking near 0.5.
    for (int i = 0; i < kick.getNumSamples(); ++i)
        kick.setSample (0, i, std::sin ((float) i * 0.05f) * 0.5f);
    juce::MemoryBlock flac;
    encodeSampleAsFlac (kick, 44100.0, flac);
    auto tree = processor.apvts.copyState();
    tree.appendChild (juce::ValueTree ("EMBED", { { "slot0", juce::Base64::toBase64 (flac.getData(), flac.getSize()) } }), nullptr);
    const auto text = tree.toXmlString();
    loadAndCheck (reinterpret_cast<const uint8_t*> (text.toRawUTF8()), text.getNumBytesAsUTF8());
    fuzz_support::shutDownAtExit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    loadAndCheck (data, size);
    return 0;
}

static void loadAndCheck (const uint8_t* data, size_t size)
{
    static const auto input = fuzz_support::scratchFolder().getChildFile ("input.kickformula");
    static const auto resaved = fuzz_support::scratchFolder().getChildFile ("resaved.kickformula");
    if (! fuzz_support::writeInputFile (input, data, size))
        return;

    auto& processor = fuzz_support::first();
    const bool loaded = processor.loadFormula (input);
    // Checked after a refused load too, since a refusal must also leave valid state.
    fuzz_support::checkInvariants (processor);

    // A formula the processor writes must always load again, into the same parameters.
    if (loaded)
    {
        if (! processor.saveFormula (resaved))
            abort();

        auto& again = fuzz_support::second();
        if (! again.loadFormula (resaved))
            abort();
        fuzz_support::checkInvariants (again);
        // The tolerance grows with the value: at 100 it is 1.0e-4 * 101, about 0.0101.
        for (size_t i = 0; i < processor.params.size(); ++i)
            if (! fuzz_support::closeEnough (processor.params[i]->load(), again.params[i]->load()))
                abort();
    }

    fuzz_support::removeIngredients (processor);
}
