// The strict UTF-8 reading, checked byte for byte against a decoder written from the standard.
#include "ReaderFuzzing.h"
#include "engine/StrictUtf8.h"

using fuzz_support::require;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // What the reading must give: every well-formed character as it is, and U+FFFD for each
    // byte that belongs to none (NUL among them).
    std::string expected;
    expected.reserve (size + 16);
    int expectedCharacters = 0;
    for (size_t i = 0; i < size;)
    {
        const auto length = fuzz_support::utf8CharacterLength (data + i, size - i);
        if (length > 0)
            expected.append (reinterpret_cast<const char*> (data + i), length);
        else
            expected.append ("\xef\xbf\xbd");
        i += length > 0 ? length : 1;
        ++expectedCharacters;
    }

    const auto text = stringFromUtf8 (reinterpret_cast<const char*> (data), size);
    const auto* bytes = text.toRawUTF8();
    require (std::strlen (bytes) == expected.size() && std::memcmp (bytes, expected.data(), expected.size()) == 0,
             "well-formed characters are kept and every other byte becomes U+FFFD");
    require (isWellFormedUtf8 (text), "what the reading gives is well-formed");
    require (text.length() == expectedCharacters, "JUCE counts one character for each kept or replaced one");

    // The check agrees with the standard on any bytes a string can hold, damaged or not.
    const auto raw = fuzz_support::stringWithBytes (data, size);
    require (isWellFormedUtf8 (raw) == fuzz_support::isWellFormedUtf8Text (raw), "the check agrees with the standard");
    return 0;
}
