#include "SampleFormats.h"
#include "Mp3AudioFormat.h"
#include "OggVorbisFormat.h"
#include "RegularFile.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
constexpr juce::int64 wholeFileLimit = 64 * 1024 * 1024;   // above the 61 MB that ten seconds can take
constexpr int readerBlockBytes = 480 * 3 * 4;                // JUCE's WAV and AIFF readers read in blocks of this size
constexpr int streamBufferBytes = 64 * 1024;
constexpr int maxTags = 8;                                   // ID3v2 tags skipped in front of the sound
constexpr int maxOggHeaderPages = 16;                        // first pages of an Ogg file searched for a Vorbis or FLAC stream
constexpr int maxChunks = 100000;                            // chunks walked in a WAV or AIFF file
constexpr int maxFlacBlocks = 1024;                          // metadata blocks walked in a FLAC file

/** How far into a file larger than the whole-read limit a decoder that reads straight through
    (FLAC, Ogg, MP3) may go past the start of its sound: far more than ten seconds of any of them
    take, yet a damaged file cannot make it search gigabytes for a frame sync. A FLAC file may
    need more; see `sequentialWindow`. */
constexpr juce::int64 sequentialWindowBytes = 16 * 1024 * 1024;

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

bool readAt (juce::InputStream& in, juce::int64 position, void* destination, int bytes)
{
    return position >= 0 && in.setPosition (position) && in.read (destination, bytes) == bytes;
}

//==============================================================================
/** What a file's bytes say it is, and what its reader needs to know of it. */
struct SampleView
{
    enum class Kind { unknown, wav, aiff, flac, ogg, otherOgg, mp3 };

    Kind kind = Kind::unknown;
    const char* ending = nullptr;        // the ending of the one format that reads it
    juce::int64 soundStart = 0;          // where the sound begins, after any ID3v2 tag and FLAC metadata
    juce::int64 flacBytesPerSecond = 0;  // of uncompressed sound, from a FLAC file's STREAMINFO
    bool usable = true;                  // false: a header JUCE's readers must not see
    std::vector<juce::int64> hidden;     // positions of chunk IDs the readers are to skip
};

/** The position after any ID3v2 tags from `position` on. */
juce::int64 skipId3v2Tags (juce::InputStream& in, juce::int64 position)
{
    for (int i = 0; i < maxTags; ++i)
    {
        juce::uint8 h[10];
        if (! readAt (in, position, h, 10) || std::memcmp (h, "ID3", 3) != 0 || h[3] == 0xff || h[4] == 0xff
            || ((h[6] | h[7] | h[8] | h[9]) & 0x80) != 0)
            break;

        const auto size = (juce::int64) ((h[6] << 21) | (h[7] << 14) | (h[8] << 7) | h[9]);
        position += 10 + size + ((h[5] & 0x10) != 0 ? 10 : 0);   // a footer repeats the header
    }
    return position;
}

/** True when one of the Ogg pages that begin streams, at the start of the file, begins a stream
    the Ogg reader decodes: its first packet is the Vorbis identification header, or the FLAC
    mapping's first header. */
bool beginsOggVorbisOrFlac (juce::InputStream& in, juce::int64 position)
{
    for (int page = 0; page < maxOggHeaderPages; ++page)
    {
        juce::uint8 h[27];
        if (! readAt (in, position, h, 27) || std::memcmp (h, "OggS", 4) != 0 || (h[5] & 0x02) == 0)
            return false;

        juce::uint8 segments[255];
        const int numSegments = h[26];
        if (! readAt (in, position + 27, segments, numSegments))
            return false;

        juce::int64 bodyBytes = 0;
        for (int i = 0; i < numSegments; ++i)
            bodyBytes += segments[i];

        char packet[7];
        const auto body = position + 27 + numSegments;
        if (bodyBytes >= 7 && readAt (in, body, packet, 7)
            && (std::memcmp (packet, "\x01vorbis", 7) == 0 || std::memcmp (packet, "\x7f" "FLAC", 5) == 0))
            return true;

        position = body + bodyBytes;
    }
    return false;
}

/** Reads a FLAC stream's metadata blocks from its "fLaC" at `position` on: the uncompressed
    bytes a second of it holds (from STREAMINFO, when that comes first) and where its frames
    begin (after its pictures, which may be large). */
void readFlacLayout (juce::InputStream& in, juce::int64 position, SampleView& view)
{
    juce::uint8 info[4 + 18];
    if (readAt (in, position + 4, info, (int) sizeof (info)) && (info[0] & 0x7f) == 0)
    {
        const auto* s = info + 4;
        const auto rate = (juce::int64) ((s[10] << 12) | (s[11] << 4) | (s[12] >> 4));
        const auto channels = (juce::int64) (((s[12] >> 1) & 7) + 1);
        const auto bits = (juce::int64) ((((s[12] & 1) << 4) | (s[13] >> 4)) + 1);
        view.flacBytesPerSecond = rate * channels * ((bits + 7) / 8);
    }

    auto at = position + 4;
    for (int block = 0; block < maxFlacBlocks; ++block)
    {
        juce::uint8 h[4];
        if (! readAt (in, at, h, 4))
            break;
        at += 4 + ((h[1] << 16) | (h[2] << 8) | h[3]);
        if ((h[0] & 0x80) != 0)
            break;
    }
    view.soundStart = at;
}

/** WAV format tags of data that another of the registered readers decodes: MP3, and the Vorbis
    modes. Such a file goes to that reader whole, as it always has. */
const char* codecEndingOfWavTag (int tag)
{
    if (tag == 0x55)
        return ".mp3";
    for (const int vorbis : { 0x674f, 0x6750, 0x6751, 0x676f, 0x6770, 0x6771 })
        if (tag == vorbis)
            return ".ogg";
    return nullptr;
}

/** Walks the chunks of a WAV or AIFF file, as JUCE's readers do: RIFF chunks padded to even
    lengths, AIFF chunks to even positions.

    A sample's metadata is never used, yet those readers parse cue points, markers, comments and
    their kin in time that grows with the square of their count, so a damaged count can hold the
    message thread for many seconds: every chunk but those the sound is read from is marked to be
    renamed to one the readers skip (in an RF64 file too, whose data chunk's length is in "ds64").
    A file is refused here when its format chunk is missing or cut short, when its sound chunk is
    missing (an AIFF reader would play its own header bytes as sound, or a rate it never read),
    or when it declares frames larger than the readers' block, before a reader names each of its
    (up to 65535) channels. A WAV file of MP3 or Vorbis data is left as it is for that reader. */
void walkChunks (juce::InputStream& in, bool riff, SampleView& view)
{
    const auto size = in.getTotalLength();
    bool haveFormat = false, haveSound = false, rf64 = false;
    juce::int64 containerEnd = 0, rf64DataLength = 0;

    char head[12];
    if (! readAt (in, 0, head, 12))
        return;

    // The readers look only inside the container's declared length; an RF64 file declares it in "ds64".
    rf64 = riff && isOneOf (head, { "RF64" });
    if (! rf64)
        containerEnd = 8 + (juce::int64) (riff ? juce::ByteOrder::littleEndianInt (head + 4) : juce::ByteOrder::bigEndianInt (head + 4));

    std::vector<juce::int64> hidden;
    juce::int64 at = 12;

    // Only what lies inside the container counts (the readers stop at its end, and files padded
    // past it are common), but the container's own length is in "ds64" for RF64.
    for (int count = 0; at <= size - 8 && (at < containerEnd || (rf64 && at == 12)); ++count)
    {
        if (count == maxChunks)
        {
            view.usable = false;
            return;
        }

        char id[8];
        if (! readAt (in, at, id, 8))
            break;

        juce::uint64 length = riff ? juce::ByteOrder::littleEndianInt (id + 4) : juce::ByteOrder::bigEndianInt (id + 4);
        const auto body = at + 8;
        if (rf64 && isOneOf (id, { "ds64" }) && at == 12)
        {
            char sizes[16];
            if (readAt (in, body, sizes, 16))
            {
                // Summed unsigned: a damaged length near the top of the range must not overflow.
                containerEnd = (juce::int64) (8 + juce::ByteOrder::littleEndianInt64 (sizes));
                rf64DataLength = (juce::int64) juce::ByteOrder::littleEndianInt64 (sizes + 8);
            }
        }
        else if (riff && isOneOf (id, { "fmt " }))
        {
            // Whole as far as the reader reads it: 16 bytes, or 40 of an extensible header.
            juce::uint8 format[40] {};
            const auto wanted = (int) std::min<juce::uint64> (length, sizeof (format));
            const bool whole = length >= 16 && readAt (in, body, format, wanted);
            if (whole)
            {
                auto tag = (int) juce::ByteOrder::littleEndianShort (format);
                if (tag == 0xfffe && length >= 40)   // extensible: the tag leads the subformat's GUID
                    tag = (int) juce::ByteOrder::littleEndianShort (format + 24);

                if (const auto* codec = codecEndingOfWavTag (tag))
                {
                    view.ending = codec;
                    view.hidden.clear();
                    return;
                }

                // (A WAV reader works out a depth above 64 bits from the byte rate instead: left to it.)
                const auto bits = juce::ByteOrder::littleEndianShort (format + 14);
                if (bits <= 64 && ! fitsReaderBlock (juce::ByteOrder::littleEndianShort (format + 2), bits))
                {
                    view.usable = false;
                    return;
                }
            }
            haveFormat = haveFormat || whole;
        }
        else if (! riff && isOneOf (id, { "COMM" }))
        {
            // Whole as far as the reader reads it: 18 bytes, and the compression type after them.
            juce::uint8 format[22];
            const bool whole = length >= 18 && readAt (in, body, format, length > 18 ? 22 : 18);
            if (whole && ! fitsReaderBlock (juce::ByteOrder::bigEndianShort (format), juce::ByteOrder::bigEndianShort (format + 6)))
            {
                view.usable = false;
                return;
            }
            haveFormat = haveFormat || whole;
        }
        else if (isOneOf (id, { riff ? "data" : "SSND" }))
        {
            haveSound = haveSound || riff || body + 8 <= size;
            if (riff && length == 0xffffffffu)
            {
                // An RF64 data chunk, whose length is in "ds64"; without one, nothing follows it.
                if (! rf64 || rf64DataLength <= 0)
                    break;
                length = (juce::uint64) rf64DataLength;
            }
        }
        else if (! (riff ? isOneOf (id, { "fact" }) : isOneOf (id, { "FVER" })))
        {
            hidden.push_back (at);
        }

        const auto end = (juce::uint64) body + length;
        at = (juce::int64) (riff ? end + (length & 1) : end + (end & 1));
    }

    view.usable = haveFormat && haveSound;
    view.hidden = std::move (hidden);
}

/** Reads what the file's first bytes say it is. */
SampleView identify (juce::InputStream& in)
{
    SampleView view;
    char head[12] {};
    if (readAt (in, 0, head, 12))
    {
        const bool riff = isOneOf (head, { "RIFF", "RF64" }) && isOneOf (head + 8, { "WAVE" });
        const bool form = isOneOf (head, { "FORM" }) && isOneOf (head + 8, { "AIFF", "AIFC" });
        if (riff || form)
        {
            view.kind = riff ? SampleView::Kind::wav : SampleView::Kind::aiff;
            view.ending = riff ? ".wav" : ".aiff";
            walkChunks (in, riff, view);
            return view;
        }
    }

    const auto start = skipId3v2Tags (in, 0);
    view.soundStart = start;

    char magic[4] {};
    if (readAt (in, start, magic, 4) && isOneOf (magic, { "fLaC" }))
    {
        view.kind = SampleView::Kind::flac;
        view.ending = ".flac";
        readFlacLayout (in, start, view);
    }
    else if (isOneOf (magic, { "OggS" }))
    {
        const bool readable = beginsOggVorbisOrFlac (in, start);
        view.kind = readable ? SampleView::Kind::ogg : SampleView::Kind::otherOgg;
        view.ending = readable ? ".ogg" : nullptr;
    }
    else if (startsWithMp3Frames (in, start))
    {
        view.kind = SampleView::Kind::mp3;
        view.ending = ".mp3";
    }
    return view;
}

//==============================================================================
/** A large sample file as its reader is to see it: read through a buffer (the decoders make
    many small reads, libmpg123 some of a single byte), with the chunk IDs the walk marked
    renamed, and ending, for a decoder that reads straight through, where ten seconds of its
    sound surely have. */
class SampleFileStream : public juce::InputStream
{
public:
    explicit SampleFileStream (std::unique_ptr<juce::InputStream> file)
        : source (file.release(), streamBufferBytes, true), length (source.getTotalLength())
    {
    }

    /** From here on, the chunk IDs at `renamedChunks` read as "JUNK" and the stream ends after
        `visibleBytes`. */
    void present (std::vector<juce::int64> renamedChunks, juce::int64 visibleBytes)
    {
        renamed = std::move (renamedChunks);
        std::sort (renamed.begin(), renamed.end());
        length = std::min (visibleBytes, source.getTotalLength());
        setPosition (0);
    }

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return position >= length; }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        position = juce::jlimit ((juce::int64) 0, length, newPosition);
        return source.setPosition (position);
    }

    int read (void* destination, int maxBytes) override
    {
        const auto wanted = (int) std::min ((juce::int64) std::max (0, maxBytes), length - position);
        if (wanted <= 0)
            return 0;

        if (source.getPosition() != position)
            source.setPosition (position);
        const int got = source.read (destination, wanted);
        if (got <= 0)
            return 0;

        auto* bytes = static_cast<char*> (destination);
        const auto from = std::lower_bound (renamed.begin(), renamed.end(), position - 3);
        for (auto it = from; it != renamed.end() && *it < position + got; ++it)
            for (int i = 0; i < 4; ++i)
                if (const auto at = *it + i - position; at >= 0 && at < got)
                    bytes[at] = "JUNK"[i];

        position += got;
        return got;
    }

private:
    juce::BufferedInputStream source;
    std::vector<juce::int64> renamed;   // ascending
    juce::int64 length;
    juce::int64 position = 0;
};

/** How much of a large file a decoder that reads straight through may see. */
juce::int64 sequentialWindow (const SampleView& view)
{
    const auto tenSecondsOfFlac = view.flacBytesPerSecond * 11 + 1024 * 1024;   // verbatim frames a little above raw
    return view.soundStart + std::max (sequentialWindowBytes, tenSecondsOfFlac);
}

/** Sample files are mostly small: such a file is read whole, in one go, rather than in the many
    small reads JUCE's readers make (a damaged header that declares more than the file holds
    would otherwise cost a read call per block past its end). A larger file is read as it is
    needed, through a buffer, since at most ten seconds of it are kept. Either way the file is
    identified by its bytes first, and gets no stream when they refuse it. */
std::unique_ptr<juce::InputStream> openSampleStream (const juce::File& file, SampleView& view)
{
    if (file.getSize() > wholeFileLimit)
    {
        auto whole = file.createInputStream();
        if (whole == nullptr)
            return {};

        auto stream = std::make_unique<SampleFileStream> (std::move (whole));
        view = identify (*stream);
        if (! view.usable)
            return {};

        const bool readsStraightThrough = view.kind != SampleView::Kind::aiff
                                       && ! (view.kind == SampleView::Kind::wav && std::strcmp (view.ending, ".wav") == 0);
        const auto visible = readsStraightThrough ? sequentialWindow (view) : std::numeric_limits<juce::int64>::max();
        stream->present (view.hidden, visible);
        return stream;
    }

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return {};

    {
        juce::MemoryInputStream in (bytes, false);
        view = identify (in);
    }
    if (! view.usable)
        return {};

    auto* data = static_cast<char*> (bytes.getData());
    for (const auto at : view.hidden)
        std::memcpy (data + at, "JUNK", 4);
    return std::make_unique<juce::MemoryInputStream> (std::move (bytes));
}

bool readsEnding (juce::AudioFormat& format, const char* ending)
{
    return format.getFileExtensions().contains (ending, true);
}
} // namespace

namespace
{
/** The formats a sample may come in, in the order they are registered (the first is the
    default), each with the endings a drop or the chooser offers it under, in the chooser's
    order. Those are endings the format reads; JUCE's WAV format also reads ".bwf", which is not
    offered (the engine still reads a file of that name that it is given). */
struct SampleFormat
{
    juce::AudioFormat* (*make)();
    std::vector<const char*> offeredEndings;
};

const std::vector<SampleFormat>& sampleFormats()
{
    static const std::vector<SampleFormat> formats {
        { [] () -> juce::AudioFormat* { return new juce::WavAudioFormat(); },  { ".wav" } },
        { [] () -> juce::AudioFormat* { return new juce::AiffAudioFormat(); }, { ".aif", ".aiff" } },
        { [] () -> juce::AudioFormat* { return new juce::FlacAudioFormat(); }, { ".flac" } },
        { [] () -> juce::AudioFormat* { return new OggVorbisFormat(); },       { ".ogg" } },
        { [] () -> juce::AudioFormat* { return new Mp3AudioFormat(); },        { ".mp3" } },
    };
    return formats;
}
} // namespace

void registerSampleFormats (juce::AudioFormatManager& manager)
{
    bool first = true;
    for (const auto& format : sampleFormats())
    {
        manager.registerFormat (format.make(), first);
        first = false;
    }
}

const juce::StringArray& sampleFileEndings()
{
    static const juce::StringArray endings = []
    {
        juce::StringArray all;
        for (const auto& format : sampleFormats())
            for (const auto* ending : format.offeredEndings)
                all.add (ending);
        return all;
    }();
    return endings;
}

juce::String sampleFilePattern()
{
    juce::StringArray patterns;
    for (const auto& ending : sampleFileEndings())
        patterns.add ("*" + ending);
    return patterns.joinIntoString (";");
}

std::unique_ptr<juce::AudioFormatReader> createSampleReader (juce::AudioFormatManager& manager,
                                                             const juce::File& file,
                                                             bool* regularFile)
{
    // Only a regular file: a folder opens as a stream whose reads fail, and FLAC's decoder waits
    // for such a stream forever; opening a pipe waits for a writer.
    const bool regular = isRegularFile (file);
    if (regularFile != nullptr)
        *regularFile = regular;
    if (! regular)
        return {};

    bool named = false;
    for (auto* format : manager)
        named = named || format->canHandleFile (file);

    if (! named)
        return {};

    SampleView view;
    auto stream = openSampleStream (file, view);
    if (stream == nullptr)
        return {};

    // The reader of what the bytes are, and no other. Bytes that name no format go only to an Ogg
    // reader the file's ending names, which finds a stream's first page itself (within a bound
    // of its own); the other readers want their own header at the start, and MP3's would take
    // frame syncs in any bytes for sound.
    const char* ending = view.ending;
    if (view.kind == SampleView::Kind::unknown)
    {
        if (! file.hasFileExtension (".ogg"))
            return {};
        ending = ".ogg";
    }
    if (ending == nullptr)
        return {};

    for (auto* format : manager)
    {
        if (! readsEnding (*format, ending) || ! stream->setPosition (0))
            continue;

        if (auto* reader = format->createReaderFor (stream.get(), false))
        {
            stream.release();
            return keepIfUsable (reader);
        }
    }

    return {};
}
