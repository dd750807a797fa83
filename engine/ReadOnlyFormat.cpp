/*
 * Answers JUCE's format queries for decoders that cannot write, and settles who owns a reader and
 * its stream after an attempt to open.
 */
#include "ReadOnlyFormat.h"

juce::Array<int> ReadOnlyFormat::getPossibleSampleRates() { return {}; }
juce::Array<int> ReadOnlyFormat::getPossibleBitDepths() { return {}; }
bool ReadOnlyFormat::canDoStereo() { return true; }
bool ReadOnlyFormat::canDoMono() { return true; }
bool ReadOnlyFormat::isCompressed() { return true; }

juce::AudioFormatWriter* ReadOnlyFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                          const juce::StringPairArray&, int)
{
    return nullptr;
}

juce::AudioFormatReader* OpeningReader::handOver (std::unique_ptr<OpeningReader> reader, bool opened,
                                                  bool deleteStreamIfOpeningFails)
{
    if (opened)
        return reader.release();

    // The reader is destroyed on return and its destructor deletes `input`, so clearing it first
    // leaves the caller's stream alive.
    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr;
    return nullptr;
}
