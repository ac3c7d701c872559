#include "RateConverter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ndirt
{

namespace
{
    constexpr double smallestStageRatio = 1.0 / 16.0;
    constexpr double largestStageRatio  = 64.0;
    constexpr double reductionRatio     = 0.25;
}

bool RateConverter::Stage::setup (double stageRatio, int numChannels)
{
    if (resampler.setup (stageRatio, (unsigned int) numChannels, (unsigned int) filterHalfLength) != 0)
        return false;

    // Feed half a filter length of silence less one sample: the first input
    // sample then comes out as the first output sample, none is skipped.
    // (zita takes input only while it has room for output, even discarded.)
    run (nullptr, resampler.inpsize() / 2 - 1, nullptr, resampler.inpsize());
    return true;
}

std::pair<int, int> RateConverter::Stage::run (const float* in, int numInput, float* out, int numOutput)
{
    resampler.inp_count = (unsigned int) numInput;
    resampler.inp_data = const_cast<float*> (in);   // only read by zita
    resampler.out_count = (unsigned int) numOutput;
    resampler.out_data = out;
    resampler.process();

    return { numInput - (int) resampler.inp_count, numOutput - (int) resampler.out_count };
}

bool RateConverter::setup (int inputRate, int outputRate, int numChannels)
{
    configuredInputRate = inputRate;
    configuredOutputRate = outputRate;
    channels = numChannels;
    ready = false;
    reducedFrames = 0;

    if (inputRate <= 0 || outputRate <= 0 || numChannels <= 0)
        return false;

    ratio = (double) outputRate / (double) inputRate;
    reducing = ratio < smallestStageRatio;

    const double mainRatio = reducing ? ratio / reductionRatio : ratio;

    if (mainRatio < smallestStageRatio || mainRatio > largestStageRatio)
        return false;

    if (reducing && ! reduction.setup (reductionRatio, numChannels))
        return false;

    ready = main.setup (mainRatio, numChannels);

    // Changes of the ratio glide instead of stepping, which would wobble the
    // pitch.
    glide = 0.25;

    if (ready)
        main.resampler.set_rrfilt (glide * outputRate);

    return ready;
}

bool RateConverter::isSetUpFor (int inputRate, int outputRate, int numChannels) const
{
    return inputRate == configuredInputRate && outputRate == configuredOutputRate && numChannels == channels;
}

void RateConverter::setRatioAdjustment (double factor, double glideSeconds)
{
    if (! ready)
        return;

    if (glideSeconds != glide)
    {
        glide = glideSeconds;
        main.resampler.set_rrfilt (glide * configuredOutputRate);
    }

    main.resampler.set_rratio (factor);
}

void RateConverter::reduceInput (SampleQueue& input, int wantedFrames)
{
    // Only as much as the main stage needs now: what stays in the queue can
    // still be dropped there by the synchroniser.
    while (reducedFrames < wantedFrames)
    {
        const float* data = nullptr;
        const int available = input.readableRun (data);

        if (available == 0)
            return;

        const int taken = std::min (available, (int) std::ceil ((wantedFrames - reducedFrames) / reductionRatio) + 4);
        const int room = (int) std::ceil (taken * reductionRatio) + 2;
        reduced.resize ((size_t) (reducedFrames + room) * (size_t) channels);

        const auto [used, made] = reduction.run (data, taken,
                                                 reduced.data() + (size_t) reducedFrames * (size_t) channels, room);
        input.pop (used);
        reducedFrames += made;

        if (used == 0 && made == 0)
            return;
    }
}

int RateConverter::process (SampleQueue& input, float* out, int numFrames)
{
    if (! ready)
    {
        std::fill (out, out + (size_t) numFrames * (size_t) channels, 0.0f);
        return numFrames;
    }

    int produced = 0;

    while (produced < numFrames)
    {
        const float* data = nullptr;
        int available = 0;

        if (reducing)
        {
            reduceInput (input, (int) std::ceil ((numFrames - produced) / (ratio / reductionRatio)) + main.resampler.inpsize());
            data = reduced.data();
            available = reducedFrames;
        }
        else
        {
            available = input.readableRun (data);
        }

        if (available == 0)
            break;

        const auto [used, made] = main.run (data, available,
                                            out + (size_t) produced * (size_t) channels, numFrames - produced);
        produced += made;

        if (reducing)
        {
            reducedFrames -= used;
            std::memmove (reduced.data(), reduced.data() + (size_t) used * (size_t) channels,
                          (size_t) reducedFrames * (size_t) channels * sizeof (float));
        }
        else
        {
            input.pop (used);
        }
    }

    // Out of input: the converter keeps what it holds, so that the stream
    // goes on seamlessly when input comes again.
    return numFrames - produced;
}

double RateConverter::lookaheadInputFrames() const
{
    if (! ready)
        return 0.0;

    const double inMain = main.resampler.inpsize() / 2.0;

    if (! reducing)
        return inMain;

    return reduction.resampler.inpsize() / 2.0 + inMain / reductionRatio;
}

double RateConverter::heldInputFrames() const
{
    if (! ready)
        return 0.0;

    // inpdist() counts the input samples a stage has taken in beyond the
    // position of its next output sample.
    const double inMain = main.resampler.inpdist();

    if (! reducing)
        return inMain;

    return reduction.resampler.inpdist() + (inMain + reducedFrames) / reductionRatio;
}

} // namespace ndirt
