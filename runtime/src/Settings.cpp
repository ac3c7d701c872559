/*
 * Builds the runtime's Settings from environment variables and a settings file. settingsFilePath
 * chooses the file, readSettingsFile turns its "key = value" lines into a map, and load takes each
 * setting from its variable first and the file's key second. When both leave the runtime directory
 * empty, load fills in a default.
 */
#include "Settings.h"

#include "RegularFile.h"

#include <cstdlib>
#include <map>
#include <sstream>

#include <unistd.h>

namespace ndirt
{

namespace
{
    constexpr size_t maxSettingsFileBytes = 64u << 10;

    std::string environment (const char* name)
    {
        const char* value = std::getenv (name);
        // An unset variable and one set to the empty string both give "", so below an empty
        // variable counts as unset.
        return value != nullptr ? value : "";
    }

    std::string trim (const std::string& text)
    {
        const auto first = text.find_first_not_of (" \t\r");

        if (first == std::string::npos)
            return {};

        // find_last_not_of cannot fail here, because first already found a non-blank character: "
        // a b \r" gives first 1 and last 3, so substr (1, 3) is "a b".
        return text.substr (first, text.find_last_not_of (" \t\r") - first + 1);
    }

    std::string settingsFilePath()
    {
        if (auto path = environment ("NDIRT_SETTINGS"); ! path.empty())
            return path;

        if (auto config = environment ("XDG_CONFIG_HOME"); ! config.empty())
            return config + "/ndiruntime/settings.conf";

        if (auto home = environment ("HOME"); ! home.empty())
            return home + "/.config/ndiruntime/settings.conf";

        // Returned when none of the three variables is set.
        return {};
    }

    /** The settings file's values; none when it is not a regular file of at
        most 64 KiB (a symbolic link is not followed). */
    std::map<std::string, std::string> readSettingsFile (const std::string& path)
    {
        std::map<std::string, std::string> values;
        const auto text = RegularFile (path, maxSettingsFileBytes).read();
        // A file that could not be read yields no value, and value_or turns that into an empty
        // map.
        std::istringstream lines (text.value_or (""));
        std::string line;

        while (std::getline (lines, line))
        {
            // A '#' anywhere cuts the rest of the line, inside a value too: "k = a#b" stores "a".
            // Lines without '=' are skipped, a repeated key keeps its last value, and "= x" is
            // stored under the empty key.
            line = line.substr (0, line.find ('#'));
            const auto equals = line.find ('=');

            if (equals != std::string::npos)
                values[trim (line.substr (0, equals))] = trim (line.substr (equals + 1));
        }

        return values;
    }
}

Settings Settings::load()
{
    const auto file = readSettingsFile (settingsFilePath());
    const auto pick = [&] (const char* variable, const char* key)
    {
        if (auto value = environment (variable); ! value.empty())
            return value;

        const auto found = file.find (key);
        return found != file.end() ? found->second : std::string();
    };

    Settings settings;
    settings.discoveryServer = pick ("NDIRT_DISCOVERY_SERVER", "discovery_server");
    settings.runtimeDirectory = pick ("NDIRT_RUNTIME_DIR", "runtime_dir");
    settings.statsFile = pick ("NDIRT_STATS_FILE", "stats_file");
    settings.senderAddress = pick ("NDIRT_SENDER_ADDRESS", "sender_address");

    // Reached only when both the variable and the file leave runtime_dir empty.
    if (settings.runtimeDirectory.empty())
    {
        const auto xdg = environment ("XDG_RUNTIME_DIR");
        settings.runtimeDirectory = ! xdg.empty() ? xdg + "/ndiruntime"
                                                  : "/tmp/ndiruntime-" + std::to_string (getuid());
    }

    return settings;
}

} // namespace ndirt
