/*
 * Turns a block of bytes in JUCE's binary value-tree format into a ValueTree, checking lengths,
 * counts, text and nesting as it goes. All reads share one cursor that only moves forward, so the
 * calls must follow the stream's order: type, property count, name and value pairs, child count,
 * then the children in the same layout. A failed read passes up through every caller, and the
 * result is then an invalid tree, never a partial one. Bytes left over after the root tree are not
 * looked at.
 */
#include "StateTreeReader.h"
#include "StrictUtf8.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace
{
/** JUCE's binary value-tree stream, read without trusting a single byte of it. */
class StateStreamReader
{
public:
    // Keeps only a pointer into the caller's bytes, which must outlive the reader.
    StateStreamReader (const void* d, size_t n) : data (static_cast<const uint8_t*> (d)), size (n) {}

    // Calls itself for each child, with the root at depth 0. The depth limit bounds the stack that
    // nested input can use; a tree at exactly maxTreeDepth is still read.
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
            // A name that occurs twice keeps its later value.
            tree.setProperty (juce::Identifier (name), value, nullptr);
        }

        int numChildren = 0;
        if (! readCount (numChildren))
            return {};

        for (int i = 0; i < numChildren; ++i)
        {
            auto child = readTree (depth + 1);
            // An invalid child means failure, so one bad child discards its parent and, in turn,
            // the whole tree.
            if (! child.isValid())
                return {};
            tree.appendChild (child, nullptr);
        }

        return tree;
    }

private:
    // Cannot wrap around, because position is advanced only after a check that the bytes are
    // there.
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
        // Starts at the last byte, the most significant one: 2C 01 00 00 gives 0x0000012C, which
        // is 300.
        for (size_t i = sizeof (Type); i-- > 0;)
            value = (value << 8) | bytes[i];
        // A double takes over the bit pattern; a cast would convert the integer's numeric value
        // instead.
        if constexpr (std::is_same_v<Type, double>)
            memcpy (&out, &value, sizeof (double));
        else
            out = (Type) value;
        return true;
    }

    // The first byte holds the number of magnitude bytes in its low seven bits and the sign in its
    // top bit. So 02 2C 01 is 300, 82 2C 01 is -300, and a lone 00 is 0.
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
        // Negated as unsigned, since negating the lowest int would overflow.
        out = (sizeByte & 0x80) != 0 ? (int) (0u - (uint32_t) value) : value;
        return true;
    }

    /** A count of items that each take at least one more byte. */
    bool readCount (int& out)
    {
        // This bound keeps a tiny stream from announcing a huge count and driving a long loop.
        return readCompressedInt (out) && out >= 0 && (size_t) out <= remaining();
    }

    bool readString (juce::String& out)
    {
        const auto* start = reinterpret_cast<const char*> (data + position);
        // The search stops at the end of the data, so text without a terminator fails.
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

        // An empty value and an unknown marker both succeed and leave this void value.
        out = juce::var();
        if (numBytes <= 0)
            return true;

        uint8_t marker = 0;
        if (! readBytes (&marker, 1))
            return false;

        // The stored length includes the marker byte.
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
                // Text ends at the first NUL or, without one, at the end of the payload. The
                // cursor still skips the whole payload: with "ab" and a NUL, length is 2 and
                // position moves by 3.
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
                // Array nesting is counted from 0 for each property, apart from the depth of the
                // tree.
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
} // namespace

juce::ValueTree readStateTree (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return {};
    StateStreamReader reader (data, numBytes);
    return reader.readTree (0);
}
