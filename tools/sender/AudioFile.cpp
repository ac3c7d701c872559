/*
 * Loads a WAV or FLAC file into one float vector per channel, choosing the format from the file's
 * first bytes. WAV is parsed directly from the whole file in memory by walking its RIFF chunks.
 * FLAC goes through libFLAC, whose callbacks append decoded frames into the same AudioFile through
 * a FlacReader. Every failure returns false with a message in error.
 */
#include "AudioFile.h"

#include <FLAC/stream_decoder.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <algorithm>

namespace
{
    // Little-endian, as RIFF stores its numbers.
    uint32_t read32 (const uint8_t* p)  { return (uint32_t) p[0] | (uint32_t) p[1] << 8 | (uint32_t) p[2] << 16 | (uint32_t) p[3] << 24; }
    uint16_t read16 (const uint8_t* p)  { return (uint16_t) (p[0] | p[1] << 8); }

    bool readWav (const std::vector<uint8_t>& bytes, AudioFile& file, std::string& error)
    {
        int format = 0, channels = 0, bits = 0;
        const uint8_t* data = nullptr;
        size_t dataSize = 0;

        // Chunks begin after the 12-byte RIFF header; each has a 4-byte id and a 4-byte size. The
        // walk stops once fewer than 8 bytes remain.
        for (size_t at = 12; at + 8 <= bytes.size();)
        {
            const uint32_t size = read32 (&bytes[at + 4]);
            const uint8_t* body = &bytes[at + 8];
            // A size running past the end of the file is cut to the bytes that exist, so a
            // truncated data chunk still yields its whole frames.
            const size_t available = std::min<size_t> (size, bytes.size() - at - 8);

            if (std::memcmp (&bytes[at], "fmt ", 4) == 0 && available >= 16)
            {
                format = read16 (body);
                channels = read16 (body + 2);
                file.sampleRate = (int) read32 (body + 4);
                bits = read16 (body + 14);

                // For WAVE_FORMAT_EXTENSIBLE, the format code is the first two bytes of the
                // sub-format at offset 24.
                if (format == 0xfffe && available >= 26)    // extensible: the real format follows
                    format = read16 (body + 24);
            }
            else if (std::memcmp (&bytes[at], "data", 4) == 0)
            {
                data = body;
                dataSize = available;
            }

            // Chunks are padded to an even length, so an odd size skips one more byte: a size of 5
            // advances 14 bytes.
            at += 8 + (size_t) size + (size & 1);
        }

        // A file without fmt or data chunks, or in any format other than these, fails below.
        const bool pcm = format == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
        const bool floats = format == 3 && bits == 32;

        if (data == nullptr || channels <= 0 || file.sampleRate <= 0 || ! (pcm || floats))
        {
            error = "unsupported WAV file (PCM 8/16/24/32-bit or 32-bit float are read)";
            return false;
        }

        // For example, 2 channels of 24 bits make 6-byte frames. Trailing bytes too few for a
        // whole frame are dropped.
        const size_t frameBytes = (size_t) channels * (size_t) bits / 8;
        const size_t frames = dataSize / frameBytes;
        file.channels.assign ((size_t) channels, std::vector<float> (frames));

        for (size_t i = 0; i < frames; ++i)
        {
            for (int c = 0; c < channels; ++c)
            {
                const uint8_t* p = data + i * frameBytes + (size_t) c * (size_t) bits / 8;
                float value = 0.0f;

                // 8-bit data is unsigned with 128 as zero. Signed 16, 24 and 32-bit samples are
                // divided by 2^(bits-1), so the most negative value maps to -1.0. For 24-bit, the
                // bytes are placed in the top of a 32-bit word and shifted right by 8 to extend
                // the sign.
                if (floats)
                    std::memcpy (&value, p, 4);
                else if (bits == 8)
                    value = (p[0] - 128) / 128.0f;
                else if (bits == 16)
                    value = (float) (int16_t) read16 (p) / 32768.0f;
                else if (bits == 24)
                    value = (float) ((int32_t) ((uint32_t) p[0] << 8 | (uint32_t) p[1] << 16 | (uint32_t) p[2] << 24) >> 8) / 8388608.0f;
                else
                    value = (float) ((double) (int32_t) read32 (p) / 2147483648.0);

                // Splits the interleaved frames into separate channels.
                file.channels[(size_t) c][i] = value;
            }
        }

        return true;
    }

    /** libFLAC's decoder, writing into an AudioFile. Every frame must have the
        format of the stream's first frame (and of its STREAMINFO block): the
        channels are filled frame by frame and must stay the same length. */
    struct FlacReader
    {
        AudioFile& file;
        std::string& error;
        unsigned channels = 0, bitsPerSample = 0, sampleRate = 0;

        bool takeFormat (unsigned numChannels, unsigned bits, unsigned rate)
        {
            // The first format seen fixes channels, depth and rate and sizes the channel vectors;
            // normally this is STREAMINFO, otherwise the first frame. Any later mismatch sets
            // error and returns false.
            if (channels == 0)
            {
                channels = numChannels;
                bitsPerSample = bits;
                sampleRate = rate;
                file.sampleRate = (int) rate;
                file.channels.resize (numChannels);
                return true;
            }

            if (numChannels == channels && bits == bitsPerSample && rate == sampleRate)
                return true;

            error = "the FLAC file changes its channel count, sample rate or bit depth between frames";
            return false;
        }

        static FLAC__StreamDecoderWriteStatus write (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                     const FLAC__int32* const buffer[], void* context)
        {
            auto& self = *static_cast<FlacReader*> (context);
            const auto& header = frame->header;

            if (! self.takeFormat (header.channels, header.bits_per_sample, header.sample_rate))
                return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;

            // For example, 1/32768 for 16-bit, so samples land in -1..1.
            const double scale = 1.0 / (double) (1u << (header.bits_per_sample - 1));

            // Appends this frame's block to each channel; the channels grow in step while the
            // format holds.
            for (unsigned c = 0; c < header.channels; ++c)
                for (unsigned i = 0; i < header.blocksize; ++i)
                    self.file.channels[c].push_back ((float) (buffer[c][i] * scale));

            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }

        static void metadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* context)
        {
            if (block->type == FLAC__METADATA_TYPE_STREAMINFO)
            {
                const auto& info = block->data.stream_info;
                // The result is not checked here. Any error it sets is caught by readFlac after
                // decoding.
                static_cast<FlacReader*> (context)->takeFormat (info.channels, info.bits_per_sample, info.sample_rate);
            }
        }

        static void fail (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* context)
        {
            // Stores libFLAC's text for the status. A non-empty error after decoding fails the
            // read even when decoding reached the end.
            static_cast<FlacReader*> (context)->error = FLAC__StreamDecoderErrorStatusString[status];
        }
    };

    bool readFlac (const std::string& path, AudioFile& file, std::string& error)
    {
        // Owns the decoder, so it is deleted on every return path.
        std::unique_ptr<FLAC__StreamDecoder, void (*) (FLAC__StreamDecoder*)> decoder (FLAC__stream_decoder_new(), FLAC__stream_decoder_delete);
        FlacReader reader { file, error };

        if (decoder == nullptr
            || FLAC__stream_decoder_init_file (decoder.get(), path.c_str(), FlacReader::write, FlacReader::metadata,
                                               FlacReader::fail, &reader) != FLAC__STREAM_DECODER_INIT_STATUS_OK
            || ! FLAC__stream_decoder_process_until_end_of_stream (decoder.get()))
        {
            // Keeps a more specific message already set by a callback.
            if (error.empty())
                error = "cannot decode the FLAC file";

            return false;
        }

        // Success needs a finished decode, no callback error and at least one sample.
        if (! error.empty() || file.numSamples() == 0)
        {
            error = error.empty() ? "the FLAC file holds no audio" : error;
            return false;
        }

        return true;
    }
}

bool readAudioFile (const std::string& path, AudioFile& file, std::string& error)
{
    std::ifstream stream (path, std::ios::binary);

    if (! stream)
    {
        error = "cannot open " + path;
        return false;
    }

    // Reads the whole file into memory. The WAV parser works on these bytes, while FLAC reopens
    // the path through libFLAC.
    const std::vector<uint8_t> bytes ((std::istreambuf_iterator<char> (stream)), std::istreambuf_iterator<char>());

    if (bytes.size() >= 12 && std::memcmp (bytes.data(), "RIFF", 4) == 0 && std::memcmp (bytes.data() + 8, "WAVE", 4) == 0)
        return readWav (bytes, file, error);

    if (bytes.size() >= 4 && std::memcmp (bytes.data(), "fLaC", 4) == 0)
        return readFlac (path, file, error);

    error = path + " is neither a WAV nor a FLAC file";
    return false;
}
