#include "SampleFormats.h"
#include "Mp3AudioFormat.h"

namespace
{
/** JUCE's WAV and AIFF readers convert only 8, 16, 24 and 32-bit samples and deliver nothing of
    any other depth, so such a file is refused rather than loaded as silence. */
bool deliversItsSamples (const juce::AudioFormatReader& reader)
{
    const auto format = reader.getFormatName();
    if (format != "WAV file" && format != "AIFF file")
        return true;

    const auto bits = reader.bitsPerSample;
    return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

std::unique_ptr<juce::AudioFormatReader> keepIfUsable (juce::AudioFormatReader* reader)
{
    std::unique_ptr<juce::AudioFormatReader> owned (reader);
    if (owned != nullptr && ! deliversItsSamples (*owned))
        owned.reset();
    return owned;
}

/** The first format that is not among those the file's ending names and that reads its content. */
std::unique_ptr<juce::AudioFormatReader> readerByContent (juce::AudioFormatManager& manager, const juce::File& file)
{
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
            return keepIfUsable (reader);
        }
    }

    return {};
}
} // namespace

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

    if (auto* reader = manager.createReaderFor (file))
        return keepIfUsable (reader);

    return readerByContent (manager, file);
}
