#include "SourceName.h"

#include <algorithm>

namespace ndirt
{

namespace
{
    constexpr char replacementCharacter[] = "\xef\xbf\xbd";    // U+FFFD

    bool isContinuation (unsigned char byte)  { return (byte & 0xc0) == 0x80; }

    /** The well-formed sequences a lead byte starts: how many continuation
        bytes follow, and the range the first of them must be in (Unicode's
        table of well-formed UTF-8 byte sequences). False for a byte that
        cannot start a sequence. */
    bool describeLead (unsigned char lead, int& continuations, unsigned char& low, unsigned char& high)
    {
        low = 0x80;
        high = 0xbf;

        if (lead >= 0xc2 && lead <= 0xdf)       continuations = 1;
        else if (lead == 0xe0)                  { continuations = 2; low = 0xa0; }
        else if (lead == 0xed)                  { continuations = 2; high = 0x9f; }
        else if (lead >= 0xe1 && lead <= 0xef)  continuations = 2;
        else if (lead == 0xf0)                  { continuations = 3; low = 0x90; }
        else if (lead == 0xf4)                  { continuations = 3; high = 0x8f; }
        else if (lead >= 0xf1 && lead <= 0xf3)  continuations = 3;
        else                                    return false;

        return true;
    }
}

std::string cleanSourceText (std::string_view text, size_t maxBytes)
{
    std::string clean;
    clean.reserve (std::min (text.size(), maxBytes) + 4);

    // Whatever follows the limit would be cut anyway: stop a character past it.
    for (size_t i = 0; i < text.size() && clean.size() <= maxBytes;)
    {
        const auto lead = (unsigned char) text[i];

        if (lead < 0x80)
        {
            clean += (lead < 0x20 || lead == 0x7f) ? ' ' : (char) lead;
            ++i;
            continue;
        }

        int continuations = 0;
        unsigned char low = 0, high = 0;

        if (! describeLead (lead, continuations, low, high))
        {
            clean += replacementCharacter;
            ++i;
            continue;
        }

        size_t end = i + 1;

        for (int k = 0; k < continuations; ++k, ++end, low = 0x80, high = 0xbf)
        {
            if (end == text.size() || (unsigned char) text[end] < low || (unsigned char) text[end] > high)
                break;
        }

        if (end - i != (size_t) continuations + 1)
            clean += replacementCharacter;                      // the maximal part read so far
        else if (lead == 0xc2 && (unsigned char) text[i + 1] < 0xa0)
            clean += ' ';                                       // U+0080 to U+009F
        else
            clean.append (text.substr (i, end - i));

        i = end;
    }

    if (clean.size() > maxBytes)
    {
        size_t cut = maxBytes;

        while (cut > 0 && isContinuation ((unsigned char) clean[cut]))
            --cut;

        clean.resize (cut);
    }

    return clean;
}

} // namespace ndirt
