#include "SampleFormats.h"
#include "Mp3AudioFormat.h"

namespace
{
constexpr juce::int64 wholeFileLimit = 16 * 1024 * 1024;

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

/** Sample files are mostly small: such a file is read whole, in one go, rather than in the many
    small reads JUCE's readers make (a damaged header that declares more than the file holds
    would otherwise cost a read call per block past its end). A larger file is read as it is
    needed, since at most ten seconds of it are kept. */
std::unique_ptr<juce::InputStream> openSampleStream (const juce::File& file)
{
    if (file.getSize() > wholeFileLimit)
        return file.createInputStream();

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return {};
    return std::make_unique<juce::MemoryInputStream> (std::move (bytes));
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

    auto stream = openSampleStream (file);
    if (stream == nullptr)
        return {};

    // The formats the ending names first; when each of those refuses the file, the others.
    for (const bool byEnding : { true, false })
    {
        for (auto* format : manager)
        {
            if (format->canHandleFile (file) != byEnding || ! stream->setPosition (0))
                continue;

            if (auto* reader = format->createReaderFor (stream.get(), false))
            {
                stream.release();
                return keepIfUsable (reader);
            }
        }
    }

    return {};
}
