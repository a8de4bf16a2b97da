/*
 * Checks the JSON conversion of the server settings. ServerSettingsFromJson is fed a table of
 * texts, and each result is compared member by member. ServerSettingsToJson is checked for its
 * exact output and for a round trip through the reader. The table expects three things: text that
 * is not a JSON object gives all defaults, a member of the wrong type leaves only that member at
 * its default, and the port is held within 1 to 65500.
 */
#include "server/engine/server_settings.h"

#include <gtest/gtest.h>

namespace {

struct JsonCase {
  const char* name;
  const char* text;
  TServerProgSettings expected;
};
// Lets gtest name a failing row by its name field instead of dumping the bytes of the struct.
void PrintTo(const JsonCase& c, std::ostream* os) { *os << c.name; }

class ServerSettingsFromJsonTest : public ::testing::TestWithParam<JsonCase> {};

TEST_P(ServerSettingsFromJsonTest, ReadsMembersOverDefaults) {
  const JsonCase& c = GetParam();
  const TServerProgSettings s = ServerSettingsFromJson(QString::fromUtf8(c.text));
  EXPECT_EQ(s.FPort, c.expected.FPort) << c.text;
  EXPECT_EQ(s.Frb4, c.expected.Frb4) << c.text;
  EXPECT_EQ(s.Frb6, c.expected.Frb6) << c.text;
}

// These are the same values that a value-initialized TServerProgSettings writes in the first
// ToJson check below.
const TServerProgSettings kDefaults{27100, true, false};

const JsonCase kCases[] = {
    {"EmptyObject", "{}", kDefaults},
    {"EmptyText", "", kDefaults},
    {"Array", "[]", kDefaults},
    {"ArrayOfObject", "[{\"port\":5000}]", kDefaults},
    {"Garbage", "port=5000", kDefaults},
    {"TruncatedObject", "{\"port\":5000", kDefaults},
    {"Null", "null", kDefaults},
    {"AllMembers", "{\"port\":5000,\"rb4\":false,\"rb6\":true}", {5000, false, true}},
    {"OnlyPort", "{\"port\":31000}", {31000, true, false}},
    {"OnlyRb6", "{\"rb6\":true}", {27100, true, true}},
    {"MembersInOtherOrderAndBlanks", " { \"rb6\" : true , \"port\" : 1 } ", {1, true, true}},
    {"PortAsString", "{\"port\":\"5000\",\"rb4\":false}", {27100, false, false}},
    {"PortFraction", "{\"port\":5000.5}", kDefaults},
    {"PortBeyond32Bits", "{\"port\":4294967297}", kDefaults},
    {"FlagsAsNumbers", "{\"port\":6000,\"rb4\":0,\"rb6\":1}", {6000, true, false}},
    {"FlagsAsStrings", "{\"rb4\":\"false\",\"rb6\":\"true\"}", kDefaults},
    {"NullMembers", "{\"port\":null,\"rb4\":null}", kDefaults},
    {"PortZeroHeldAtMinimum", "{\"port\":0}", {1, true, false}},
    {"PortNegativeHeldAtMinimum", "{\"port\":-5}", {1, true, false}},
    {"PortAboveMaximumHeldAtMaximum", "{\"port\":70000}", {65500, true, false}},
    {"PortAtMaximum", "{\"port\":65500}", {65500, true, false}},
    {"UnknownMembersIgnored", "{\"port\":4000,\"extra\":[1,2]}", {4000, true, false}},
};

// Each row's name becomes its test name, so names must stay unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, ServerSettingsFromJsonTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<JsonCase>& row) {
                           return std::string(row.param.name);
                         });

TEST(ServerSettingsToJson, WritesCompactMembersInFieldOrder) {
  EXPECT_EQ(ServerSettingsToJson(TServerProgSettings{}).toStdString(),
            R"({"port":27100,"rb4":true,"rb6":false})");
  EXPECT_EQ(ServerSettingsToJson(TServerProgSettings{65500, false, true}).toStdString(),
            R"({"port":65500,"rb4":false,"rb6":true})");
}

// The written value differs from the defaults in every member, so a reader that skipped any member
// would fail here.
TEST(ServerSettingsToJson, ReadsBackWhatItWrote) {
  const TServerProgSettings written{1234, false, true};
  const TServerProgSettings read = ServerSettingsFromJson(ServerSettingsToJson(written));
  EXPECT_EQ(read.FPort, written.FPort);
  EXPECT_EQ(read.Frb4, written.Frb4);
  EXPECT_EQ(read.Frb6, written.Frb6);
}

}  // namespace
