// The file of the synchronisers' figures that tools in other processes read.

#include "RuntimeTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <regex>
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
        const std::regex form ("rate_in=\\d+ rate_out=\\d+ channels=\\d+ latency_ms=-?\\d+\\.\\d\\d target_ms=\\d+\\.\\d\\d "
                               "ppm=-?\\d+\\.\\d locked=[01] underruns=\\d+ overflows=\\d+ drops=\\d+ replaced=\\d+ clamped=\\d+");
        EXPECT_TRUE (std::regex_match (lines[0], form)) << lines[0];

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
