#include "SampleFormats.h"
#include "Mp3AudioFormat.h"

void registerSampleFormats (juce::AudioFormatManager& manager)
{
    manager.registerFormat (new juce::WavAudioFormat(), true);
    manager.registerFormat (new juce::AiffAudioFormat(), false);
    manager.registerFormat (new juce::FlacAudioFormat(), false);
    manager.registerFormat (new juce::OggVorbisAudioFormat(), false);
    manager.registerFormat (new Mp3AudioFormat(), false);
}

std::unique_ptr<juce::AudioFormatReader> createSampleReader (juce::AudioFormatManager& manager,
                                                             const juce::File& file)
{
    // Only a regular file: a folder opens as a stream whose reads fail, and FLAC's decoder waits
    // for such a stream forever.
    if (! file.existsAsFile())
        return {};

    bool named = false;
    for (auto* format : manager)
        named = named || format->canHandleFile (file);

    if (! named)
        return {};

    if (std::unique_ptr<juce::AudioFormatReader> reader { manager.createReaderFor (file) })
        return reader;

    std::unique_ptr<juce::InputStream> stream (file.createInputStream());
    if (stream == nullptr)
        return {};

    for (auto* format : manager)
    {
        if (format->canHandleFile (file) || ! stream->setPosition (0))
            continue;

        if (auto* reader = format->createReaderFor (stream.get(), false))
        {
            stream.release();
            return std::unique_ptr<juce::AudioFormatReader> (reader);
        }
    }

    return {};
}
