#include "OutputMonitor.h"

OutputMonitor::OutputMonitor (OutputTap& t, double sampleRate, WavRecorder* r, const RuntimeFiguresFile& file)
    : tap (t), recorder (r), figuresFile (file),
      outputs (sampleRate, t.getNumChannels()),
      chunk (t.getNumChannels(), (int) sampleRate / 4),
      peaks ((size_t) t.getNumChannels())
{
}

bool OutputMonitor::update (double now)
{
    bool written = true;

    for (int n; (n = tap.pull (chunk)) > 0;)
    {
        outputs.add (chunk, n);

        if (recorder != nullptr)
            written = recorder->write (chunk, n) && written;
    }

    if (now - lastRefresh >= 0.5)
    {
        lastRefresh = now;

        // The runtime rewrites its file twice a second; an empty read keeps
        // the figures before it, so the last ones stay for the summary.
        if (auto newest = figuresFile.read(); ! newest.empty())
            figures = std::move (newest);

        for (int c = 0; c < outputs.size(); ++c)
            peaks[(size_t) c] = outputs[c].takeRecentPeak();

        if (recorder != nullptr)
            recorder->flush();
    }

    return written;
}
