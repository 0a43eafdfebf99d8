/*
 * Tests the INI reader. Section and key names match regardless of case, and both line endings,
 * blank lines and comment lines are accepted. A missing key or a bad integer gives the caller's
 * default, and each rejected integer is logged with its reason.
 */
#include <gtest/gtest.h>

#include "platform/IniFile.h"
#include "platform/StationLog.h"

TEST(IniFile, ReadsSectionsKeysCaseBlindWithDefaults)
{
    tIniFile ini;
    ini.LoadText(
        "; station\n[Boards]\nIP2101 = 127.0.21.1\r\nip2102=127.0.21.2\n\n[Run]\nConnectTimeout=1500\nBad=12x\n");
    EXPECT_EQ(ini.ReadString("boards", "ip2101", "x"), "127.0.21.1");
    EXPECT_EQ(ini.ReadString("BOARDS", "IP2102", "x"), "127.0.21.2");
    EXPECT_EQ(ini.ReadString("Boards", "IP2133", "127.0.21.33"), "127.0.21.33");
    EXPECT_EQ(ini.ReadInteger("Run", "ConnectTimeout", 2000), 1500);
    // "12x" is not a whole number, so the default 7 is returned.
    EXPECT_EQ(ini.ReadInteger("Run", "Bad", 7), 7);
    EXPECT_FALSE(ini.Load("/nonexistent/station.ini"));
}

TEST(IniFile, InlineCommentsAndBadNumbersAreHandledAndLogged)
{
    StationLog().SetEcho(false);
    tIniFile ini;
    ini.LoadText("[Boards]\nIP2101=127.0.21.1 ; controller\nIP2102=127.0.21.2\t# line board\n"
                 "Folder=a;b#c\nTimeout=1500 ; ms\nNegative=-5\nHuge=99999999999\nWord=fast\nEmpty=\n");
    EXPECT_EQ(ini.ReadString("Boards", "IP2101", "x"), "127.0.21.1");
    EXPECT_EQ(ini.ReadString("Boards", "IP2102", "x"), "127.0.21.2");
    EXPECT_EQ(ini.ReadString("Boards", "Folder", "x"), "a;b#c") << "only a blank before ; or # starts a comment";

    // The last two arguments are the allowed range, 100 to 10000; 1500 is inside it, so it is
    // returned.
    EXPECT_EQ(ini.ReadInteger("Boards", "Timeout", 2000, 100, 10000), 1500);
    EXPECT_EQ(ini.ReadInteger("Boards", "Missing", 2000, 100, 10000), 2000);
    const struct {
        const char* Key;
        const char* Logged;
    } BAD[] = {
        {"Negative", "Negative=\"-5\" is not a whole number from 100 to 10000; the default 2000 is used"},
        {"Huge", "Huge=\"99999999999\""},
        {"Word", "Word=\"fast\""},
        {"Empty", "Empty=\"\""},
    };
    for (const auto& c : BAD) {
        // Clearing the recent log before each key means Contains can match only the message for
        // that key.
        StationLog().ClearRecent();
        EXPECT_EQ(ini.ReadInteger("Boards", c.Key, 2000, 100, 10000), 2000) << c.Key;
        EXPECT_TRUE(StationLog().Contains(c.Logged)) << c.Key;
    }
}
