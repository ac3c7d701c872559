// The rule for the texts of a source, and the choice among sources that share
// a name.

#include "SourceCatalogue.h"
#include "SourceName.h"

#include <gtest/gtest.h>

using namespace ndirt;

namespace
{
    // The bytes that invalid input becomes: the cases below expect one per bad byte, except a
    // sequence cut short, which becomes one in all.
    const std::string replacement = "\xef\xbf\xbd";
}

TEST (SourceName, CleaningKeepsValidTextAndReplacesWhatIsNot)
{
    // Tab, line ends, NUL, ESC, DEL and the two-byte C1 NEL each become one space; valid
    // multi-byte text and runs of spaces pass unchanged.
    const struct { const char* what; std::string text, clean; } cases[] = {
        { "plain",                  "HOST (Studio A)",                  "HOST (Studio A)" },
        { "multi-byte characters",  "Sc\xc3\xa8ne \xe2\x80\x94 \xe9\x9f\xb3 \xf0\x9f\x8e\xb5", "Sc\xc3\xa8ne \xe2\x80\x94 \xe9\x9f\xb3 \xf0\x9f\x8e\xb5" },
        { "spaces kept",            "  A  ",                            "  A  " },
        { "tab and line ends",      "A\tB\nC\rD",                       "A B C D" },
        { "NUL",                    std::string ("A\0B", 3),            "A B" },
        { "escape and DEL",         "A\x1b[31mB\x7f",                   "A [31mB " },
        { "C1 control (NEL)",       "A\xc2\x85" "B",                    "A B" },
        { "first character after C1", "\xc2\xa0",                       "\xc2\xa0" },
        { "Latin-1 byte",           "Sc\xe8ne",                         "Sc" + replacement + "ne" },
        { "stray continuation",     "A\x80" "B",                        "A" + replacement + "B" },
        { "invalid bytes",          "\xfe\xff",                         replacement + replacement },
        { "cut short at the end",   "A\xe9\x9f",                        "A" + replacement },
        { "cut short in the middle","\xe9\x9f" "A",                     replacement + "A" },
        { "overlong slash",         "\xc0\xaf",                         replacement + replacement },
        { "overlong three bytes",   "\xe0\x80\xaf",                     replacement + replacement + replacement },
        { "surrogate",              "\xed\xa0\x80",                     replacement + replacement + replacement },
        { "above U+10FFFF",         "\xf4\x90\x80\x80",                 replacement + replacement + replacement + replacement },
        { "largest code point",     "\xf4\x8f\xbf\xbf",                 "\xf4\x8f\xbf\xbf" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (cleanSourceText (c.text), c.clean) << c.what;
}

TEST (SourceName, CleaningCutsAtACharacterBoundary)
{
    // 255 bytes matches maxSourceNameBytes, the limit each cleaned result is checked against.
    const std::string a255 (255, 'a');
    const std::string note = "\xe9\x9f\xb3";    // three bytes

    // A character that would straddle byte 255 is dropped whole: 254 'a' plus a three-byte
    // character keeps only the 254 'a', while 252 plus three ends exactly at 255 and stays. The
    // limit counts the cleaned bytes: 1000 newlines become 255 spaces.
    const struct { const char* what; std::string text, clean; } cases[] = {
        { "exactly 255 bytes",          a255,                               a255 },
        { "longer",                     std::string (100000, 'a'),          a255 },
        { "a character across the cut", std::string (254, 'a') + note,      std::string (254, 'a') },
        { "a character ending at 255",  std::string (252, 'a') + note + "b", std::string (252, 'a') + note },
        { "replacements across the cut", std::string (253, 'a') + "\xff",   std::string (253, 'a') },
        { "control characters",         std::string (1000, '\n'),           std::string (255, ' ') },
    };

    for (const auto& c : cases)
    {
        const auto clean = cleanSourceText (c.text);
        EXPECT_EQ (clean, c.clean) << c.what;
        EXPECT_LE (clean.size(), maxSourceNameBytes) << c.what;
    }

    // The second argument sets a smaller limit: "abc" plus a three-byte character needs 6 bytes,
    // so with 5 the character goes.
    EXPECT_EQ (cleanSourceText ("abc\xe9\x9f\xb3", 5), "abc");
    EXPECT_EQ (cleanSourceText ("abcdef", 0), "");
}

TEST (SourceCatalogue, OneNameIsResolvedTheSameWayWhateverTheOrder)
{
    using Provider = SourceCatalogue::Provider;

    // Four sources share "H (X)": the first three are given to Provider::thisMachine in the loop
    // below, server to Provider::discoveryServer.
    const SourceInfo machineHigh { "H (X)", "tcp://127.0.0.1:9000", "pid 2", true };
    const SourceInfo machineLow { "H (X)", "tcp://127.0.0.1:10000", "pid 1", true };
    const SourceInfo machineLowOtherText { "H (X)", "tcp://127.0.0.1:10000", "pid 0", true };
    const SourceInfo server { "H (X)", "tcp://10.0.0.1:1", "pid 3", false };
    const SourceInfo other { "H (Y)", "tcp://10.0.0.1:2", "", false };

    // Each order lists the same three machine sources in a different sequence; the outcome must be
    // the same for all of them.
    const std::vector<std::vector<SourceInfo>> orders {
        { machineHigh, machineLow, machineLowOtherText },
        { machineLowOtherText, machineLow, machineHigh },
        { machineLow, machineHigh, machineLowOtherText },
    };

    for (const auto& order : orders)
    {
        SourceCatalogue catalogue;
        catalogue.setSources (Provider::discoveryServer, { other, server });
        catalogue.setSources (Provider::thisMachine, order);

        // The nearest provider wins; among its sources, the lowest URL (byte
        // by byte: ":10000" before ":9000"), then the lowest extra text.
        ASSERT_EQ (catalogue.getSources (true), (std::vector<SourceInfo> { machineLowOtherText, other }));
        // find picks the same winner that the list shows, and a name no provider has gives
        // nullopt.
        EXPECT_EQ (catalogue.find ("H (X)"), machineLowOtherText);
        EXPECT_EQ (catalogue.find ("H (Z)"), std::nullopt);

        // Without this machine's sources, the server's is listed.
        EXPECT_EQ (catalogue.getSources (false), (std::vector<SourceInfo> { server, other }));
    }
}
