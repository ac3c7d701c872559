/*
    processBlock's cost per block, against the least the same work can cost,
    for both plug-ins. Both are measured in the CPU time of the calling thread.

    Receiver: against copying the same samples through 5 ms delay lines, as
    the output's delay was once kept; it is now kept in the channel FIFOs, and
    processBlock copies each sample twice (out of its FIFO, then to its
    output) and runs no delay line. The receiver thread is played by the
    benchmark itself, which fills each channel's FIFO with one block before
    every timed call, so only the audio thread's work is timed.

    Sender: against a bare copy of the same samples into a buffer made
    beforehand. Its own thread sends what it takes; the benchmark runs faster
    than real time, so it prepares the sender again, untimed, before the FIFO
    can fill: every timed call copies its block ("dropped" stays 0).

    Printed per block: processBlock's time, the copy's time ("copy_ns") and
    their ratio ("ratio").
*/

#include "plugin/PluginProcessor.h"
#include "sender/SenderProcessor.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>

namespace
{
    using DelayLine = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear>;

    // The CPU time of this thread: what the work costs, whatever else the
    // machine is doing.
    double threadSeconds()
    {
        timespec now {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return (double) now.tv_sec + 1.0e-9 * (double) now.tv_nsec;
    }

    /** The thread's CPU time `work` takes. */
    template <typename Work>
    double timed (Work&& work)
    {
        const auto start = threadSeconds();
        work();
        return threadSeconds() - start;
    }

    /** processBlock's time and the copy's, block by block; reported per block
        with their ratio. */
    struct AgainstCopy
    {
        void add (benchmark::State& state, double processTime, double copyTime)
        {
            state.SetIterationTime (processTime);
            processSeconds += processTime;
            copySeconds += copyTime;
        }

        void report (benchmark::State& state, int numChannels, int blockSize) const
        {
            state.counters["copy_ns"] = copySeconds / (double) state.iterations() * 1.0e9;
            state.counters["ratio"] = processSeconds / copySeconds;
            state.SetItemsProcessed (state.iterations() * numChannels * blockSize);
        }

        double processSeconds = 0.0, copySeconds = 0.0;
    };

    void processBlock (benchmark::State& state)
    {
        const auto numChannels = (int) state.range (0);
        const auto blockSize = (int) state.range (1);
        constexpr double sampleRate = 48000.0;
        constexpr int numOutputs = 2;

        NDIReceiverAudioProcessor processor;
        processor.prepareToPlay (sampleRate, blockSize);

        auto& receiver = processor.receiver;

        {
            const juce::ScopedLock lock (receiver.fifoLock);

            for (int c = 0; c < numChannels; ++c)
                receiver.channelFifos.push_back (std::make_unique<NDIReceiver::ChannelFifo>());
        }

        receiver.numChannels = numChannels;

        // As a receiver thread that answers in time leaves them: the cushion
        // of 5 ms in every FIFO, and each block's samples pushed before its pull.
        for (auto& fifo : receiver.channelFifos)
            fifo->push (std::vector<float> ((size_t) sampleRate / 200));

        std::vector<ChannelMapping> map;

        for (int c = 0; c < numChannels; ++c)
            map.push_back ({ c, c % numOutputs });

        processor.handOverChannelMapping (map);

        // The same samples through delay lines, done as simply as it can be.
        std::vector<DelayLine> delayLines ((size_t) numChannels);

        for (auto& line : delayLines)
        {
            line.prepare ({ sampleRate, (juce::uint32) blockSize, 1 });
            line.setMaximumDelayInSamples (240);
            line.setDelay (240.0f);
        }

        std::vector<float> samples ((size_t) blockSize);

        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = (float) std::sin (0.01 * (double) i);

        juce::AudioBuffer<float> buffer (numOutputs, blockSize);
        juce::MidiBuffer midi;
        AgainstCopy times;

        for (auto _ : state)
        {
            for (auto& fifo : receiver.channelFifos)
                fifo->push (samples);

            const auto processTime = timed ([&] { processor.processBlock (buffer, midi); });

            const auto copyTime = timed ([&]
            {
                for (int c = 0; c < numChannels; ++c)
                {
                    auto* out = buffer.getWritePointer (c % numOutputs);
                    auto& line = delayLines[(size_t) c];

                    for (int i = 0; i < blockSize; ++i)
                    {
                        line.pushSample (0, samples[(size_t) i]);
                        out[i] = line.popSample (0);
                    }
                }

                benchmark::ClobberMemory();
            });

            times.add (state, processTime, copyTime);
        }

        times.report (state, numChannels, blockSize);
    }

    void senderProcessBlock (benchmark::State& state)
    {
        const auto numChannels = (int) state.range (0);
        const auto blockSize = (int) state.range (1);
        constexpr double sampleRate = 48000.0;

        NDISenderAudioProcessor processor;
        const auto set = juce::AudioChannelSet::canonicalChannelSet (numChannels);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);

        if (! processor.setBusesLayout (layout))
        {
            state.SkipWithError ("the layout was refused");
            return;
        }

        processor.setSourceName ("Benchmark " + juce::String (numChannels));

        // Fewer blocks than the FIFO holds, however little the thread drains.
        const auto blocksPerPrepare = juce::jmax (1, (int) (NDISender::fifoSeconds * sampleRate) / blockSize - 1);
        int blocksSincePrepare = blocksPerPrepare;

        juce::AudioBuffer<float> buffer (numChannels, blockSize), copy (numChannels, blockSize);
        juce::MidiBuffer midi;

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, (float) std::sin (0.01 * (double) i + c));

        AgainstCopy times;

        for (auto _ : state)
        {
            if (blocksSincePrepare++ == blocksPerPrepare)
            {
                processor.prepareToPlay (sampleRate, blockSize);
                blocksSincePrepare = 1;
            }

            const auto processTime = timed ([&] { processor.processBlock (buffer, midi); });

            const auto copyTime = timed ([&]
            {
                for (int c = 0; c < numChannels; ++c)
                    std::memcpy (copy.getWritePointer (c), buffer.getReadPointer (c), (size_t) blockSize * sizeof (float));

                benchmark::ClobberMemory();
            });

            times.add (state, processTime, copyTime);
        }

        times.report (state, numChannels, blockSize);
        state.counters["dropped"] = (double) processor.sender.getStatus().droppedBlocks;
    }
}

BENCHMARK (senderProcessBlock)
    ->ArgNames ({ "channels", "block" })
    ->ArgsProduct ({ { 2, 8, 64 }, { 64, 512, 4096 } })
    ->UseManualTime()
    ->Unit (benchmark::kMicrosecond);

BENCHMARK (processBlock)
    ->ArgNames ({ "channels", "block" })
    ->ArgsProduct ({ { 2, 8, 64 }, { 64, 512, 4096 } })
    ->UseManualTime()
    ->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
