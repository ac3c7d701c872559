#pragma once

#include "SourceCatalogue.h"

#include <chrono>
#include <string>
#include <vector>

namespace ndirt::discovery
{

/* The discovery server's protocol: UTF-8 text lines over TCP, two messages,
   the same both ways:

     SOURCES <count>\n                        a whole list of sources,
     <NDI name>\t<URL>\t<extra text>\n        count lines of them

     ALIVE\n                                  a keep-alive

   A client sends the list of its own sources whenever it changes. The server
   announces a client's sources only at the address it sees the client at: it
   replaces the host of every URL ("tcp://HOST:PORT", the host may be empty)
   by that address. The server sends every client the whole list of every
   client's sources (a client recognises its own), at once and after every
   change. Each side sends a keep-alive when it has sent nothing for a second
   and drops a connection on which nothing has arrived for ten seconds.

   Names and extra texts are cleaned as every source text is (SourceName.h).
   Lines are at most 1024 bytes; a client's list holds at most 256 sources and
   64 KiB, the server's at most 2048 sources. Anything else ends the
   connection. */

constexpr size_t maxLineBytes = 1024;
constexpr size_t maxSourcesPerClient = 256;
constexpr size_t maxListedSources = 2048;

constexpr auto keepAliveInterval = std::chrono::seconds (1);
constexpr auto silenceTimeout = std::chrono::seconds (10);

extern const char* const keepAlive;

/** What a reader accepts in one list. */
struct ListLimits
{
    size_t maxSources;
    size_t maxBytes;
};

/** Lists from clients, read by the server. */
constexpr ListLimits clientListLimits { maxSourcesPerClient, 64u << 10 };

/** Lists from the server, read by clients: the longest list the server can send. */
constexpr ListLimits serverListLimits { maxListedSources, maxListedSources * (maxLineBytes + 1) + 32 };

/** The message carrying sources (the first maxSources of them), cleaned. */
std::string encode (const std::vector<SourceInfo>& sources, size_t maxSources);

/** Reads lists and keep-alives from a byte stream arriving in pieces of any size. */
class ListReader
{
public:
    explicit ListReader (ListLimits limitsToUse) : limits (limitsToUse) {}

    /** Takes bytes; calls onList (std::vector<SourceInfo>&&) for each complete
        list. Returns false on malformed input or input over the limits (see
        getError()); after that it reads nothing more. */
    template <typename Callback>
    bool feed (const char* data, size_t size, Callback&& onList)
    {
        for (size_t i = 0; i < size && error.empty(); ++i)
        {
            if (data[i] != '\n')
            {
                if (line.size() == maxLineBytes)
                    error = "a line longer than " + std::to_string (maxLineBytes) + " bytes";

                line += data[i];
                continue;
            }

            if (takeLine() && completed)
            {
                onList (std::move (list));
                list.clear();
                completed = false;
            }

            line.clear();
        }

        return error.empty();
    }

    const std::string& getError() const  { return error; }

private:
    /** Handles a complete line; false on an error. */
    bool takeLine();
    bool takeHeader();
    bool takeSource();

    const ListLimits limits;
    std::string line;
    std::vector<SourceInfo> list;
    size_t expected = 0;        // source lines still to come in the current list
    size_t listBytes = 0;
    bool inList = false;
    bool completed = false;
    std::string error;
};

} // namespace ndirt::discovery
