#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ndirt
{

/** The longest source name (and extra text), in bytes of UTF-8. */
constexpr size_t maxSourceNameBytes = 255;

/** The one rule for the texts of a source (its NDI name and its extra text),
    applied wherever they enter the runtime: our senders, the source directory
    (written and read) and the discovery protocol (read by the server and by
    clients).

    - Each ill-formed UTF-8 sequence (a stray or missing continuation byte, an
      overlong form, a surrogate, a code point above U+10FFFF) becomes one
      U+FFFD REPLACEMENT CHARACTER per maximal ill-formed part, as Unicode
      recommends.
    - Each control character (U+0000 to U+001F, U+007F, U+0080 to U+009F:
      NUL, tab, line ends and escapes included) becomes a space.
    - The result is cut to at most maxBytes bytes, at a character boundary.

    The result is valid UTF-8 without control characters. Everything else,
    spaces at either end included, is kept as it is. */
std::string cleanSourceText (std::string_view text, size_t maxBytes = maxSourceNameBytes);

} // namespace ndirt
