/*
 * Checks host-supplied bytes with a bounds-checked walk of JUCE's value-tree stream layout before
 * JUCE parses them, and writes trees back in that layout. A tree is a non-empty name, a property
 * count, name and var pairs, a child count and the child trees. Walker follows that shape
 * recursively and consumes bytes only through skip, string and compressedInt, so pos never passes
 * end.
 */
#include "plugin/StateReader.h"

namespace
{
    // The markers of JUCE's binary var format.
    enum VarMarker : juce::uint8
    {
        intMarker = 1, trueMarker = 2, falseMarker = 3, doubleMarker = 4,
        stringMarker = 5, int64Marker = 6, arrayMarker = 7, binaryMarker = 8, undefinedMarker = 9
    };

    // This limit applies to both tree nesting and array nesting, which keeps recursion depth
    // bounded; a tree nested 33 levels below the root fails.
    constexpr int maxDepth = 32;

    /** Walks JUCE's value-tree stream format over a byte range, never reading
        outside it and never allocating. */
    class Walker
    {
    public:
        Walker (const void* data, size_t size)
            : pos (static_cast<const juce::uint8*> (data)), end (pos + size)
        {
        }

        bool tree (int depth)
        {
            int numProperties = 0, numChildren = 0;

            if (depth > maxDepth || ! string (true) || ! count (numProperties))
                return false;

            for (int i = 0; i < numProperties; ++i)
                if (! string (true) || ! var (depth))
                    return false;

            if (! count (numChildren))
                return false;

            for (int i = 0; i < numChildren; ++i)
                if (! tree (depth + 1))
                    return false;

            return true;
        }

    private:
        size_t remaining() const noexcept   { return (size_t) (end - pos); }

        bool skip (size_t numBytes)
        {
            if (numBytes > remaining())
                return false;

            pos += numBytes;
            return true;
        }

        bool string (bool mustNotBeEmpty)
        {
            // memchr searches only the remaining bytes, so a string with no NUL before end fails
            // instead of reading past it.
            const auto* terminator = static_cast<const juce::uint8*> (std::memchr (pos, 0, remaining()));

            if (terminator == nullptr || (mustNotBeEmpty && terminator == pos))
                return false;

            const auto length = (int) (terminator - pos);

            if (! juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (pos), length))
                return false;

            pos = terminator + 1;
            return true;
        }

        bool compressedInt (int& value)
        {
            if (! skip (1))
                return false;

            // The size byte's low seven bits say how many little-endian magnitude bytes follow,
            // and its top bit gives the sign; for example, 0x82 followed by 0x05 0x01 reads 0x0105
            // = 261 and yields -261.
            const auto sizeByte = pos[-1];
            const auto numBytes = (size_t) (sizeByte & 0x7f);

            if (numBytes > 4 || numBytes > remaining())
                return false;

            juce::uint32 magnitude = 0;

            for (size_t i = 0; i < numBytes; ++i)
                magnitude |= (juce::uint32) pos[i] << (8 * i);

            pos += numBytes;

            // Rejecting magnitudes above the int maximum keeps both the cast and the negation in
            // range.
            if (magnitude > (juce::uint32) std::numeric_limits<int>::max())
                return false;

            value = (sizeByte & 0x80) != 0 ? -(int) magnitude : (int) magnitude;
            return true;
        }

        // A count of elements that each take at least one byte: it can be no
        // larger than the bytes that remain.
        bool count (int& value)
        {
            return compressedInt (value) && value >= 0 && (size_t) value <= remaining();
        }

        bool var (int depth)
        {
            int numBytes = 0;

            if (! compressedInt (numBytes))
                return false;

            // A var of zero or negative size has no marker or payload, and it is accepted as read.
            if (numBytes <= 0)
                return true;

            if (! skip (1))
                return false;

            const auto marker = pos[-1];
            // numBytes includes the marker byte, so the payload is one less; a bool carries only
            // its marker and has numBytes 1.
            const auto payload = (size_t) numBytes - 1;

            switch (marker)
            {
                // Fixed-size markers must declare exactly their width, so a wrong size fails
                // instead of shifting the rest of the walk.
                case intMarker:       return payload == 4 && skip (4);
                case int64Marker:     return payload == 8 && skip (8);
                case doubleMarker:    return payload == 8 && skip (8);
                case trueMarker:
                case falseMarker:     return payload == 0;
                case binaryMarker:    return skip (payload);

                case stringMarker:
                {
                    // The payload is checked against the remaining bytes before pos moves, and the
                    // text is checked as UTF-8 over exactly that length.
                    if (payload > remaining())
                        return false;

                    const auto* text = reinterpret_cast<const char*> (pos);
                    pos += payload;
                    return juce::CharPointer_UTF8::isValidString (text, (int) payload);
                }

                case arrayMarker:
                {
                    int numElements = 0;

                    // Arrays share the depth limit with trees, and count caps the element count at
                    // the remaining bytes, since each element takes at least one byte.
                    if (depth > maxDepth || ! count (numElements))
                        return false;

                    for (int i = 0; i < numElements; ++i)
                        if (! var (depth + 1))
                            return false;

                    return true;
                }

                case undefinedMarker:
                // Undefined and unknown markers are skipped by their declared size, so the walk
                // continues past them.
                default:              return skip (payload);
            }
        }

        const juce::uint8* pos;
        const juce::uint8* const end;
    };
}

juce::ValueTree readStateTree (const void* data, size_t numBytes)
{
    // JUCE's reader only sees bytes whose counts, strings and nesting all passed the walk over the
    // same range.
    if (data == nullptr || numBytes == 0 || ! Walker (data, numBytes).tree (0))
        return {};

    return juce::ValueTree::readFromData (data, numBytes);
}

juce::MemoryBlock writeStateTree (const juce::ValueTree& tree)
{
    juce::MemoryBlock bytes;

    {
        // Passing false makes the stream write into bytes from its start instead of appending to
        // its contents.
        juce::MemoryOutputStream stream (bytes, false);
        tree.writeToStream (stream);
    }   // the stream trims the block to what it wrote

    return bytes;
}
