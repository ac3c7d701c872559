// The runtime's threads on the audio path run in real time where the system
// allows it: the network receiving thread and a sender's serving thread.

#include "RuntimeTestSupport.h"

#include "Sender.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sched.h>

#include <chrono>
#include <string>
#include <thread>

namespace
{
    /** The threads of this process scheduled SCHED_RR. */
    int realTimeThreads()
    {
        int count = 0;

        if (auto* tasks = opendir ("/proc/self/task"))
        {
            while (const auto* entry = readdir (tasks))
                if (entry->d_name[0] != '.' && sched_getscheduler (std::stoi (entry->d_name)) == SCHED_RR)
                    ++count;

            closedir (tasks);
        }

        return count;
    }
}

TEST (RealtimeThreads, TheNetworkReceiverAndTheSendersServerRunInRealTime)
{
    const int before = realTimeThreads();

    // A receiver given the sender's URL goes over TCP, as from another process.
    rt::Sender sender (rt::uniqueName ("Realtime"));
    rt::Library library;
    NDIlib_recv_create_v3_t settings {};
    const auto url = reinterpret_cast<ndirt::Sender*> (sender.instance)->getSourceInfo().url;
    settings.source_to_connect_to.p_ndi_name = "by URL";
    settings.source_to_connect_to.p_url_address = url.c_str();
    auto* receiver = NDIlib_recv_create_v4 (&settings, nullptr);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);

    while (realTimeThreads() < before + 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    EXPECT_EQ (realTimeThreads(), before + 2) << "the receiving thread and the sender's serving thread";
    library.table->recv_destroy (receiver);
}
