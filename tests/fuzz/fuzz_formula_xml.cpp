// The strict XML reader of formula files, alone and in memory.
#include "ReaderFuzzing.h"
#include "engine/FormulaXml.h"

using fuzz_support::require;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto tree = readFormulaData (data, size);
    if (! tree.isValid())
        return 0;

    fuzz_support::requireSoundTree (tree);

    // What a formula read can hold, written in the formula files' layout, reads again as the same tree.
    auto kept = tree.createCopy();
    keepOnlyXmlContent (kept);
    const auto xml = kept.createXml();
    require (xml != nullptr, "a tree read turns into XML");

    juce::MemoryOutputStream written;
    xml->writeTo (written, {});
    const auto again = readFormulaXml (written.toUTF8());
    require (again.isValid(), "the XML written for a tree read reads again");
    require (again.isEquivalentTo (kept), "a tree read, written and read again is the same tree");
    return 0;
}
