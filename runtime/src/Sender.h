#pragma once

#include "AudioBlock.h"
#include "Runtime.h"
#include "SenderServer.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ndirt
{

/** A published source: what it sends goes to every receiver of this process
    joined to it (as sinks), and over TCP to receivers anywhere. It listens on
    the runtime's sender address (every address when none is set) and is
    announced in this machine's source directory with the URL
    tcp://ADDRESS:PORT, ADDRESS being that address, or 127.0.0.1 for every
    address. */
class Sender
{
public:
    static constexpr int maxSampleRate = 768000;
    static constexpr int maxChannels = 1024;

    /** Publishes the source "HOST (name)", the name cleaned by the rule of
        SourceName.h and cut so that the whole is at most 255 bytes; null when
        it cannot listen on the runtime's sender address. */
    static std::unique_ptr<Sender> create (const std::string& name);

    ~Sender();

    Sender (const Sender&) = delete;
    Sender& operator= (const Sender&) = delete;

    /** Copies and delivers one block of planar audio; false for arguments out of
        range (see NDIrt_send_audio). */
    bool send (const float* data, int sampleRate, int numChannels, int numSamples, int channelStrideBytes);

    const std::string& getNdiName() const  { return ndiName; }
    SourceInfo getSourceInfo() const;

    void addSink (AudioSink& sink);
    void removeSink (AudioSink& sink);

    /** Receivers joined in this process and connected over TCP. */
    int getNumConnections();

private:
    explicit Sender (const std::string& name);

    RuntimeReference runtime;
    const std::string ndiName;
    SenderServer server;
    std::unique_ptr<SourceDirectory::Announcement> announcement;

    std::mutex sinksLock;
    std::vector<AudioSink*> sinks;
};

} // namespace ndirt
