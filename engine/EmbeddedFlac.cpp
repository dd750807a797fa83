/*
 * Carries slot audio into a formula and back: floats become 24-bit FLAC bytes, the bytes become
 * Base64 text, and each text becomes a property of the embed tree. buildEmbedTree works in three
 * passes: it encodes through the worker pool, spends the byte budget in slot order, then makes the
 * text through the pool again. The way back starts with decodeBase64, whose bytes openEmbeddedFlac
 * wraps in a reader for decodeEmbeddedFlac to pull the samples from. That reader works on the
 * caller's bytes, so they have to stay alive until decoding is done.
 */
#include "EmbeddedFlac.h"
#include "Parameters.h"
#include "SlotStore.h"

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

const juce::Identifier embedType ("EMBED");

juce::String slotKey (int slot) { return "slot" + juce::String (slot); }

namespace
{
constexpr char base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Rounds to a 24-bit step held in the top 24 bits of an int, where JUCE's writers expect integer
// samples: 0.5 becomes 4194304, then 1073741824.
int toLeftJustified24 (float sample) noexcept
{
    float scaled = sample * 8388608.0f;
    // Only NaN differs from itself. It would pass through jlimit, whose comparisons are all false
    // for it, and reach lrint, which has no valid result for it.
    if (! (scaled == scaled))
        scaled = 0.0f;
    // A sample of 1.0 scales to 8388608, one step more than 24 bits hold, so it becomes 8388607.
    // Infinities end on the limits too.
    scaled = juce::jlimit (-8388608.0f, 8388607.0f, scaled);
    return (int) std::lrint (scaled) * 256;
}

juce::String encodeBase64 (const void* data, size_t size)
{
    const auto* in = static_cast<const uint8_t*> (data);
    const size_t numChars = (size + 2) / 3 * 4;

    juce::String result;
    // The characters go straight into the string's own storage, so the pointer is taken only after
    // this call, which may move it. The extra byte is for the terminator written at the end.
    result.preallocateBytes (numChars + 1);
    auto* out = result.getCharPointer().getAddress();

    size_t i = 0;
    for (; i + 6 <= size; i += 6)
    {
        // Six bytes are 48 bits, or eight characters of six bits each, taken from the top down.
        const uint64_t v = ((uint64_t) in[i] << 40) | ((uint64_t) in[i + 1] << 32) | ((uint64_t) in[i + 2] << 24)
                         | ((uint64_t) in[i + 3] << 16) | ((uint64_t) in[i + 4] << 8) | in[i + 5];
        for (int k = 7; k >= 0; --k)
            *out++ = base64Alphabet[(v >> (6 * k)) & 63];
    }
    for (; i + 3 <= size; i += 3)
    {
        const uint32_t v = ((uint32_t) in[i] << 16) | ((uint32_t) in[i + 1] << 8) | in[i + 2];
        *out++ = base64Alphabet[v >> 18];
        *out++ = base64Alphabet[(v >> 12) & 63];
        *out++ = base64Alphabet[(v >> 6) & 63];
        *out++ = base64Alphabet[v & 63];
    }

    if (i < size)
    {
        // One byte left over gives two characters and "==", two give three and "=". The single
        // byte 0x4D becomes 0x4D0000, whose top sextets 19 and 16 spell "TQ==".
        const bool two = i + 1 < size;
        const uint32_t v = ((uint32_t) in[i] << 16) | (two ? (uint32_t) in[i + 1] << 8 : 0u);
        *out++ = base64Alphabet[v >> 18];
        *out++ = base64Alphabet[(v >> 12) & 63];
        *out++ = two ? base64Alphabet[(v >> 6) & 63] : '=';
        *out++ = '=';
    }

    *out = 0;
    return result;
}

uint64_t hashOfText (const juce::String& text)
{
    // The same sum as juce::String::hashCode64 (h = 101 h + c for every character, modulo 2^64),
    // taken four bytes at a time while the text is plain ASCII, which Base64 always is.
    const auto* s = reinterpret_cast<const uint8_t*> (text.toRawUTF8());
    const size_t length = strlen (text.toRawUTF8());
    constexpr uint64_t p1 = 101, p2 = p1 * p1, p3 = p2 * p1, p4 = p3 * p1;

    uint64_t h = 0;
    // Collects the bits of every byte. If the top bit turns up, some character takes several
    // bytes, the sum over bytes is no longer the sum over characters, and JUCE's own hash is
    // returned instead.
    uint8_t high = 0;
    size_t i = 0;
    for (; i + 4 <= length; i += 4)
    {
        high |= (uint8_t) (s[i] | s[i + 1] | s[i + 2] | s[i + 3]);
        h = h * p4 + s[i] * p3 + s[i + 1] * p2 + s[i + 2] * p1 + s[i + 3];
    }
    for (; i < length; ++i)
    {
        high |= s[i];
        h = h * p1 + s[i];
    }

    return (high & 0x80) == 0 ? h : (uint64_t) text.hashCode64();
}
} // namespace

bool encodeSampleAsFlac (const juce::AudioBuffer<float>& sample, double rate, juce::MemoryBlock& flac)
{
    const int numChannels = sample.getNumChannels();
    const int numSamples = sample.getNumSamples();
    if (numChannels < 1 || numChannels > 2 || numSamples <= 0)
    {
        flac.reset();
        return false;
    }

    // Room for the whole stream up front, so the memory stream never grows by copying.
    flac.setSize ((size_t) numSamples * (size_t) numChannels * 3 + 65536);

    auto stream = std::make_unique<juce::MemoryOutputStream> (flac, false);
    juce::FlacAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate, (unsigned int) numChannels, 24, {}, 0));
    if (writer == nullptr)
        return false;
    // The writer owns the stream only once it exists; until then the unique_ptr has to free it on
    // the early return.
    stream.release();

    // The writer's own float conversion scales by 0x7fffffff and can land one step low;
    // rounding at 2^23 here is the exact inverse of how the FLAC reader scales back.
    constexpr int chunk = 8192;
    std::vector<int> scratch ((size_t) chunk * (size_t) numChannels);
    // JUCE takes a null-terminated channel list, so there is one entry more than the two channels
    // allowed.
    const int* channels[3] = {};
    bool ok = true;

    for (int start = 0; ok && start < numSamples; start += chunk)
    {
        const int n = juce::jmin (chunk, numSamples - start);
        for (int c = 0; c < numChannels; ++c)
        {
            auto* dest = scratch.data() + (size_t) c * chunk;
            const auto* src = sample.getReadPointer (c, start);
            for (int i = 0; i < n; ++i)
                dest[i] = toLeftJustified24 (src[i]);
            channels[c] = dest;
        }
        ok = writer->write (channels, n);
    }

    writer.reset();  // finishes the stream; the memory stream then trims the block to its length
    return ok && flac.getSize() > 0;
}

juce::ValueTree buildEmbedTree (int numActiveSlots, const SlotFlacEncoder& encodeSlot, WorkerPool& workers)
{
    const int count = juce::jlimit (0, numSlots, numActiveSlots);
    std::vector<juce::MemoryBlock> flac ((size_t) count);
    std::vector<char> encoded ((size_t) count, 0);
    // Each job writes only its own elements. The flags are chars because std::vector<bool> packs
    // its bits, and neighbouring slots would then write to the same byte at once.
    workers.forEach (count, [&] (int i) { encoded[(size_t) i] = encodeSlot (i, flac[(size_t) i]) ? 1 : 0; });

    // The budget goes to the slots in slot order, as when they are encoded one after the other.
    std::vector<int> kept;
    int64_t total = 0;
    for (int i = 0; i < count; ++i)
    {
        // A slot that does not fit is passed over, but the loop goes on: of 20, 15 and 10 MiB, the
        // first and third are kept, 30 MiB in all.
        const auto n = (int64_t) flac[(size_t) i].getSize();
        if (! encoded[(size_t) i] || n == 0 || total + n > maxEmbedBytes)
            continue;

        total += n;
        kept.push_back (i);
    }

    std::vector<juce::String> text (kept.size());
    workers.forEach ((int) kept.size(), [&] (int k)
    {
        auto& stream = flac[(size_t) kept[(size_t) k]];
        text[(size_t) k] = encodeBase64 (stream.getData(), stream.getSize());
        // Frees the FLAC bytes as soon as their text exists, so the two do not pile up for all
        // slots.
        stream.reset();
    });

    juce::ValueTree embed (embedType);
    // The key is the slot's own number, not its place among the kept ones: with slot 1 dropped,
    // slot0 and slot2 remain.
    for (size_t k = 0; k < kept.size(); ++k)
        embed.setProperty (slotKey (kept[k]), text[k], nullptr);
    return embed;
}

// The content hash keeps samples that share a name but differ in audio from landing in the same
// file, while equal text under an equal name gives the same file name.
juce::String ingredientFileName (const juce::String& name, const juce::String& base64Flac)
{
    return juce::File::createLegalFileName (name) + "_" + juce::String::toHexString (hashOfText (base64Flac)) + ".flac";
}

bool decodeBase64 (const juce::String& text, juce::MemoryBlock& out)
{
    static const auto table = []
    {
        std::array<int32_t, 256> t {};
        t.fill (-1);
        for (int i = 0; i < 64; ++i)
            t[(uint8_t) base64Alphabet[i]] = i;
        return t;
    }();

    const auto* s = reinterpret_cast<const uint8_t*> (text.toRawUTF8());
    const size_t length = strlen (text.toRawUTF8());
    out.reset();
    if (length == 0 || length % 4 != 0)
        return false;

    // The length is at least 4 here, so looking back two characters stays inside the text. "TQ=="
    // has padding 2 and yields 4 / 4 * 3 - 2 = 1 byte.
    const size_t padding = s[length - 1] != '=' ? 0 : (s[length - 2] != '=' ? 1 : 2);
    out.setSize (length / 4 * 3 - padding);
    auto* dest = static_cast<uint8_t*> (out.getData());

    // Characters outside the alphabet are -1 in the table, "=" among them. One such value makes
    // the OR negative, so a single test covers all four.
    const auto quartet = [] (int32_t a, int32_t b, int32_t c, int32_t d, uint32_t& bits)
    {
        bits = ((uint32_t) a << 18) | ((uint32_t) b << 12) | ((uint32_t) c << 6) | (uint32_t) d;
        return (a | b | c | d) >= 0;
    };

    // The last quartet is decoded apart: only it may hold padding, and writing three bytes for it
    // could run past the end of the block.
    const size_t last = length - 4;
    uint32_t bits = 0;
    for (size_t i = 0; i < last; i += 4, dest += 3)
    {
        if (! quartet (table[s[i]], table[s[i + 1]], table[s[i + 2]], table[s[i + 3]], bits))
        {
            out.reset();
            return false;
        }
        dest[0] = (uint8_t) (bits >> 16);
        dest[1] = (uint8_t) (bits >> 8);
        dest[2] = (uint8_t) bits;
    }

    const int32_t c2 = padding == 2 ? 0 : table[s[last + 2]];
    const int32_t c3 = padding >= 1 ? 0 : table[s[last + 3]];
    if (! quartet (table[s[last]], table[s[last + 1]], c2, c3, bits))
    {
        out.reset();
        return false;
    }

    const uint8_t tail[3] { (uint8_t) (bits >> 16), (uint8_t) (bits >> 8), (uint8_t) bits };
    memcpy (dest, tail, 3 - padding);
    return true;
}

std::unique_ptr<juce::AudioFormatReader> openEmbeddedFlac (const juce::MemoryBlock& flac)
{
    if (flac.getSize() == 0)
        return {};

    juce::FlacAudioFormat format;
    // The false makes the stream read the block in place without a copy; the true has JUCE delete
    // the stream if no reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::MemoryInputStream (flac, false), true));
    if (reader == nullptr || ! hasLoadableAudio (*reader))
        return {};
    return reader;
}

void decodeEmbeddedFlac (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& sample, double& rate)
{
    rate = reader.sampleRate;  // before the decode, which may read a restated format
    sample = decodeCapped (reader);
}

bool decodeEmbeddedFlac (const juce::MemoryBlock& flac, juce::AudioBuffer<float>& sample, double& rate)
{
    const auto reader = openEmbeddedFlac (flac);
    if (reader == nullptr)
        return false;

    decodeEmbeddedFlac (*reader, sample, rate);
    return true;
}
