#include "StateAndFormula.h"

#include <cstring>
#include "ThumpwrightProcessor.h"
#include "SampleFormats.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

#include <sys/types.h>
#include <sys/stat.h>

namespace
{
// A recipe tree is two levels deep; anything far deeper is damage or an attack on the stack.
constexpr int maxTreeDepth = 32;

// Adding a property to a value tree scans the ones it has, so a tree with an absurd number
// of them would take hours to build. A real recipe has a few hundred on its root.
constexpr int maxPropertiesPerTree = 4096;

const juce::Identifier embedType ("EMBED");
const juce::Identifier samplesType ("SAMPLES");
const juce::Identifier paramType ("PARAM");
const juce::Identifier idProperty ("id");
const juce::Identifier valueProperty ("value");

constexpr char base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

juce::String slotKey (int slot) { return "slot" + juce::String (slot); }

/** The length of the well-formed UTF-8 sequence at `b` (of `n` bytes), or 0 when it is not one:
    overlong forms, surrogates, values past U+10FFFF, stray continuation bytes and NUL all fail. */
size_t utf8SequenceLength (const uint8_t* b, size_t n) noexcept
{
    const uint8_t b0 = b[0];
    if (b0 != 0 && b0 < 0x80)
        return 1;

    size_t length = 0;
    uint8_t low = 0x80, high = 0xbf;   // the range of the second byte
    if (b0 >= 0xc2 && b0 <= 0xdf)       length = 2;
    else if (b0 == 0xe0)                { length = 3; low = 0xa0; }
    else if (b0 >= 0xe1 && b0 <= 0xef)  { length = 3; high = b0 == 0xed ? 0x9f : 0xbf; }
    else if (b0 == 0xf0)                { length = 4; low = 0x90; }
    else if (b0 >= 0xf1 && b0 <= 0xf4)  { length = 4; high = b0 == 0xf4 ? 0x8f : 0xbf; }
    else                                return 0;

    if (n < length || b[1] < low || b[1] > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if ((b[i] & 0xc0) != 0x80)
            return 0;
    return length;
}

/** How many of the bytes from `start` on are well-formed UTF-8 before the first that is not. */
size_t wellFormedUtf8Prefix (const char* start, size_t numBytes) noexcept
{
    const auto* bytes = reinterpret_cast<const uint8_t*> (start);
    size_t i = 0;

    // Plain ASCII without NUL, eight bytes at a time: an embedded sample is megabytes of Base64.
    constexpr uint64_t ones = 0x0101010101010101ull, highBits = 0x8080808080808080ull;
    for (uint64_t word; i + 8 <= numBytes; i += 8)
    {
        std::memcpy (&word, start + i, 8);
        if (((word | ((word - ones) & ~word)) & highBits) != 0)
            break;
    }

    for (size_t length; i < numBytes && (length = utf8SequenceLength (bytes + i, numBytes - i)) > 0;)
        i += length;
    return i;
}

bool isWellFormedUtf8 (const juce::String& text) noexcept
{
    const size_t n = std::strlen (text.toRawUTF8());
    return wellFormedUtf8Prefix (text.toRawUTF8(), n) == n;
}

/** Text from a file or a host's state. Damaged UTF-8 is re-encoded with U+FFFD for each byte
    that does not belong to a well-formed character: JUCE keeps a string's bytes as they are but
    counts and writes it by the characters it decodes, so a name holding such bytes would be
    written cut short and the whole file after it lost. The strict reading also keeps an
    overlong form of '/' or '.' from ever turning into one. */
juce::String stringFromUtf8 (const char* start, size_t numBytes)
{
    const auto* bytes = reinterpret_cast<const uint8_t*> (start);
    size_t i = wellFormedUtf8Prefix (start, numBytes);
    if (i == numBytes)
        return juce::String (juce::CharPointer_UTF8 (start), juce::CharPointer_UTF8 (start + numBytes));

    juce::MemoryOutputStream out (numBytes + 16);
    out.write (start, i);
    while (i < numBytes)
    {
        const auto length = utf8SequenceLength (bytes + i, numBytes - i);
        if (length > 0)
            out.write (start + i, length);
        else
            out.appendUTF8Char (0xfffd);
        i += length > 0 ? length : 1;
    }
    return out.toUTF8();
}

//==============================================================================
/** JUCE's binary value-tree stream, read without trusting a single byte of it. */
class StateStreamReader
{
public:
    StateStreamReader (const void* d, size_t n) : data (static_cast<const uint8_t*> (d)), size (n) {}

    juce::ValueTree readTree (int depth)
    {
        juce::String type;
        if (depth > maxTreeDepth || ! readString (type) || type.isEmpty())
            return {};

        juce::ValueTree tree { juce::Identifier (type) };

        int numProperties = 0;
        if (! readCount (numProperties) || numProperties > maxPropertiesPerTree)
            return {};

        for (int i = 0; i < numProperties; ++i)
        {
            juce::String name;
            juce::var value;
            if (! readString (name) || name.isEmpty() || ! readVar (value, 0))
                return {};
            tree.setProperty (juce::Identifier (name), value, nullptr);
        }

        int numChildren = 0;
        if (! readCount (numChildren))
            return {};

        for (int i = 0; i < numChildren; ++i)
        {
            auto child = readTree (depth + 1);
            if (! child.isValid())
                return {};
            tree.appendChild (child, nullptr);
        }

        return tree;
    }

private:
    size_t remaining() const noexcept { return size - position; }

    bool readBytes (void* dest, size_t n)
    {
        if (n > remaining())
            return false;
        memcpy (dest, data + position, n);
        position += n;
        return true;
    }

    template <typename Type>
    bool readLittleEndian (Type& out)
    {
        uint8_t bytes[sizeof (Type)];
        if (! readBytes (bytes, sizeof (Type)))
            return false;
        uint64_t value = 0;
        for (size_t i = sizeof (Type); i-- > 0;)
            value = (value << 8) | bytes[i];
        if constexpr (std::is_same_v<Type, double>)
            memcpy (&out, &value, sizeof (double));
        else
            out = (Type) value;
        return true;
    }

    bool readCompressedInt (int& out)
    {
        uint8_t sizeByte = 0;
        if (! readBytes (&sizeByte, 1))
            return false;

        const int numBytes = sizeByte & 0x7f;
        if (numBytes > 4)
            return false;

        uint8_t bytes[4] = {};
        if (! readBytes (bytes, (size_t) numBytes))
            return false;

        const uint32_t magnitude = (uint32_t) bytes[0] | ((uint32_t) bytes[1] << 8)
                                 | ((uint32_t) bytes[2] << 16) | ((uint32_t) bytes[3] << 24);
        const auto value = (int32_t) magnitude;
        out = (sizeByte & 0x80) != 0 ? (int) (0u - (uint32_t) value) : value;
        return true;
    }

    /** A count of items that each take at least one more byte. */
    bool readCount (int& out)
    {
        return readCompressedInt (out) && out >= 0 && (size_t) out <= remaining();
    }

    bool readString (juce::String& out)
    {
        const auto* start = reinterpret_cast<const char*> (data + position);
        const auto* terminator = static_cast<const char*> (memchr (start, 0, remaining()));
        if (terminator == nullptr)
            return false;

        const auto length = (size_t) (terminator - start);
        if (! juce::CharPointer_UTF8::isValidString (start, (int) length))
            return false;

        out = stringFromUtf8 (start, length);
        position += length + 1;
        return true;
    }

    bool readVar (juce::var& out, int depth)
    {
        int numBytes = 0;
        if (! readCompressedInt (numBytes))
            return false;

        out = juce::var();
        if (numBytes <= 0)
            return true;

        uint8_t marker = 0;
        if (! readBytes (&marker, 1))
            return false;

        const auto payload = (size_t) numBytes - 1;

        switch (marker)
        {
            case 1: { int32_t v; if (! readLittleEndian (v)) return false; out = (int) v; return true; }
            case 2: out = true; return true;
            case 3: out = false; return true;
            case 4: { double v; if (! readLittleEndian (v)) return false; out = v; return true; }
            case 6: { int64_t v; if (! readLittleEndian (v)) return false; out = (juce::int64) v; return true; }

            case 5:
            {
                if (payload > remaining())
                    return false;
                const auto* start = reinterpret_cast<const char*> (data + position);
                const auto* terminator = static_cast<const char*> (memchr (start, 0, payload));
                const auto length = terminator != nullptr ? (size_t) (terminator - start) : payload;
                if (! juce::CharPointer_UTF8::isValidString (start, (int) length))
                    return false;
                out = stringFromUtf8 (start, length);
                position += payload;
                return true;
            }

            case 7:
            {
                int count = 0;
                if (depth >= maxTreeDepth || ! readCount (count))
                    return false;
                juce::Array<juce::var> items;
                for (int i = 0; i < count; ++i)
                {
                    juce::var item;
                    if (! readVar (item, depth + 1))
                        return false;
                    items.add (std::move (item));
                }
                out = std::move (items);
                return true;
            }

            case 8:
            {
                if (payload > remaining())
                    return false;
                out = juce::MemoryBlock (data + position, payload);
                position += payload;
                return true;
            }

            default:  // a kind of value this reader does not know: skipped, as JUCE's reader does
                if (payload > remaining())
                    return false;
                position += payload;
                return true;
        }
    }

    const uint8_t* data;
    size_t size;
    size_t position = 0;
};

//==============================================================================
bool isXmlWhitespace (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

bool isNameStart (juce_wchar c) noexcept
{
    return c == ':' || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
        || (c >= 0xc0 && c <= 0xd6) || (c >= 0xd8 && c <= 0xf6) || (c >= 0xf8 && c <= 0x2ff)
        || (c >= 0x370 && c <= 0x37d) || (c >= 0x37f && c <= 0x1fff) || (c >= 0x200c && c <= 0x200d)
        || (c >= 0x2070 && c <= 0x218f) || (c >= 0x2c00 && c <= 0x2fef) || (c >= 0x3001 && c <= 0xd7ff)
        || (c >= 0xf900 && c <= 0xfdcf) || (c >= 0xfdf0 && c <= 0xfffd) || (c >= 0x10000 && c <= 0xeffff);
}

bool isNameBody (juce_wchar c) noexcept
{
    return isNameStart (c) || c == '-' || c == '.' || c == 0xb7 || (c >= '0' && c <= '9')
        || (c >= 0x300 && c <= 0x36f) || (c >= 0x203f && c <= 0x2040);
}

/** The XML that juce::XmlElement writes (and what a person could write by hand), read into a
    value tree the way juce::ValueTree::fromXml builds one: element names become types,
    attributes properties (the first of a repeated name wins), "base64:" attributes binary
    values, and text between elements is dropped. */
class FormulaXmlReader
{
public:
    explicit FormulaXmlReader (const juce::String& t)
        : text (t), p (text.toRawUTF8()), end (p + strlen (p)) {}

    juce::ValueTree read()
    {
        if (! skipMisc() || p == end || *p != '<')
            return {};
        return readElement (0);
    }

private:
    bool startsWith (const char* s) const noexcept
    {
        const auto n = strlen (s);
        return (size_t) (end - p) >= n && memcmp (p, s, n) == 0;
    }

    bool skipPast (const char* terminator)
    {
        const auto n = strlen (terminator);
        for (auto* q = p; (size_t) (end - q) >= n; ++q)
        {
            q = static_cast<const char*> (memchr (q, terminator[0], (size_t) (end - q)));
            if (q == nullptr || (size_t) (end - q) < n)
                return false;
            if (memcmp (q, terminator, n) == 0)
            {
                p = q + n;
                return true;
            }
        }
        return false;
    }

    enum class Skip { none, skipped, unterminated };

    /** Skips one block that opens with any of the given openers (a comment, a processing
        instruction, a CDATA section) up to its closer. */
    Skip skipDelimited (std::initializer_list<std::pair<const char*, const char*>> blocks)
    {
        for (const auto& [opener, closer] : blocks)
        {
            if (startsWith (opener))
            {
                p += strlen (opener);
                return skipPast (closer) ? Skip::skipped : Skip::unterminated;
            }
        }
        return Skip::none;
    }

    void skipWhitespace() noexcept
    {
        while (p != end && isXmlWhitespace (*p))
            ++p;
    }

    /** Whitespace, comments and processing instructions (the XML declaration among them). */
    bool skipMisc()
    {
        for (;;)
        {
            skipWhitespace();
            const auto skipped = skipDelimited ({ { "<!--", "-->" }, { "<?", "?>" } });
            if (skipped == Skip::none)
                return true;
            if (skipped == Skip::unterminated)
                return false;
        }
    }

    juce::String readName()
    {
        const auto* start = p;
        juce::CharPointer_UTF8 c (p);
        if (p == end || ! isNameStart (*c))
            return {};

        while (c.getAddress() < end && isNameBody (*c))
            ++c;

        p = c.getAddress();
        return stringFromUtf8 (start, (size_t) (p - start));
    }

    bool appendEntity (juce::MemoryOutputStream& out)
    {
        ++p;  // '&'
        const auto matches = [this] (const char* name)
        {
            const auto n = strlen (name);
            return (size_t) (end - p) >= n && juce::String (stringFromUtf8 (p, n)).equalsIgnoreCase (name);
        };

        static const std::pair<const char*, char> named[] { { "amp;", '&' }, { "quot;", '"' }, { "apos;", '\'' },
                                                            { "lt;", '<' }, { "gt;", '>' } };
        for (const auto& [name, character] : named)
        {
            if (matches (name))
            {
                p += strlen (name);
                out.writeByte (character);
                return true;
            }
        }

        if (p == end || *p != '#')
            return false;
        ++p;

        const bool hex = p != end && (*p == 'x' || *p == 'X');
        if (hex)
            ++p;

        uint64_t code = 0;
        int numDigits = 0;
        for (; p != end && *p != ';'; ++p)
        {
            const int digit = hex ? juce::CharacterFunctions::getHexDigitValue ((juce_wchar) (uint8_t) *p)
                                  : (*p >= '0' && *p <= '9' ? *p - '0' : -1);
            if (digit < 0 || ++numDigits > 12)
                return false;
            code = code * (hex ? 16u : 10u) + (uint64_t) digit;
        }

        if (p == end || numDigits == 0 || code == 0 || code > 0x10ffff)
            return false;

        ++p;  // ';'
        out.appendUTF8Char ((juce_wchar) code);
        return true;
    }

    bool readQuoted (juce::String& value)
    {
        const char quote = *p++;
        const auto* start = p;
        const auto* close = static_cast<const char*> (memchr (p, quote, (size_t) (end - p)));
        if (close == nullptr)
            return false;

        if (memchr (start, '&', (size_t) (close - start)) == nullptr)
        {
            value = stringFromUtf8 (start, (size_t) (close - start));
            p = close + 1;
            return true;
        }

        juce::MemoryOutputStream out;
        while (p != end && *p != quote)
        {
            if (*p == '&')
            {
                if (! appendEntity (out))
                    return false;
            }
            else
            {
                const auto* next = p;
                while (next != end && *next != quote && *next != '&')
                    ++next;
                out.write (p, (size_t) (next - p));
                p = next;
            }
        }

        if (p == end)
            return false;

        ++p;
        value = stringFromUtf8 (static_cast<const char*> (out.getData()), out.getDataSize());
        return true;
    }

    /** JUCE's own encoding of binary properties ("size.chars"), decoded only when the size
        it claims could really be held by its characters. */
    static bool decodeBinaryProperty (const juce::String& value, juce::MemoryBlock& out)
    {
        const int dot = value.indexOfChar ('.');
        if (dot <= 0 || dot > 10 || ! value.substring (0, dot).containsOnly ("0123456789"))
            return false;

        const auto claimed = value.substring (0, dot).getLargeIntValue();
        const auto numChars = (juce::int64) value.length() - dot - 1;
        if (claimed > numChars * 6 / 8)
            return false;

        return out.fromBase64Encoding (value);
    }

    bool addAttribute (juce::ValueTree& tree, const juce::String& name, const juce::String& value)
    {
        if (tree.getNumProperties() >= maxPropertiesPerTree)
            return false;

        juce::MemoryBlock binary;
        if (name.startsWith ("base64:") && name.length() > 7 && decodeBinaryProperty (value, binary))
        {
            const juce::Identifier id (name.substring (7));
            if (! tree.hasProperty (id))
                tree.setProperty (id, binary, nullptr);
            return true;
        }

        const juce::Identifier id (name);
        if (! tree.hasProperty (id))
            tree.setProperty (id, value, nullptr);
        return true;
    }

    bool readContent (juce::ValueTree& tree, int depth)
    {
        for (;;)
        {
            p = static_cast<const char*> (memchr (p, '<', (size_t) (end - p)));
            if (p == nullptr)
                return false;

            if (startsWith ("</"))
                return skipPast (">");

            const auto skipped = skipDelimited ({ { "<!--", "-->" }, { "<![CDATA[", "]]>" }, { "<?", "?>" } });
            if (skipped == Skip::unterminated)
                return false;

            if (skipped == Skip::none)
            {
                auto child = readElement (depth + 1);
                if (! child.isValid())
                    return false;
                tree.appendChild (child, nullptr);
            }
        }
    }

    juce::ValueTree readElement (int depth)
    {
        if (depth > maxTreeDepth)
            return {};

        ++p;  // '<'
        const auto type = readName();
        if (type.isEmpty())
            return {};

        juce::ValueTree tree { juce::Identifier (type) };

        for (;;)
        {
            skipWhitespace();
            if (p == end)
                return {};

            if (startsWith ("/>"))
            {
                p += 2;
                return tree;
            }

            if (*p == '>')
            {
                ++p;
                return readContent (tree, depth) ? tree : juce::ValueTree();
            }

            const auto name = readName();
            if (name.isEmpty())
                return {};

            skipWhitespace();
            if (p == end || *p != '=')
                return {};
            ++p;
            skipWhitespace();
            if (p == end || (*p != '"' && *p != '\''))
                return {};

            juce::String value;
            if (! readQuoted (value) || ! addAttribute (tree, name, value))
                return {};
        }
    }

    const juce::String text;
    const char* p;
    const char* end;
};

//==============================================================================
bool isNumericText (const juce::String& text)
{
    const auto trimmed = text.trim();
    auto t = trimmed.getCharPointer();
    if (*t == '+' || *t == '-')
        ++t;

    int mantissaDigits = 0;
    while (t.isDigit()) { ++t; ++mantissaDigits; }
    if (*t == '.')
    {
        ++t;
        while (t.isDigit()) { ++t; ++mantissaDigits; }
    }
    if (mantissaDigits == 0)
        return false;

    if (*t == 'e' || *t == 'E')
    {
        ++t;
        if (*t == '+' || *t == '-')
            ++t;
        if (! t.isDigit())
            return false;
        while (t.isDigit())
            ++t;
    }

    return t.isEmpty();
}

/** The value as a finite number, if it is one. */
bool readFiniteNumber (const juce::var& v, double& out)
{
    if (v.isInt() || v.isInt64() || v.isBool())
        out = (double) v;
    else if (v.isDouble())
        out = (double) v;
    else if (v.isString() && isNumericText (v.toString()))
        out = v.toString().getDoubleValue();
    else
        return false;

    return std::isfinite (out);
}

/** Every parameter the tree leaves out comes back at its default, and every stored value that is
    not a finite number (NaN, infinity, text, a damaged state) is replaced by the default, so
    nothing but real numbers can reach the audio. Every child is looked at because the parameter
    tree takes any child whose "id" names a parameter. */
void prepareParameterChildren (juce::ValueTree& tree, const juce::Array<juce::AudioProcessorParameter*>& parameters)
{
    struct Expected { juce::String id; float defaultValue; bool present; };
    std::vector<Expected> expected;
    std::map<juce::String, size_t> byId;

    for (auto* parameter : parameters)
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            byId[ranged->paramID] = expected.size();
            expected.push_back ({ ranged->paramID, ranged->convertFrom0to1 (ranged->getDefaultValue()), false });
        }
    }

    for (auto child : tree)
    {
        const auto found = byId.find (child.getProperty (idProperty).toString());
        if (found == byId.end())
            continue;

        auto& e = expected[found->second];
        e.present = true;
        double value = 0.0;
        if (! readFiniteNumber (child.getProperty (valueProperty), value) || std::abs (value) > (double) FLT_MAX)
            child.setProperty (valueProperty, e.defaultValue, nullptr);
    }

    for (const auto& e : expected)
        if (! e.present)
            tree.appendChild (juce::ValueTree (paramType, { { idProperty, e.id }, { valueProperty, e.defaultValue } }), nullptr);
}

/** Whole-number state properties are read with a plain integer conversion; one that is no
    finite number goes (the reader's default applies), any other is stored clamped. */
void prepareCountProperty (juce::ValueTree& tree, const juce::Identifier& name, int lowest, int highest)
{
    if (! tree.hasProperty (name))
        return;

    double value = 0.0;
    if (readFiniteNumber (tree.getProperty (name), value))
        tree.setProperty (name, (int) juce::jlimit ((double) lowest, (double) highest, value), nullptr);
    else
        tree.removeProperty (name, nullptr);
}

void removeChildrenOfType (juce::ValueTree& tree, const juce::Identifier& type)
{
    for (int i = tree.getNumChildren(); --i >= 0;)
        if (tree.getChild (i).hasType (type))
            tree.removeChild (i, nullptr);
}

bool isWritableXmlName (const juce::String& name)
{
    return juce::XmlElement::isValidXmlName (name) && isWellFormedUtf8 (name);
}

/** Drops what XML cannot hold (names that are not XML names or not well-formed UTF-8, arrays
    and objects), which only a damaged or foreign state can carry, so a formula is always a
    file that loads again. */
void keepOnlyXmlContent (juce::ValueTree& tree)
{
    for (int i = tree.getNumProperties(); --i >= 0;)
    {
        const auto name = tree.getPropertyName (i);
        const auto& value = tree.getProperty (name);
        if (! isWritableXmlName (name.toString()) || value.isObject() || value.isMethod())
            tree.removeProperty (name, nullptr);
    }

    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        auto child = tree.getChild (i);
        if (isWritableXmlName (child.getType().toString()))
            keepOnlyXmlContent (child);
        else
            tree.removeChild (i, nullptr);
    }
}

/** Writes the tree exactly as juce::XmlElement::writeTo would (default layout, through a temporary
    file that replaces the target only when complete), but copies the embedded streams in as
    they are instead of escaping tens of megabytes of Base64 one character at a time: JUCE lays
    the document out around placeholders as long as any stream, which need no escaping either.
    Every "EMBED" value is Base64 made by buildEmbedTree, none of whose characters XML escapes. */
bool writeFormulaFile (juce::ValueTree tree, const juce::File& file)
{
    constexpr int placeholderLength = 64;
    const auto placeholder = [] (int index)
    {
        return ("THUMPWRIGHTEMBEDDEDSTREAM" + juce::String (index)).paddedRight ('X', placeholderLength);
    };

    std::vector<juce::String> streams;
    auto embed = tree.getChildWithName (embedType);
    for (int i = 0; embed.isValid() && i < embed.getNumProperties(); ++i)
    {
        const auto name = embed.getPropertyName (i);
        const auto value = embed.getProperty (name).toString();
        if (strlen (value.toRawUTF8()) > (size_t) placeholderLength)
        {
            embed.setProperty (name, placeholder ((int) streams.size()), nullptr);
            streams.push_back (value);
        }
    }

    const auto xml = tree.createXml();
    if (xml == nullptr)
        return false;

    juce::MemoryOutputStream layout;
    xml->writeTo (layout, {});
    const auto text = layout.toUTF8();

    juce::TemporaryFile temp (file);
    {
        juce::FileOutputStream out (temp.getFile());
        if (! out.openedOk())
            return false;

        int written = 0;
        int from = streams.empty() ? 0 : text.lastIndexOf ("<EMBED");
        for (size_t i = 0; i < streams.size(); ++i)
        {
            const int at = text.indexOf (from, placeholder ((int) i));
            if (at < 0)
                return false;
            out << text.substring (written, at);
            out.write (streams[i].toRawUTF8(), strlen (streams[i].toRawUTF8()));
            written = from = at + placeholderLength;
        }
        out << text.substring (written);

        out.flush();
        if (out.getStatus().failed())
            return false;
    }

    return temp.overwriteTargetFileWithTemporary();
}

/** The recipe as the running processor holds it: parameters, state properties and the ten paths. */
juce::ValueTree recipeTree (ThumpwrightProcessor& processor)
{
    auto tree = processor.apvts.copyState();
    removeChildrenOfType (tree, embedType);
    auto samples = tree.getOrCreateChildWithName (samplesType, nullptr);
    for (int i = 0; i < numSlots; ++i)
        samples.setProperty (slotKey (i), processor.samplePaths[(size_t) i], nullptr);
    return tree;
}

bool installFromFile (ThumpwrightProcessor& processor, int slot, const juce::String& path)
{
    if (! juce::File::isAbsolutePath (path))
        return false;

    const juce::File file (path);
    if (! isRegularFile (file))
        return false;

    const auto reader = createSampleReader (processor.formatManager, file);
    return reader != nullptr
        && processor.installSample (slot, *reader, file.getFileNameWithoutExtension(), file.getFullPathName());
}

int toLeftJustified24 (float sample) noexcept
{
    float scaled = sample * 8388608.0f;
    if (! (scaled == scaled))
        scaled = 0.0f;
    scaled = juce::jlimit (-8388608.0f, 8388607.0f, scaled);
    return (int) std::lrint (scaled) * 256;
}

juce::String encodeBase64 (const void* data, size_t size)
{
    const auto* in = static_cast<const uint8_t*> (data);
    const size_t numChars = (size + 2) / 3 * 4;

    juce::String result;
    result.preallocateBytes (numChars + 1);
    auto* out = result.getCharPointer().getAddress();

    size_t i = 0;
    for (; i + 6 <= size; i += 6)
    {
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

//==============================================================================
juce::ValueTree readStateTree (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return {};
    StateStreamReader reader (data, numBytes);
    return reader.readTree (0);
}

juce::ValueTree readFormulaXml (const juce::String& text)
{
    return FormulaXmlReader (text).read();
}

bool isRegularFile (const juce::File& file)
{
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return false;

   #if JUCE_WINDOWS
    struct _stat64 info;
    return _wstat64 (path.toWideCharPointer(), &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFREG;
   #else
    struct stat info;
    return stat (path.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
   #endif
}

bool encodeSampleAsFlac (const juce::AudioBuffer<float>& sample, double rate, juce::MemoryBlock& flac)
{
    const int numChannels = sample.getNumChannels();
    const int numSamples = sample.getNumSamples();
    if (numChannels < 1 || numChannels > 2 || numSamples <= 0)
    {
        flac.reset();
        return false;
    }

    // Room for the whole stream up front (and a block of an earlier slot is reused), so the memory stream never grows by copying.
    flac.setSize ((size_t) numSamples * (size_t) numChannels * 3 + 65536);

    auto stream = std::make_unique<juce::MemoryOutputStream> (flac, false);
    juce::FlacAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate, (unsigned int) numChannels, 24, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();

    // The writer's own float conversion scales by 0x7fffffff and can land one step low;
    // rounding at 2^23 here is the exact inverse of how the FLAC reader scales back.
    constexpr int chunk = 8192;
    std::vector<int> scratch ((size_t) chunk * (size_t) numChannels);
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

juce::ValueTree buildEmbedTree (int numActiveSlots, const SlotFlacEncoder& encodeSlot)
{
    juce::ValueTree embed (embedType);
    int64_t total = 0;
    juce::MemoryBlock flac;

    for (int i = 0; i < juce::jmin (numActiveSlots, numSlots); ++i)
    {
        if (! encodeSlot (i, flac))
            continue;

        const auto n = (int64_t) flac.getSize();
        if (n == 0 || total + n > maxEmbedBytes)
            continue;

        total += n;
        embed.setProperty (slotKey (i), encodeBase64 (flac.getData(), flac.getSize()), nullptr);
    }

    return embed;
}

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

    const size_t padding = s[length - 1] != '=' ? 0 : (s[length - 2] != '=' ? 1 : 2);
    out.setSize (length / 4 * 3 - padding);
    auto* dest = static_cast<uint8_t*> (out.getData());

    const auto quartet = [] (int32_t a, int32_t b, int32_t c, int32_t d, uint32_t& bits)
    {
        bits = ((uint32_t) a << 18) | ((uint32_t) b << 12) | ((uint32_t) c << 6) | (uint32_t) d;
        return (a | b | c | d) >= 0;
    };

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

//==============================================================================
void ThumpwrightProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto tree = recipeTree (*this);
    juce::MemoryOutputStream stream (destData, false);
    tree.writeToStream (stream);
}

void ThumpwrightProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    // Only a whole recipe tree is restored: a foreign root would become the live state's type
    // and every formula saved after it would be refused when opened.
    const auto tree = readStateTree (data, (size_t) sizeInBytes);
    if (tree.isValid() && tree.hasType (apvts.state.getType()))
        restoreFromTree (tree);
}

bool ThumpwrightProcessor::saveFormula (const juce::File& file)
{
    if (file == juce::File() || file.isDirectory())
        return false;

    auto tree = recipeTree (*this);
    auto embed = buildEmbedTree (getNumActiveSlots(), [this] (int slot, juce::MemoryBlock& flac)
    {
        const auto& state = slots[(size_t) slot];
        return sampleNames[(size_t) slot].isNotEmpty() && state.sample.getNumSamples() > 0
            && encodeSampleAsFlac (state.sample, state.sampleRate, flac);
    });

    if (embed.getNumProperties() > 0)
        tree.appendChild (embed, nullptr);

    keepOnlyXmlContent (tree);
    return writeFormulaFile (tree, file);
}

bool ThumpwrightProcessor::loadFormula (const juce::File& file)
{
    // A formula may come from anyone: never open a device or a pipe, never swallow a huge file.
    if (! isRegularFile (file) || file.getSize() > maxFormulaFileBytes)
        return false;

    juce::MemoryBlock data;
    if (! file.loadFileAsData (data) || data.getSize() == 0)
        return false;

    const auto tree = readFormulaXml (juce::String::createStringFromData (data.getData(), (int) data.getSize()));
    data.reset();

    if (! tree.isValid() || ! tree.hasType (apvts.state.getType()))
        return false;

    restoreFromTree (tree);
    return true;
}

void ThumpwrightProcessor::restoreFromTree (const juce::ValueTree& source)
{
    auto tree = source.createCopy();
    prepareParameterChildren (tree, getParameters());
    prepareCountProperty (tree, "activeSlots", minActiveSlots, maxActiveSlots);
    prepareCountProperty (tree, "elixirCount", 0, std::numeric_limits<int>::max() - 1);

    const auto embed = tree.getChildWithName (embedType);
    removeChildrenOfType (tree, embedType);

    apvts.replaceState (tree);
    numActiveSlots.store (getNumActiveSlots());

    const auto samples = tree.getChildWithName (samplesType);

    for (int i = 0; i < numSlots; ++i)
    {
        const auto key = slotKey (i);
        const auto path = samples.isValid() ? samples.getProperty (key).toString() : juce::String();

        if (installFromFile (*this, i, path))
            continue;

        if (embed.isValid() && embed.hasProperty (key) && restoreEmbeddedSample (i, embed.getProperty (key).toString(), path))
            continue;

        if (path.isNotEmpty())
        {
            clearSlot (i);
            samplePaths[(size_t) i] = path;
            sampleMissing[(size_t) i] = true;
            sendChangeMessage();
        }
        else if (sampleNames[(size_t) i].isNotEmpty() || sampleMissing[(size_t) i])
        {
            clearSlot (i);
        }
    }

    sendChangeMessage();
}

bool ThumpwrightProcessor::restoreEmbeddedSample (int slot, const juce::String& base64Flac, const juce::String& storedPath)
{
    juce::MemoryBlock bytes;
    if (! decodeBase64 (base64Flac, bytes) || bytes.getSize() == 0)
        return false;

    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatReader> reader (flac.createReaderFor (new juce::MemoryInputStream (bytes, false), true));
    if (reader == nullptr)
        return false;

    const auto source = juce::File::isAbsolutePath (storedPath) ? juce::File (storedPath) : juce::File();
    auto name = source != juce::File() ? source.getFileNameWithoutExtension() : juce::String();
    if (name.isEmpty())  // also a path naming the root, which has no file name
        name = "ingredient " + juce::String (slot + 1);

    if (! installSample (slot, *reader, name, storedPath))
        return false;
    reader.reset();

    if (isRegularFile (source))
        return true;

    const auto folder = getElixirFolder().getSiblingFile ("Ingredients");
    const auto target = folder.getChildFile (ingredientFileName (name, base64Flac));

    bool written = isRegularFile (target) && target.getSize() == (juce::int64) bytes.getSize();
    if (! written && folder.createDirectory().wasOk())
        written = target.replaceWithData (bytes.getData(), bytes.getSize());

    if (written)
        samplePaths[(size_t) slot] = target.getFullPathName();

    return true;
}
