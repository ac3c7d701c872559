/*
 * Reads this process's thread count, resident memory and peak resident memory from
 * /proc/self/status, and counts its open descriptors by listing /proc/self/fd. resetPeak writes
 * "5" to /proc/self/clear_refs, which is how Linux restarts the peak from the memory resident now.
 */
#include "ProcessStatistics.h"

#include <dirent.h>

#include <fstream>
#include <sstream>
#include <string>

namespace rt
{
    ProcessStatistics ProcessStatistics::now()
    {
        ProcessStatistics result;
        std::ifstream status ("/proc/self/status");

        for (std::string line; std::getline (status, line);)
        {
            std::istringstream fields (line);
            std::string key;
            size_t value = 0;
            // Lines whose second field is not a number leave value at 0, but only the three keys
            // below are kept.
            fields >> key >> value;

            if (key == "Threads:")
                result.threads = (int) value;
            else if (key == "VmRSS:")
                result.residentBytes = value * 1024;
            else if (key == "VmHWM:")
                result.peakResidentBytes = value * 1024;
        }

        if (auto* directory = ::opendir ("/proc/self/fd"))
        {
            while (const auto* entry = ::readdir (directory))
                result.descriptors += entry->d_name[0] != '.' ? 1 : 0;

            ::closedir (directory);
            --result.descriptors;   // the one reading the folder
        }

        return result;
    }

    void ProcessStatistics::resetPeak()
    {
        std::ofstream ("/proc/self/clear_refs") << "5";
    }
}
