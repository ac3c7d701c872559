/*
 * Turns source lists into the protocol's text, and parses lines for ListReader. Each complete line
 * goes to takeLine, which skips keep-alives between lists. A header tells how many tab-separated
 * source lines follow, and the list completes once that many are taken. A failure leaves its
 * reason in error, which stops feed.
 */
#include "DiscoveryProtocol.h"

#include "SourceName.h"

#include <algorithm>

namespace ndirt::discovery
{

const char* const keepAlive = "ALIVE\n";

std::string encode (const std::vector<SourceInfo>& sources, size_t maxSources)
{
    // The header counts only the sources written, so a reader expects exactly that many lines.
    const auto count = std::min (sources.size(), maxSources);
    std::string text = "SOURCES " + std::to_string (count) + "\n";

    for (size_t i = 0; i < count; ++i)
        text += cleanSourceText (sources[i].ndiName) + "\t" + cleanSourceText (sources[i].url) + "\t"
              + cleanSourceText (sources[i].extraInfo) + "\n";

    return text;
}

bool ListReader::takeLine()
{
    // Inside a list, "ALIVE" is taken as a source line and fails for lacking tabs.
    if (! inList && line == "ALIVE")
        return true;

    const bool ok = inList ? takeSource() : takeHeader();
    // "SOURCES 0" completes at once here, as expected is already zero, giving an empty list.
    completed = ok && inList && expected == 0;
    inList = inList && ! completed;
    return ok;
}

bool ListReader::takeHeader()
{
    const std::string keyword = "SOURCES ";
    // At most five digits keep stoul within range.
    const auto digits = line.substr (std::min (line.size(), keyword.size()));

    if (line.compare (0, keyword.size(), keyword) != 0 || digits.empty() || digits.size() > 5
        || digits.find_first_not_of ("0123456789") != std::string::npos)
    {
        error = "expected \"SOURCES <count>\" or \"ALIVE\", got \"" + cleanSourceText (line, 40) + "\"";
        return false;
    }

    expected = std::stoul (digits);

    if (expected > limits.maxSources)
    {
        error = "a list of " + digits + " sources (at most " + std::to_string (limits.maxSources) + ")";
        return false;
    }

    inList = true;
    // Each line's newline counts toward maxBytes.
    listBytes = line.size() + 1;
    return true;
}

bool ListReader::takeSource()
{
    listBytes += line.size() + 1;

    if (listBytes > limits.maxBytes)
    {
        error = "a list longer than " + std::to_string (limits.maxBytes) + " bytes";
        return false;
    }

    const auto firstTab = line.find ('\t');
    const auto secondTab = firstTab == std::string::npos ? firstTab : line.find ('\t', firstTab + 1);

    // A line needs exactly two tabs and a non-empty name. The URL and the extra text may be empty.
    if (secondTab == std::string::npos || firstTab == 0 || line.find ('\t', secondTab + 1) != std::string::npos)
    {
        error = "a source line needs a name, a URL and an extra text separated by tabs";
        return false;
    }

    list.push_back ({ cleanSourceText (line.substr (0, firstTab)),
                      cleanSourceText (line.substr (firstTab + 1, secondTab - firstTab - 1)),
                      cleanSourceText (line.substr (secondTab + 1)), false });
    --expected;
    return true;
}

} // namespace ndirt::discovery
