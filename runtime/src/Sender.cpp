/*
 * Builds the published name from the host name and opens a listening server; only once it listens
 * does the sender join the runtime's hub and directory. send() checks a planar block, repacks it
 * contiguously with a timestamp, and hands it to the TCP server. It then gives the block to each
 * in-process sink under sinksLock, which addSink and removeSink also take.
 */
#include "Sender.h"

#include "Clock.h"
#include "SourceName.h"

#include <algorithm>
#include <cstring>

#include <unistd.h>

namespace ndirt
{

namespace
{
    /** "HOST (name)", with the name cleaned and cut so that the whole is a
        valid source name. */
    std::string makeNdiName (const std::string& hostName, const std::string& name)
    {
        const auto prefix = hostName + " (";
        // The cap leaves room for the prefix and the closing parenthesis: with the prefix "pc ("
        // of 4 bytes, the name may take maxSourceNameBytes minus 5.
        return prefix + cleanSourceText (name, maxSourceNameBytes - prefix.size() - 1) + ")";
    }
}

std::unique_ptr<Sender> Sender::create (const std::string& name)
{
    std::unique_ptr<Sender> sender (new Sender (name));

    // A sender that failed to listen was never announced; it is destroyed here and the caller gets
    // null.
    if (! sender->server.isListening())
        return nullptr;

    return sender;
}

Sender::Sender (const std::string& name)
    : ndiName (makeNdiName (runtime->getHostName(), name)),
      server (runtime->getSettings().senderAddress)
{
    // One that cannot listen is not published: create() gives it up.
    if (! server.isListening())
        return;

    runtime->getHub().addSender (*this);
    announcement = runtime->getDirectory().announce (getSourceInfo());
}

Sender::~Sender()
{
    // Withdrawn first, so the directory stops listing it before the hub forgets it.
    announcement.reset();
    runtime->getHub().removeSender (*this);
}

SourceInfo Sender::getSourceInfo() const
{
    // Listening on every address, it is reached on this machine at loopback.
    const auto& address = runtime->getSettings().senderAddress;
    const bool everyAddress = address.empty() || address == "0.0.0.0";
    return { ndiName, net::makeUrl (everyAddress ? "127.0.0.1" : address, server.getPort()), "pid " + std::to_string (getpid()), true };
}

int Sender::getNumConnections()
{
    const std::lock_guard<std::mutex> guard (sinksLock);
    return (int) sinks.size() + server.getNumConnections();
}

bool Sender::send (const float* data, int sampleRate, int numChannels, int numSamples, int channelStrideBytes)
{
    // A block may hold at most one second of audio (48000 samples at 48000 Hz), and each channel's
    // stride must cover its samples.
    if (data == nullptr || sampleRate <= 0 || sampleRate > maxSampleRate || numChannels <= 0
        || numChannels > maxChannels || numSamples < 0 || numSamples > sampleRate
        || channelStrideBytes < numSamples * (int) sizeof (float))
        return false;

    if (numSamples == 0)
        return true;

    AudioBlock block;
    block.sampleRate = sampleRate;
    block.numChannels = numChannels;
    block.numSamples = numSamples;
    block.timestamp = currentTimestamp();
    block.samples.resize ((size_t) numChannels * (size_t) numSamples);

    // The stride is in bytes, so the source is addressed as bytes; the copy packs channels back to
    // back, numSamples floats apart.
    for (int c = 0; c < numChannels; ++c)
        std::memcpy (block.samples.data() + (size_t) c * (size_t) numSamples,
                     reinterpret_cast<const uint8_t*> (data) + (size_t) c * (size_t) channelStrideBytes,
                     (size_t) numSamples * sizeof (float));

    server.send (block);

    // Sinks are walked under the lock, so removeSink cannot take one away while it is being pushed
    // to.
    const std::lock_guard<std::mutex> guard (sinksLock);

    for (auto* sink : sinks)
        sink->push (block);

    return true;
}

void Sender::addSink (AudioSink& sink)
{
    const std::lock_guard<std::mutex> guard (sinksLock);
    sinks.push_back (&sink);
}

void Sender::removeSink (AudioSink& sink)
{
    const std::lock_guard<std::mutex> guard (sinksLock);
    sinks.erase (std::remove (sinks.begin(), sinks.end(), &sink), sinks.end());
}

} // namespace ndirt
