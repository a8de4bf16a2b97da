/*
 * Checks ParseServerArgs against a table of argument lists. The debug switch is any argument that
 * contains the word, in any case. The port comes only from the first argument, and only when that
 * argument is wholly an integer; its low 16 bits are kept, and 0 means no override.
 */
#include "server/engine/server_startup.h"

#include <gtest/gtest.h>

namespace {

struct ArgsCase {
  const char* name;
  QStringList args;
  bool debug;
  quint16 port;
};
// Prints only the row name, so failure output does not try to dump the QStringList.
void PrintTo(const ArgsCase& c, std::ostream* os) { *os << c.name; }

class ParseServerArgsTest : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(ParseServerArgsTest, GivesSwitchAndPort) {
  const ArgsCase& c = GetParam();
  const TServerStartup startup = ParseServerArgs(c.args);
  EXPECT_EQ(startup.DebugMode, c.debug) << c.args.join(' ').toStdString();
  EXPECT_EQ(startup.CmdLinePort, c.port) << c.args.join(' ').toStdString();
}

// The 16-bit rows work out as follows: 70000 - 65536 = 4464, -1 wraps to 65535, and 65536 wraps to
// 0, which reads as no override.
const ArgsCase kCases[] = {
    {"None", {}, false, 0},
    {"PortAndDebug", {"12345", "debug"}, true, 12345},
    {"UpperCaseDebugFirst", {"DEBUG"}, true, 0},
    {"DebugInsideLongerWord", {"27000", "xdebugx"}, true, 27000},
    {"DebugInAnyPosition", {"1", "2", "MyDeBuGrun"}, true, 1},
    {"PortKeepsLow16Bits", {"70000"}, false, 4464},
    {"ZeroMeansNoOverride", {"0"}, false, 0},
    {"Exactly65536IsNoOverride", {"65536"}, false, 0},
    {"NegativeKeepsLow16Bits", {"-1"}, false, 65535},
    {"NonNumericFirst", {"abc", "12345"}, false, 0},
    {"NumberWithTrailingText", {"123x"}, false, 0},
    {"PortOnlyFromFirstArgument", {"debug", "12345"}, true, 0},
    {"TooLargeForInteger", {"99999999999"}, false, 0},
    {"EmptyFirst", {"", "5000"}, false, 0},
};

INSTANTIATE_TEST_SUITE_P(Table, ParseServerArgsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ArgsCase>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
