// The strict Base64 decoder and the encoder behind embedded samples, against JUCE's and a
// decoder written from the standard.
#include "ReaderFuzzing.h"
#include "engine/EmbeddedFlac.h"

#include <array>
#include <vector>

using fuzz_support::require;

/** Standard Base64 with "=" padding, nothing else: the whole text in groups of four. The bits
    below the last whole byte are not looked at, as in the decoders of the standard's examples. */
static bool referenceDecode (const char* text, size_t length, std::vector<uint8_t>& out)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    out.clear();
    if (length == 0 || length % 4 != 0)
        return false;

    size_t padding = 0;
    while (padding < 2 && text[length - 1 - padding] == '=')
        ++padding;

    uint32_t bits = 0;
    int numBits = 0;
    for (size_t i = 0; i < length - padding; ++i)
    {
        const auto* found = std::strchr (alphabet, text[i]);
        if (text[i] == 0 || found == nullptr)
            return false;
        bits = (bits << 6) | (uint32_t) (found - alphabet);
        numBits += 6;
        if (numBits >= 8)
        {
            numBits -= 8;
            out.push_back ((uint8_t) (bits >> numBits));
        }
    }
    return true;
}

static bool sameBytes (const juce::MemoryBlock& block, const void* data, size_t size)
{
    return block.getSize() == size && (size == 0 || std::memcmp (block.getData(), data, size) == 0);
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // The input as text, as a formula's "EMBED" value holds it.
    const auto text = fuzz_support::stringWithBytes (data, size);
    const auto length = std::strlen (text.toRawUTF8());

    juce::MemoryBlock decoded;
    const bool ok = decodeBase64 (text, decoded);

    std::vector<uint8_t> expected;
    const bool expectedOk = referenceDecode (text.toRawUTF8(), length, expected);
    require (ok == expectedOk, "the decoder takes exactly standard Base64");
    require (ok ? sameBytes (decoded, expected.data(), expected.size()) : decoded.getSize() == 0,
             "the decoder gives the standard's bytes, or nothing");

    if (ok)
    {
        juce::MemoryOutputStream juceDecoded;
        require (juce::Base64::convertFromBase64 (juceDecoded, text), "JUCE's decoder takes what the strict one takes");
        require (sameBytes (decoded, juceDecoded.getData(), juceDecoded.getDataSize()), "JUCE's decoder gives the same bytes");
    }

    // The input as bytes, embedded: the encoder writes standard Base64 that decodes to them again.
    if (size > 0)
    {
        static WorkerPool callerOnly (0);
        const auto embed = buildEmbedTree (1, [&] (int, juce::MemoryBlock& flac)
        {
            flac.replaceAll (data, size);
            return true;
        }, callerOnly);
        const auto encoded = embed.getProperty (slotKey (0)).toString();
        require (encoded == juce::Base64::toBase64 (data, size), "the encoder writes standard Base64");

        juce::MemoryBlock back;
        require (decodeBase64 (encoded, back) && sameBytes (back, data, size), "decoding what was encoded gives the bytes back");
    }
    return 0;
}
