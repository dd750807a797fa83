/*
 * Reads formula XML into a value tree with a hand-written recursive parser, and writes such a tree
 * back to a file. The parser moves one cursor forward through UTF-8 bytes: readElement takes a tag
 * and its attributes, readContent takes what lies inside and calls readElement again for each
 * child. A failure at any level comes back as an invalid tree and discards the whole result. On
 * the way out, keepOnlyXmlContent prunes what XML cannot carry, and writeFormulaFile lets JUCE lay
 * out the document around short placeholders, then copies the long Base64 streams into their
 * places.
 */
#include "FormulaXml.h"
#include "EmbeddedFlac.h"
#include "StateTreeReader.h"
#include "StrictUtf8.h"

#include <cstring>
#include <limits>
#include <vector>

namespace
{
// Form feed and vertical tab count as well, though XML itself does not treat them as white space.
bool isXmlWhitespace (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// NUL lies in none of these ranges, nor in those of isNameBody, so a name also stops at the
// terminator behind the text.
bool isNameStart (juce_wchar c) noexcept
{
    return c == ':' || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
        || (c >= 0xc0 && c <= 0xd6) || (c >= 0xd8 && c <= 0xf6) || (c >= 0xf8 && c <= 0x2ff)
        || (c >= 0x370 && c <= 0x37d) || (c >= 0x37f && c <= 0x1fff) || (c >= 0x200c && c <= 0x200d)
        || (c >= 0x2070 && c <= 0x218f) || (c >= 0x2c00 && c <= 0x2fef) || (c >= 0x3001 && c <= 0xd7ff)
        || (c >= 0xf900 && c <= 0xfdcf) || (c >= 0xfdf0 && c <= 0xfffd) || (c >= 0x10000 && c <= 0xeffff);
}

// Digits, "-" and "." may continue a name but not begin one: "slot0" is a name, "0slot" is not.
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

    /** Reads the text where it lies: well-formed UTF-8 without NUL, followed by a NUL byte. */
    FormulaXmlReader (const char* start, size_t numBytes)
        : p (start), end (start + numBytes) {}

    juce::ValueTree read()
    {
        if (! skipMisc() || p == end || *p != '<')
            return {};
        return readElement (0);
    }

private:
    // The length is compared first, so memcmp does not read past the end of the text.
    bool startsWith (const char* s) const noexcept
    {
        const auto n = strlen (s);
        return (size_t) (end - p) >= n && memcmp (p, s, n) == 0;
    }

    // Hops from one occurrence of the terminator's first character to the next and leaves the
    // cursor just behind the match, or where it was if there is none. In "--->" the first try at
    // "-->" fails and the one a character later matches.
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
                // The opener is stepped over before the closer is looked for, so its characters
                // cannot serve twice: "<!-->" opens a comment but does not close it.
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
        // White space and skipped blocks may alternate in any number. Each further turn has
        // consumed at least an opener and its closer, so the loop ends.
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

    // Returns an empty string, with the cursor unmoved, when no name starts here; callers take
    // that as malformed. The cursor advances by whole UTF-8 characters, not bytes.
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

    // Expects the cursor on the "&" and leaves it behind the ";". On failure the cursor may have
    // moved, which does no harm because the whole read is then given up.
    bool appendEntity (juce::MemoryOutputStream& out)
    {
        ++p;  // '&'
        const auto matches = [this] (const char* name)
        {
            const auto n = strlen (name);
            // Case is ignored, so "&AMP;" gives "&" as "&amp;" does. The ";" is part of each name
            // and has to be there.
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

        // "&#65;" and "&#x41;" both give "A": the hex form goes 4, then 4 * 16 + 1 = 65.
        const bool hex = p != end && (*p == 'x' || *p == 'X');
        if (hex)
            ++p;

        uint64_t code = 0;
        int numDigits = 0;
        for (; p != end && *p != ';'; ++p)
        {
            const int digit = hex ? juce::CharacterFunctions::getHexDigitValue ((juce_wchar) (uint8_t) *p)
                                  : (*p >= '0' && *p <= '9' ? *p - '0' : -1);
            // Twelve digits stay below 2^48 even in hex, so the code cannot overflow before its
            // range is checked below.
            if (digit < 0 || ++numDigits > 12)
                return false;
            code = code * (hex ? 16u : 10u) + (uint64_t) digit;
        }

        // A zero would put a NUL into the text and cut the string short; 0x10ffff is the highest
        // Unicode code point.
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

        // Without an "&" there is nothing to decode and the value is copied in one go, which is
        // the path long Base64 streams take.
        if (memchr (start, '&', (size_t) (close - start)) == nullptr)
        {
            value = stringFromUtf8 (start, (size_t) (close - start));
            p = close + 1;
            return true;
        }

        juce::MemoryOutputStream out;
        // The quote is looked for in the source, not in the decoded output, so a&quot;b yields a"b
        // without ending the value early.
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
        // At most ten digits may stand before the dot, so the number read from them fits easily
        // into 64 bits.
        const int dot = value.indexOfChar ('.');
        if (dot <= 0 || dot > 10 || ! value.substring (0, dot).containsOnly ("0123456789"))
            return false;

        const auto claimed = value.substring (0, dot).getLargeIntValue();
        const auto numChars = (juce::int64) value.length() - dot - 1;
        // Each character holds six bits. "3.abcd" has four characters, room for 4 * 6 / 8 = 3
        // bytes, and passes; "4.abcd" does not. Without this test a few characters could make JUCE
        // allocate gigabytes for the size they claim.
        if (claimed > numChars * 6 / 8)
            return false;

        return out.fromBase64Encoding (value);
    }

    /** Whether an attribute of this name was read into the tree before: it became either a text
        property of its own name or a binary one named by what follows "base64:". */
    static bool wasRead (const juce::ValueTree& tree, const juce::String& name)
    {
        const auto* text = tree.getPropertyPointer (juce::Identifier (name));
        // A binary property under this plain name came from the "base64:" attribute, which is a
        // different name, so it does not count as a repeat.
        if (text != nullptr && ! text->isBinaryData())
            return true;

        const auto* binary = name.startsWith ("base64:") && name.length() > 7
                               ? tree.getPropertyPointer (juce::Identifier (name.substring (7))) : nullptr;
        return binary != nullptr && binary->isBinaryData();
    }

    bool addAttribute (juce::ValueTree& tree, const juce::String& name, const juce::String& value)
    {
        // An element names each attribute once: a repeated name is ignored, whatever it holds.
        // Taken, a second "base64:" one could add a binary property beside the first's text, and
        // both would be written back under the one name, one of them lost.
        if (wasRead (tree, name))
            return true;

        // Stands after the test for repeats, so ignored attributes do not count towards the limit.
        // Going over it refuses the whole document, not just this attribute.
        if (tree.getNumProperties() >= maxPropertiesPerTree)
            return false;

        juce::MemoryBlock binary;
        // A "base64:" value that fails to decode is not lost: it falls through and is kept as text
        // under its full name, prefix included.
        if (name.startsWith ("base64:") && name.length() > 7 && decodeBinaryProperty (value, binary))
        {
            const juce::Identifier id (name.substring (7));
            // "x" and "base64:x" are two attributes but share the property x, so the one that
            // comes first keeps it.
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
            // Jumping to the next "<" is what drops the text between elements. Running out of text
            // here means the element was not closed.
            p = static_cast<const char*> (memchr (p, '<', (size_t) (end - p)));
            if (p == nullptr)
                return false;

            // Has to come before readElement, which would find no name after the "<" of a closing
            // tag and refuse the document.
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

    // Expects the cursor on the "<". The root has depth 0, and the test comes before any
    // recursion, so nested input cannot exhaust the stack.
    juce::ValueTree readElement (int depth)
    {
        if (depth > maxTreeDepth)
            return {};

        ++p;  // '<'
        const auto type = readName();
        if (type.isEmpty())
            return {};

        juce::ValueTree tree { juce::Identifier (type) };

        // Each turn takes either the end of the tag or one attribute with its value. White space
        // is allowed on both sides of the "=".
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

    // Declared before the pointers because members are initialised in this order and p points into
    // this copy. It stays empty when the caller's bytes are read in place.
    const juce::String text;
    const char* p;
    const char* end;
};

bool isWritableXmlName (const juce::String& name)
{
    return juce::XmlElement::isValidXmlName (name) && isWellFormedUtf8 (name);
}
} // namespace

juce::ValueTree readFormulaXml (const juce::String& text)
{
    return FormulaXmlReader (text).read();
}

juce::ValueTree readFormulaFileText (const char* data, size_t numBytes)
{
    // juce::String::createStringFromData turns UTF-16 with a byte-order mark, and UTF-8 it
    // counts as invalid, into other bytes; text that is well-formed UTF-8 (after a UTF-8
    // byte-order mark, up to a NUL) it keeps as it is, so that text can be read in place.
    const bool utf16 = numBytes >= 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (data)
                                         || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (data));
    if (numBytes >= 2 && ! utf16)
    {
        // The mark is three bytes long and not part of the document: with it, a 7-byte file
        // holding "<a/>" leaves a length of 4.
        const bool mark = numBytes >= 3 && juce::CharPointer_UTF8::isByteOrderMark (data);
        const char* start = data + (mark ? 3 : 0);
        const size_t length = numBytes - (mark ? 3 : 0);
        const size_t wellFormed = wellFormedUtf8Prefix (start, length);

        // A prefix that stops at a NUL will do as well, since a string made from the bytes would
        // end there too. If it covers everything, this index is not read.
        if (wellFormed == length || start[wellFormed] == 0)
            return FormulaXmlReader (start, wellFormed).read();
    }

    return readFormulaXml (juce::String::createStringFromData (data, (int) juce::jmin (numBytes, (size_t) std::numeric_limits<int>::max())));
}

void keepOnlyXmlContent (juce::ValueTree& tree)
{
    // Runs backwards because a removal shifts the entries behind it, which have been visited by
    // then.
    for (int i = tree.getNumProperties(); --i >= 0;)
    {
        const auto name = tree.getPropertyName (i);
        const auto& value = tree.getProperty (name);
        if (! isWritableXmlName (name.toString()) || value.isObject() || value.isMethod())
            tree.removeProperty (name, nullptr);
    }

    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        // The child is a handle to the same node, so the recursive call prunes it in place. A
        // child whose type cannot be written goes with everything below it.
        auto child = tree.getChild (i);
        if (isWritableXmlName (child.getType().toString()))
            keepOnlyXmlContent (child);
        else
            tree.removeChild (i, nullptr);
    }
}

bool writeFormulaFile (juce::ValueTree tree, const juce::File& file)
{
    // Longer than the 60 characters after which JUCE wraps attributes by default, so a line breaks
    // behind a placeholder just as it would behind the full stream.
    constexpr int placeholderLength = 64;
    // The padding also marks where the number ends: 1 followed by X cannot be found inside the
    // placeholder for 10.
    const auto placeholder = [] (int index)
    {
        return ("THUMPWRIGHTEMBEDDEDSTREAM" + juce::String (index)).paddedRight ('X', placeholderLength);
    };

    std::vector<juce::String> streams;
    // A juce::ValueTree is a handle to shared data, so the placeholders set below also appear in
    // the tree the caller holds.
    auto embed = tree.getChildWithName (embedType);
    for (int i = 0; embed.isValid() && i < embed.getNumProperties(); ++i)
    {
        const auto name = embed.getPropertyName (i);
        const auto value = embed.getProperty (name).toString();
        // Values of up to 64 bytes stay where they are and JUCE writes them itself, since a longer
        // placeholder could change the line breaks.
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
        // Starting at the EMBED tag keeps text in earlier elements that happens to look like a
        // placeholder from being replaced.
        int from = streams.empty() ? 0 : text.lastIndexOf ("<EMBED");
        for (size_t i = 0; i < streams.size(); ++i)
        {
            // Streams were numbered in property order, which is also the order of the attributes,
            // so each search can go on behind the previous match.
            const int at = text.indexOf (from, placeholder ((int) i));
            if (at < 0)
                return false;
            out << text.substring (written, at);
            out.write (streams[i].toRawUTF8(), strlen (streams[i].toRawUTF8()));
            // Skips the placeholder itself, so the next piece of layout starts with the quote that
            // closes the value.
            written = from = at + placeholderLength;
        }
        out << text.substring (written);

        // Pushes buffered bytes to disk so that a late write error shows in the status. On any
        // failure the target is left as it was.
        out.flush();
        if (out.getStatus().failed())
            return false;
    }

    // The inner block has closed the stream by now; some platforms, Windows among them, refuse to
    // move a file that is still open.
    return temp.overwriteTargetFileWithTemporary();
}
