// The file of the synchronisers' figures that tools in other processes read.

#include "RuntimeTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <unistd.h>

namespace
{
    /** Names the stats file in the environment for the runtime made while it lives. */
    class StatsFileSetting
    {
    public:
        StatsFileSetting() : path ("/tmp/ndirt-stats-" + std::to_string (getpid()) + ".txt")
        {
            ::setenv ("NDIRT_STATS_FILE", path.c_str(), 1);
        }

        ~StatsFileSetting()
        {
            ::unsetenv ("NDIRT_STATS_FILE");
            std::remove (path.c_str());
        }

        /** The file's lines, once it has been written again after now. */
        std::vector<std::string> freshLines() const
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (1200));
            std::ifstream file (path);
            std::vector<std::string> lines;

            for (std::string line; std::getline (file, line);)
                lines.push_back (line);

            return lines;
        }

        const std::string path;
    };

    /** Whether a line has the agreed form: the keys in this order, single
        spaces, plain numbers with the decimals shown. (Checked by hand: GCC 12
        under AddressSanitizer warns inside <regex>, and warnings are errors.) */
    bool hasAgreedForm (const std::string& line)
    {
        struct Field { const char* key; int decimals; bool mayBeNegative; };
        const Field form[] { { "rate_in", 0, false }, { "rate_out", 0, false }, { "channels", 0, false },
                             { "latency_ms", 2, true }, { "target_ms", 2, false }, { "ppm", 1, true },
                             { "locked", 0, false }, { "underruns", 0, false }, { "overflows", 0, false },
                             { "drops", 0, false }, { "replaced", 0, false }, { "clamped", 0, false } };

        const auto isDigits = [] (const std::string& text)
        {
            return ! text.empty() && text.find_first_not_of ("0123456789") == std::string::npos;
        };

        std::string rebuilt;
        std::istringstream words (line);

        for (const auto& field : form)
        {
            std::string word;

            if (! (words >> word) || word.rfind (std::string (field.key) + "=", 0) != 0)
                return false;

            auto value = word.substr (std::strlen (field.key) + 1);

            if (field.mayBeNegative && ! value.empty() && value[0] == '-')
                value.erase (0, 1);

            const auto point = value.find ('.');
            const auto whole = field.decimals == 0 ? isDigits (value)
                                                   : point != std::string::npos && isDigits (value.substr (0, point))
                                                         && value.size() - point - 1 == (size_t) field.decimals
                                                         && isDigits (value.substr (point + 1));
            if (! whole || (std::strcmp (field.key, "locked") == 0 && value != "0" && value != "1"))
                return false;

            rebuilt += (rebuilt.empty() ? "" : " ") + word;
        }

        return rebuilt == line;
    }

    std::map<std::string, std::string> fields (const std::string& line)
    {
        std::map<std::string, std::string> result;
        std::istringstream words (line);

        for (std::string word; words >> word;)
            result[word.substr (0, word.find ('='))] = word.substr (word.find ('=') + 1);

        return result;
    }
}

TEST (StatsFile, HoldsOneLineOfFiguresPerLiveSynchroniserInTheAgreedForm)
{
    const StatsFileSetting setting;
    rt::LinkSettings settings;
    settings.sourceRate = 44100;
    settings.sendBlock = 88;
    settings.senderPpm = 777.0;

    {
        rt::SimulatedLink link (rt::uniqueName ("Stats"), settings, rt::Tone (997.0, { 0.5f, 0.5f }));
        link.run (15.0);

        const auto lines = setting.freshLines();
        ASSERT_EQ (lines.size(), 1u);

        // Keys in this order, single spaces, plain numbers.
        EXPECT_TRUE (hasAgreedForm (lines[0])) << lines[0];

        auto f = fields (lines[0]);
        EXPECT_EQ (f["rate_in"], "44100");
        EXPECT_EQ (f["rate_out"], "48000");
        EXPECT_EQ (f["channels"], "2");
        EXPECT_EQ (f["locked"], "1");
        EXPECT_NEAR (std::stod (f["ppm"]), 777.0, 0.5);
        EXPECT_NEAR (std::stod (f["target_ms"]), link.stats().target_latency_ms, 0.01);
        EXPECT_NEAR (std::stod (f["latency_ms"]), link.stats().latency_ms, 0.01);

        // A second synchroniser adds its line while it lives.
        {
            rt::Capture other (link.sender.ndiName());
            EXPECT_EQ (setting.freshLines().size(), 2u);
        }

        EXPECT_EQ (setting.freshLines().size(), 1u);
    }
}
