#pragma once

#include <JuceHeader.h>

#include <memory>

/** What the sample formats that this code decodes itself share: they only read (there is no
    writer, and no rates or depths to offer one), take mono and stereo, and are compressed. */
class ReadOnlyFormat : public juce::AudioFormat
{
public:
    using juce::AudioFormat::AudioFormat;

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override;
    bool canDoMono() override;
    bool isCompressed() override;

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override;

    using juce::AudioFormat::createWriterFor;
};

/** A reader that owns its stream once made, as every JUCE reader does, but that may fail to
    open: it then gives the stream back to a caller that keeps it, such as a format manager
    that tries the next format on the same stream. */
class OpeningReader : public juce::AudioFormatReader
{
public:
    using juce::AudioFormatReader::AudioFormatReader;

    /** The reader for createReaderFor to return: this one when it opened, else none, its stream
        deleted with it or left with the caller as `deleteStreamIfOpeningFails` asks. */
    static juce::AudioFormatReader* handOver (std::unique_ptr<OpeningReader> reader, bool opened,
                                              bool deleteStreamIfOpeningFails);
};
