#include <gtest/gtest.h>

#include "platform/IniFile.h"

TEST(IniFile, ReadsSectionsKeysCaseBlindWithDefaults)
{
    tIniFile ini;
    ini.LoadText("; station\n[Boards]\nIP2101 = 127.0.21.1\r\nip2102=127.0.21.2\n\n[Run]\nConnectTimeout=1500\nBad=12x\n");
    EXPECT_EQ(ini.ReadString("boards", "ip2101", "x"), "127.0.21.1");
    EXPECT_EQ(ini.ReadString("BOARDS", "IP2102", "x"), "127.0.21.2");
    EXPECT_EQ(ini.ReadString("Boards", "IP2133", "127.0.21.33"), "127.0.21.33");
    EXPECT_EQ(ini.ReadInteger("Run", "ConnectTimeout", 2000), 1500);
    EXPECT_EQ(ini.ReadInteger("Run", "Bad", 7), 7);
    EXPECT_FALSE(ini.Load("/nonexistent/station.ini"));
}
