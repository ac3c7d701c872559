// Fuzzes the reader of the discovery protocol (runtime/src/DiscoveryProtocol.h),
// as the server reads clients and as clients read the server: any bytes, fed
// in pieces of sizes chosen by the input itself, must give only lists within
// the reader's limits, of clean texts, that survive being written and read
// again, or an error, and nothing else.

#include "DiscoveryProtocol.h"
#include "SourceName.h"

#include <cstdlib>

using namespace ndirt;

namespace
{
    bool isClean (const std::string& text)
    {
        return text.size() <= maxSourceNameBytes && cleanSourceText (text) == text;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;

    // The first byte chooses how the stream is cut, as TCP may cut it, and
    // which side reads it.
    const size_t piece = 1 + data[0] % 64;
    const auto limits = (data[0] & 0x80) != 0 ? discovery::serverListLimits : discovery::clientListLimits;
    const auto* text = reinterpret_cast<const char*> (data + 1);
    --size;

    discovery::ListReader reader (limits);
    bool ok = true;

    for (size_t at = 0; at < size && ok; at += piece)
    {
        ok = reader.feed (text + at, std::min (piece, size - at), [&] (std::vector<SourceInfo>&& list)
        {
            if (list.size() > limits.maxSources)
                std::abort();

            for (const auto& source : list)
                if (source.ndiName.empty() || ! isClean (source.ndiName) || ! isClean (source.url) || ! isClean (source.extraInfo))
                    std::abort();

            // Cleaning may lengthen a text (one stray byte becomes three), so
            // the copy is read with the larger limits of a server's list.
            const auto encoded = discovery::encode (list, list.size());
            discovery::ListReader again (discovery::serverListLimits);
            int count = 0;

            again.feed (encoded.data(), encoded.size(), [&] (std::vector<SourceInfo>&& copy)
            {
                if (copy != list)
                    std::abort();

                ++count;
            });

            if (count != 1)
                std::abort();
        });
    }

    if (! ok && reader.getError().empty())
        std::abort();

    return 0;
}
