// The strict XML reader of formula files, alone and in memory.
#include "ReaderFuzzing.h"
#include "engine/FormulaXml.h"

#include <vector>

using fuzz_support::require;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // The file reader hands over the bytes with a NUL just past them, as loadFormula does.
    std::vector<char> bytes (data, data + size);
    bytes.push_back (0);
    const auto tree = readFormulaFileText (bytes.data(), size);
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
