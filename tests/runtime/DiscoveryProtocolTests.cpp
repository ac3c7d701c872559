// The discovery server's line protocol: round trips, keep-alives, limits and
// malformed input.

#include "DiscoveryProtocol.h"

#include <gtest/gtest.h>

using namespace ndirt;

namespace
{
    // Collects what a reader produced from one text: every list it completed, and whether it
    // accepted all the input.
    struct Read
    {
        std::vector<std::vector<SourceInfo>> lists;
        // Stays true only while every feed call returns true; the first false ends the feeding in
        // read.
        bool ok = true;
    };

    // Splits text into chunks of pieceSize bytes and feeds them in order to one ListReader. This
    // checks that a list split at any byte parses the same; for example, 10 bytes in pieces of 4
    // arrive as 4, 4 and 2.
    Read read (const std::string& text, size_t pieceSize, discovery::ListLimits limits = discovery::clientListLimits)
    {
        discovery::ListReader reader (limits);
        Read result;

        // Lists completed before a rejected chunk stay in result.lists, so callers can check that
        // nothing was delivered.
        for (size_t at = 0; at < text.size() && result.ok; at += pieceSize)
            result.ok = reader.feed (text.data() + at, std::min (pieceSize, text.size() - at),
                                     [&] (std::vector<SourceInfo>&& list) { result.lists.push_back (std::move (list)); });

        return result;
    }

    /** A list of count sources whose lines are lineBytes long (without the newline). */
    std::string listOf (size_t count, size_t lineBytes = 20)
    {
        std::string text = "SOURCES " + std::to_string (count) + "\n";

        for (size_t i = 0; i < count; ++i)
        {
            const auto tail = "\ttcp://:1\t" + std::to_string (i);
            // Pads with 'n' so each line is exactly lineBytes long before its newline: with 20
            // bytes and i = 0, the tail takes 11 and the pad takes 9.
            text += std::string (lineBytes - tail.size(), 'n') + tail + "\n";
        }

        return text;
    }
}

TEST (DiscoveryProtocol, RoundTripsListsAndKeepAlivesInAnyPieces)
{
    const std::vector<SourceInfo> sources {
        { "HOST (One)", "tcp://10.0.0.1:4000", "pid 1", false },
        { "HOST (Tab\there)", "tcp://:4001", "", false },
        { "HÔTE (Ünïcødé)", "tcp://10.0.0.2:4002", "two\nlines", false },
    };

    // Keep-alives between and after the lists yield no list, so exactly two lists are expected.
    const auto text = discovery::encode (sources, 100) + discovery::keepAlive + discovery::keepAlive
                    + discovery::encode ({}, 100) + discovery::keepAlive;

    // Pieces of 1 byte, 5 bytes and the whole text put splits inside the header, the fields and
    // the multi-byte characters.
    for (size_t piece : { (size_t) 1, (size_t) 5, text.size() })
    {
        const auto result = read (text, piece);
        ASSERT_TRUE (result.ok);
        ASSERT_EQ (result.lists.size(), 2u);
        ASSERT_EQ (result.lists[0].size(), 3u);
        EXPECT_TRUE (result.lists[1].empty());

        EXPECT_EQ (result.lists[0][0], sources[0]);
        // Within a field, the tab reads back as a space.
        EXPECT_EQ (result.lists[0][1].ndiName, "HOST (Tab here)");     // separators cannot pass
        EXPECT_EQ (result.lists[0][1].url, "tcp://:4001");
        EXPECT_EQ (result.lists[0][2].ndiName, "HÔTE (Ünïcødé)");
        EXPECT_EQ (result.lists[0][2].extraInfo, "two lines");
    }
}

TEST (DiscoveryProtocol, EncodingCleansAndKeepsTheFirstSources)
{
    const std::vector<SourceInfo> sources {
        { std::string ("A\0\x1b", 3) + std::string (300, 'a'), "tcp://:1", "x\xff", false },
        { "B", "tcp://:2", "", false },
    };

    // With a count of 1, only the first of the two sources is encoded.
    const auto result = read (discovery::encode (sources, 1), 64);
    ASSERT_TRUE (result.ok);
    ASSERT_EQ (result.lists.size(), 1u);
    ASSERT_EQ (result.lists[0].size(), 1u);
    // The NUL and escape bytes each become a space, and the name is cut to 255 bytes: one 'A', two
    // spaces and 252 of the 300 'a's.
    EXPECT_EQ (result.lists[0][0].ndiName, "A  " + std::string (252, 'a'));
    EXPECT_EQ (result.lists[0][0].extraInfo, "x\xef\xbf\xbd");
}

TEST (DiscoveryProtocol, ReadsTheNamesItReceivesCleaned)
{
    // Pieces of 3 bytes split the invalid byte sequences across feed calls.
    const auto result = read ("SOURCES 1\nA\x01\xc3(\tB\x7f\t\xed\xa0\x80\n", 3);
    ASSERT_TRUE (result.ok);
    ASSERT_EQ (result.lists.size(), 1u);
    EXPECT_EQ (result.lists[0][0], (SourceInfo { "A \xef\xbf\xbd(", "B ", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", false }));
}

TEST (DiscoveryProtocol, RejectsMalformedInputAndInputOverItsLimits)
{
    // Each case must fail with no list delivered, even if a header was accepted first.
    const struct { const char* what; std::string text; } cases[] = {
        { "no header",              "HOST (A)\ttcp://:1\tx\n" },
        { "bad count",              "SOURCES x\n" },
        { "negative count",         "SOURCES -1\n" },
        { "huge count",             "SOURCES 99999999999\n" },
        { "missing fields",         "SOURCES 1\nHOST (A)\n" },
        { "too many fields",        "SOURCES 1\nHOST (A)\ta\tb\tc\n" },
        { "empty name",             "SOURCES 1\n\ttcp://:1\tx\n" },
        { "keep-alive in a list",   "SOURCES 1\nALIVE\n" },
        { "endless line",           "SOURCES 1\n" + std::string (100000, 'a') },
        { "line over 1024 bytes",   listOf (1, 1025) },
        { "257 sources",            listOf (257) },
        { "a list over 64 KiB",     listOf (100, 1000) },
    };

    for (const auto& c : cases)
    {
        // Pieces of 7 bytes make a limit fall in the middle of a chunk.
        const auto result = read (c.text, 7);
        EXPECT_FALSE (result.ok) << c.what;
        EXPECT_TRUE (result.lists.empty()) << c.what;
    }

    // At the limits, and a server's list of 2048 sources for a client.
    EXPECT_TRUE (read (listOf (1, 1024), 7).ok);
    EXPECT_TRUE (read (listOf (256), 7).ok);
    // 63 lines of 1025 bytes plus the header come to 64586 bytes, under 64 KiB; 100 lines of 1001
    // bytes exceed it.
    EXPECT_TRUE (read (listOf (63, 1024), 4096).ok);
    // serverListLimits admit 2048 sources but not 2049, well beyond the client limit of 256.
    EXPECT_TRUE (read (listOf (2048, 1024), 4096, discovery::serverListLimits).ok);
    EXPECT_FALSE (read (listOf (2049), 4096, discovery::serverListLimits).ok);
}
