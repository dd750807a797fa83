// The strict reader of the binary value-tree stream, alone and in memory.
#include "ReaderFuzzing.h"
#include "engine/StateTreeReader.h"

using fuzz_support::require;

static juce::MemoryBlock streamOf (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto tree = readStateTree (data, size);
    if (! tree.isValid())
        return 0;

    fuzz_support::requireSoundTree (tree);

    // A tree that reads writes back into a stream that reads as the same tree: written again it
    // gives the same bytes (compared as bytes, since a NaN value equals nothing).
    const auto written = streamOf (tree);
    const auto again = readStateTree (written.getData(), written.getSize());
    require (again.isValid(), "the stream of a tree read reads again");
    require (streamOf (again) == written, "a tree read, written and read again writes the same bytes");

    // Whatever follows the end of the tree is ignored.
    juce::MemoryBlock followed (written);
    followed.append (data, size);
    require (streamOf (readStateTree (followed.getData(), followed.getSize())) == written,
             "bytes after the end of a tree change nothing");
    return 0;
}
