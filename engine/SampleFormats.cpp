#include "SampleFormats.h"
#include "Mp3AudioFormat.h"
#include "OggVorbisFormat.h"
#include "RegularFile.h"

#include <cstring>

namespace
{
constexpr juce::int64 wholeFileLimit = 64 * 1024 * 1024;   // above the 61 MB that ten seconds can take
constexpr int readerBlockBytes = 480 * 3 * 4;                // JUCE's WAV and AIFF readers read in blocks of this size

/** A frame of `channels` x `bits` that JUCE's WAV and AIFF readers can take in one block. */
bool fitsReaderBlock (juce::uint32 channels, juce::uint32 bits)
{
    return (juce::int64) channels * bits / 8 <= readerBlockBytes;
}

/** JUCE's WAV and AIFF readers convert only 8, 16, 24 and 32-bit samples and deliver nothing of
    any other depth, so such a file is refused rather than loaded as silence. */
bool deliversItsSamples (const juce::AudioFormatReader& reader)
{
    const auto format = reader.getFormatName();
    if (format != "WAV file" && format != "AIFF file")
        return true;

    // A frame larger than their read block would make them loop for ever without reading.
    const auto bits = reader.bitsPerSample;
    return (bits == 8 || bits == 16 || bits == 24 || bits == 32) && fitsReaderBlock (reader.numChannels, bits);
}

std::unique_ptr<juce::AudioFormatReader> keepIfUsable (juce::AudioFormatReader* reader)
{
    std::unique_ptr<juce::AudioFormatReader> owned (reader);
    if (owned != nullptr && ! deliversItsSamples (*owned))
        owned.reset();
    return owned;
}

bool isOneOf (const char* id, std::initializer_list<const char*> names)
{
    for (const auto* name : names)
        if (std::memcmp (id, name, 4) == 0)
            return true;
    return false;
}

/** Readies a WAV or AIFF file held in memory for JUCE's readers; false when they must not see it.

    A sample's metadata is never used, yet those readers parse cue points, markers, comments and
    their kin in time that grows with the square of their count, so a damaged count can hold the
    message thread for many seconds: every chunk but those the sound is read from is renamed to
    one the readers skip. And a header declaring frames larger than the readers' block is refused
    here, before a reader names each of its (up to 65535) channels. The walk follows the readers'
    own: RIFF chunks padded to even lengths, AIFF chunks to even positions. */
bool prepareForJuceReaders (juce::MemoryBlock& bytes)
{
    auto* data = static_cast<char*> (bytes.getData());
    const auto size = bytes.getSize();
    if (size < 12)
        return true;

    const bool riff = isOneOf (data, { "RIFF", "RF64" }) && isOneOf (data + 8, { "WAVE" });
    const bool form = isOneOf (data, { "FORM" }) && isOneOf (data + 8, { "AIFF", "AIFC" });
    if (! riff && ! form)
        return true;

    for (size_t at = 12; at + 8 <= size;)
    {
        char* const id = data + at;
        const auto length = riff ? juce::ByteOrder::littleEndianInt (id + 4) : juce::ByteOrder::bigEndianInt (id + 4);
        const auto* body = id + 8;

        // (A WAV reader works out a depth above 64 bits from the byte rate instead: left to it.)
        if (riff && isOneOf (id, { "fmt " }) && at + 24 <= size && juce::ByteOrder::littleEndianShort (body + 14) <= 64
            && ! fitsReaderBlock (juce::ByteOrder::littleEndianShort (body + 2), juce::ByteOrder::littleEndianShort (body + 14)))
            return false;

        if (form && isOneOf (id, { "COMM" }) && at + 16 <= size
            && ! fitsReaderBlock (juce::ByteOrder::bigEndianShort (body), juce::ByteOrder::bigEndianShort (body + 6)))
            return false;

        if (! (riff ? isOneOf (id, { "fmt ", "data", "fact", "ds64" }) : isOneOf (id, { "COMM", "SSND", "FVER" })))
            std::memcpy (id, "JUNK", 4);

        if (length == 0xffffffffu)   // an RF64 data chunk, whose length is in "ds64"
            break;

        const auto end = at + 8 + (size_t) length;
        at = riff ? end + (length & 1) : end + (end & 1);
    }

    return true;
}

/** Sample files are mostly small: such a file is read whole, in one go, rather than in the many
    small reads JUCE's readers make (a damaged header that declares more than the file holds
    would otherwise cost a read call per block past its end), and its metadata is hidden. A
    larger file is read as it is needed, since at most ten seconds of it are kept. */
std::unique_ptr<juce::InputStream> openSampleStream (const juce::File& file)
{
    if (file.getSize() > wholeFileLimit)
        return file.createInputStream();

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return {};
    if (! prepareForJuceReaders (bytes))
        return {};
    return std::make_unique<juce::MemoryInputStream> (std::move (bytes));
}
} // namespace

void registerSampleFormats (juce::AudioFormatManager& manager)
{
    manager.registerFormat (new juce::WavAudioFormat(), true);
    manager.registerFormat (new juce::AiffAudioFormat(), false);
    manager.registerFormat (new juce::FlacAudioFormat(), false);
    manager.registerFormat (new OggVorbisFormat(), false);
    manager.registerFormat (new Mp3AudioFormat(), false);
}

std::unique_ptr<juce::AudioFormatReader> createSampleReader (juce::AudioFormatManager& manager,
                                                             const juce::File& file)
{
    // Only a regular file: a folder opens as a stream whose reads fail, and FLAC's decoder waits
    // for such a stream forever; opening a pipe waits for a writer.
    if (! isRegularFile (file))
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
