// The client's command line: switch words anywhere in any argument, console values by position,
// and console values that do not parse.
#include "client/engine/client_startup.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

// One command line with its expected result. The value fields are compared only for valid console
// cases, and errorPart only for invalid ones.
struct StartupCase {
  const char* name;
  QStringList args;
  bool debug;
  bool console;
  bool valid;
  QString address;  // checked when valid in console mode
  int port;
  int qos;
  bool noUDP;
  const char* errorPart;  // in the error text when not valid
};

void PrintTo(const StartupCase& c, std::ostream* os) { *os << c.name; }

class ParseClientArgsTest : public ::testing::TestWithParam<StartupCase> {};

TEST_P(ParseClientArgsTest, Parses) {
  const StartupCase& c = GetParam();
  QString error;
  const TClientStartup s = ParseClientArgs(c.args, &error);
  // The mode flags are checked in every case, because they are set even when the console values
  // fail.
  EXPECT_EQ(s.DebugMode, c.debug);
  EXPECT_EQ(s.ConsoleMode, c.console);
  EXPECT_EQ(s.Valid, c.valid) << error.toStdString();
  if (c.valid) {
    // A valid parse must leave the error text empty.
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    if (c.console) {
      EXPECT_EQ(s.Address, c.address);
      EXPECT_EQ(s.Port, c.port);
      EXPECT_EQ(s.QoSIndex, c.qos);
      EXPECT_EQ(s.NoUDP, c.noUDP);
    }
  } else {
    EXPECT_TRUE(error.contains(QLatin1String(c.errorPart))) << error.toStdString();
  }
}

// Switch words match in any case, even inside a host name; that name still serves as the address
// and also sets its modes. Console values are taken by place: address second, port third, QoS
// fourth. noudp counts only as the whole fifth argument, while "debug" there is still a switch.
const StartupCase kCases[] = {
    {"NoArguments", {}, false, false, true, {}, 0, 0, false, ""},
    {"DebugOnly", {"Debug"}, true, false, true, {}, 0, 0, false, ""},
    {"WindowModeIgnoresOtherArguments", {"10.0.0.1", "x"}, false, false, true, {}, 0, 0, false, ""},
    {"ConsoleVoice", {"console", "10.1.1.2", "27100", "4"}, false, true, true, "10.1.1.2", 27100, 4, false, ""},
    {"ConsoleAnyCaseNoUDP", {"CONSOLE", "::1", "1", "0", "NoUdp"}, false, true, true, "::1", 1, 0, true, ""},
    {"SwitchInsideAWord", {"xconsolex-debug", "host", "65500", "5"}, true, true, true, "host", 65500, 5, false, ""},
    {"HostNameHoldsTheSwitch", {"console", "debug.console.lan", "80", "1"}, true, true, true, "debug.console.lan", 80, 1, false, ""},
    {"AddressKeptUntrimmed", {"console", " 10.0.0.1 ", "27100", "2"}, false, true, true, " 10.0.0.1 ", 27100, 2, false, ""},
    {"FifthNotNoUDP", {"console", "h", "27100", "2", "noudpx"}, false, true, true, "h", 27100, 2, false, ""},
    {"NoUDPOnlyAsFifth", {"console", "h", "27100", "2", "debug", "noudp"}, true, true, true, "h", 27100, 2, false, ""},
    {"ConsoleWithoutValues", {"console"}, false, true, false, {}, 0, 0, false, "address, port and QoS"},
    {"ConsoleMissingQoS", {"console", "h", "27100"}, false, true, false, {}, 0, 0, false, "address, port and QoS"},
    {"EmptyAddress", {"console", "  ", "27100", "1"}, false, true, false, {}, 0, 0, false, "address is empty"},
    {"PortNotANumber", {"console", "h", "27l00", "1"}, false, true, false, {}, 0, 0, false, "port \"27l00\""},
    {"PortZero", {"console", "h", "0", "1"}, false, true, false, {}, 0, 0, false, "port \"0\""},
    {"PortAboveTheBox", {"console", "h", "65501", "1"}, false, true, false, {}, 0, 0, false, "port \"65501\""},
    {"PortWithBlank", {"console", "h", " 27100", "1"}, false, true, false, {}, 0, 0, false, "port"},
    {"PortHex", {"console", "h", "0x50", "1"}, false, true, false, {}, 0, 0, false, "port"},
    {"QoSSix", {"console", "h", "27100", "6"}, false, true, false, {}, 0, 0, false, "QoS index \"6\""},
    {"QoSNegative", {"console", "h", "27100", "-1"}, false, true, false, {}, 0, 0, false, "QoS index \"-1\""},
    {"QoSEmpty", {"console", "h", "27100", ""}, false, true, false, {}, 0, 0, false, "QoS index"},
};

// The accepted and rejected rows bound the port to 1–65500 and the QoS index to 0–5. A leading
// blank, a letter among the digits or a hex prefix also fail the port. The address is kept
// untrimmed and rejected only when it is blank.
INSTANTIATE_TEST_SUITE_P(Table, ParseClientArgsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StartupCase>& p) { return std::string(p.param.name); });

TEST(ParseClientArgs, ErrorPointerMayBeNull) {
  // A null error pointer is allowed: the incomplete console line still sets ConsoleMode and clears
  // Valid.
  const TClientStartup s = ParseClientArgs({QStringLiteral("console")}, nullptr);
  EXPECT_TRUE(s.ConsoleMode);
  EXPECT_FALSE(s.Valid);
}

}  // namespace
