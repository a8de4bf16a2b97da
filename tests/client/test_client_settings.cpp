// The client's stored settings: the exact JSON text, defaults for every kind of bad stored value,
// partial objects, and the rule that trims the address history.
#include "client/engine/client_settings.h"
#include "platform/qstring_print.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <initializer_list>
#include <vector>

namespace {

// Value-initialised settings. Every rejected input must reproduce them member for member through
// operator==.
const TClientProgSettings kDefaults{};

TEST(ClientSettings, DefaultsAreTheFirstStart) {
  // These are the values ClientSettingsFromJson falls back to, so changing a default also changes
  // what every bad-value case below expects.
  EXPECT_EQ(kDefaults.FPort, 27100);
  EXPECT_EQ(kDefaults.FQoSIndex, 0);
  EXPECT_TRUE(kDefaults.FLastIP.isEmpty());
  EXPECT_TRUE(kDefaults.FRecentIPs.isEmpty());
  EXPECT_TRUE(kDefaults.Frb1);
  EXPECT_FALSE(kDefaults.Frb2);
  EXPECT_FALSE(kDefaults.Frb3);
  EXPECT_FALSE(kDefaults.FTCPOnly);
  EXPECT_TRUE(kDefaults.FChart3D);
}

TEST(ClientSettings, WritesCompactJsonInFieldOrder) {
  // The exact text is compared, so member order, key spelling and the absence of any whitespace
  // are all fixed by this test.
  EXPECT_EQ(ClientSettingsToJson(kDefaults).toStdString(),
            "{\"port\":27100,\"qoSIndex\":0,\"lastIP\":\"\",\"recentIPs\":[],\"rb1\":true,\"rb2\":false,"
            "\"rb3\":false,\"tCPOnly\":false,\"chart3D\":true}");

  TClientProgSettings s;
  s.FPort = 5001;
  s.FQoSIndex = 4;
  s.FLastIP = QStringLiteral("10.0.0.2");
  s.FRecentIPs = {QStringLiteral("10.0.0.2"), QStringLiteral("::1")};
  s.Frb1 = false;
  s.Frb3 = true;
  s.FTCPOnly = true;
  s.FChart3D = false;
  EXPECT_EQ(ClientSettingsToJson(s).toStdString(),
            "{\"port\":5001,\"qoSIndex\":4,\"lastIP\":\"10.0.0.2\",\"recentIPs\":[\"10.0.0.2\",\"::1\"],"
            "\"rb1\":false,\"rb2\":false,\"rb3\":true,\"tCPOnly\":true,\"chart3D\":false}");
  // A round trip of non-default values must give back an equal object, which shows that reading
  // and writing agree on every key.
  EXPECT_EQ(ClientSettingsFromJson(ClientSettingsToJson(s)), s);
}

TEST(ClientSettings, EscapesEverythingOutsidePrintableAscii) {
  TClientProgSettings s;
  // Mixes JSON's short escapes, a control character, characters from 0x7F up, and one character
  // outside the basic plane that must come out as a UTF-16 surrogate pair.
  s.FLastIP = QStringLiteral("a\"b\\c/\t\x01") + QChar(0x00E9) + QChar(0x007F) + QString::fromUtf8("\xF0\x9F\x98\x80");
  const QString json = ClientSettingsToJson(s);
  EXPECT_TRUE(json.contains(QLatin1String(R"("lastIP":"a\"b\\c/\t\u0001\u00e9\u007f\ud83d\ude00")")))
      << json.toStdString();
  // Checks the whole text, not only lastIP, so no raw non-ASCII or control character may appear
  // anywhere in the output.
  for (const QChar c : json) EXPECT_TRUE(c.unicode() >= 0x20 && c.unicode() < 0x7F) << json.toStdString();
  // Reading the escaped text back restores the original characters, the surrogate pair included.
  EXPECT_EQ(ClientSettingsFromJson(json).FLastIP, s.FLastIP);
}

struct BadValue {
  const char* name;
  const char* text;
};

// Prints a row by its name, which keeps raw JSON out of gtest's parameter output.
void PrintTo(const BadValue& v, std::ostream* os) { *os << v.name; }

class ClientSettingsBadValue : public ::testing::TestWithParam<BadValue> {};

// Any rejected input gives the full defaults, not a partial result. PortAsText also carries a
// valid rb3 and BoolAsText a valid port, yet both must come back as kDefaults, so one mistyped
// member throws away the whole object.
TEST_P(ClientSettingsBadValue, GivesTheDefaults) {
  EXPECT_EQ(ClientSettingsFromJson(QString::fromUtf8(GetParam().text)), kDefaults) << GetParam().text;
}

// Types are checked strictly. A number inside a string, a fraction, 4294967297 (one above 2^32),
// null, a number for a bool or a string, and an array holding a number are each rejected rather
// than converted.
const BadValue kBadValues[] = {
    {"Empty", ""},
    {"Null", "null"},
    {"NotJson", "port=5001"},
    {"Truncated", "{\"port\":5001"},
    {"Array", "[5001]"},
    {"Number", "5001"},
    {"PortAsText", "{\"port\":\"5001\",\"rb3\":true}"},
    {"PortFraction", "{\"port\":5001.5,\"rb3\":true}"},
    {"PortBeyond32Bits", "{\"port\":4294967297,\"rb3\":true}"},
    {"QoSNull", "{\"qoSIndex\":null,\"rb3\":true}"},
    {"LastIPNumber", "{\"lastIP\":1,\"rb3\":true}"},
    {"RecentNotArray", "{\"recentIPs\":\"10.0.0.1\",\"rb3\":true}"},
    {"RecentHoldsNumber", "{\"recentIPs\":[\"10.0.0.1\",2],\"rb3\":true}"},
    {"BoolAsNumber", "{\"rb3\":1}"},
    {"BoolAsText", "{\"chart3D\":\"false\",\"port\":5001}"},
};

INSTANTIATE_TEST_SUITE_P(Table, ClientSettingsBadValue, ::testing::ValuesIn(kBadValues),
                         [](const ::testing::TestParamInfo<BadValue>& p) { return std::string(p.param.name); });

TEST(ClientSettings, AbsentMembersKeepTheirDefaults) {
  TClientProgSettings onlyPort = kDefaults;
  onlyPort.FPort = 5001;
  // A member that is present replaces only its own default.
  EXPECT_EQ(ClientSettingsFromJson(QStringLiteral("{\"port\":5001}")), onlyPort);
  EXPECT_EQ(ClientSettingsFromJson(QStringLiteral("{}")), kDefaults);
  // Unknown members are ignored; ranges are the controls' business.
  TClientProgSettings outOfRange = kDefaults;
  outOfRange.FPort = 70000;
  outOfRange.FQoSIndex = 9;
  EXPECT_EQ(ClientSettingsFromJson(QStringLiteral("{\"port\":70000,\"qoSIndex\":9,\"extra\":[1]}")), outOfRange);
}

TEST(ClientSettings, RttModeIsStoredAndRestored) {
  TClientProgSettings s;
  s.Frb1 = false;
  s.Frb3 = true;
  // Parses the written text separately with QJsonDocument, so the three flags are seen as stored
  // JSON booleans and not only through the client's own reader.
  const QJsonObject o = QJsonDocument::fromJson(ClientSettingsToJson(s).toUtf8()).object();
  EXPECT_TRUE(o.value(QLatin1String("rb3")).toBool());
  EXPECT_FALSE(o.value(QLatin1String("rb2")).toBool());
  EXPECT_FALSE(o.value(QLatin1String("rb1")).toBool());
  EXPECT_EQ(ClientSettingsFromJson(ClientSettingsToJson(s)), s);
}

QStringList Numbered(int n) {
  QStringList list;
  for (int i = 1; i <= n; ++i) list.append(QStringLiteral("10.0.0.%1").arg(i));
  return list;
}

// Numbered(n) without the entries numbered in drop, with prepend in front when it is not null.
QStringList NumberedWithout(int n, std::initializer_list<int> drop, const char* prepend = nullptr) {
  // removeOne drops only the first match, which is enough because Numbered produces no duplicates.
  QStringList list = Numbered(n);
  for (int i : drop) list.removeOne(QStringLiteral("10.0.0.%1").arg(i));
  if (prepend) list.prepend(QString::fromLatin1(prepend));
  return list;
}

struct HistoryCase {
  const char* name;
  QStringList before;
  const char* address;
  QStringList after;
};

void PrintTo(const HistoryCase& c, std::ostream* os) { *os << c.name; }

class AddRecentIPTable : public ::testing::TestWithParam<HistoryCase> {};

TEST_P(AddRecentIPTable, AddsAtTheHeadAndTrimsTheNinth) {
  QStringList history = GetParam().before;
  AddRecentIP(history, QString::fromLatin1(GetParam().address));
  EXPECT_EQ(history, GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
    Histories, AddRecentIPTable,
    ::testing::Values(
        HistoryCase{"KnownAddressKeepsItsPlaceWhateverTheCase",
                    {QStringLiteral("a.example"), QStringLiteral("B.example"), QStringLiteral("c.example")},
                    "b.EXAMPLE",
                    {QStringLiteral("a.example"), QStringLiteral("B.example"), QStringLiteral("c.example")}},
        HistoryCase{"ShortHistoryGrowsAtTheHead", Numbered(3), "x", NumberedWithout(3, {}, "x")},
        HistoryCase{"SevenGrowToEight", Numbered(7), "new", NumberedWithout(7, {}, "new")},
        HistoryCase{"EightLoseTheOldestToANewAddress", Numbered(8), "192.168.1.1",
                    NumberedWithout(8, {8}, "192.168.1.1")},
        HistoryCase{"EightKeepAllForAKnownAddress", Numbered(8), "10.0.0.8", Numbered(8)},
        // A stored history may be longer: a new address takes one entry away, the ninth before it.
        HistoryCase{"TenLoseTheirEighthToANewAddress", Numbered(10), "new", NumberedWithout(10, {8}, "new")},
        HistoryCase{"TenLoseTheirNinthToAKnownAddress", Numbered(10), "10.0.0.2", NumberedWithout(10, {9})},
        HistoryCase{"NineLoseTheirNinthEvenWhenItIsTheAddress", Numbered(9), "10.0.0.9", Numbered(8)}),
    [](const ::testing::TestParamInfo<HistoryCase>& p) { return std::string(p.param.name); });

TEST(AddRecentIP, EmptyAndUntrimmedTextsAreEntriesLikeAnyOther) {
  // Nothing is trimmed or skipped: the null string becomes an entry, and the padded address then
  // goes in front of it.
  QStringList history;
  AddRecentIP(history, QString());
  AddRecentIP(history, QStringLiteral(" 10.0.0.1 "));
  EXPECT_EQ(history, (QStringList{QStringLiteral(" 10.0.0.1 "), QString()}));
}

TEST(AddRecentIP, ALongerHistoryShrinksByOneEntryPerCallDownToEight) {
  QStringList history = Numbered(12);
  std::vector<qsizetype> seen;
  for (int call = 0; call < 6; ++call) {
    AddRecentIP(history, QStringLiteral("10.0.0.1"));
    seen.push_back(history.size());
  }
  EXPECT_EQ(seen, (std::vector<qsizetype>{11, 10, 9, 8, 8, 8}));
  EXPECT_EQ(history, Numbered(8)) << "the entries from the ninth on went, one at a time";
}

// Loading does not apply the eight-entry limit: all 200 stored addresses are kept, and writing
// them back loses none.
TEST(ClientSettings, AStoredHistoryIsTakenWhole) {
  QStringList stored;
  QStringList quoted;
  for (int i = 1; i <= 200; ++i) {
    stored.append(QStringLiteral("10.0.%1.%2").arg(i / 256).arg(i % 256));
    quoted.append(QLatin1Char('"') + stored.last() + QLatin1Char('"'));
  }
  const TClientProgSettings s =
      ClientSettingsFromJson(QStringLiteral("{\"recentIPs\":[") + quoted.join(QLatin1Char(',')) + QStringLiteral("]}"));
  EXPECT_EQ(s.FRecentIPs, stored);
  EXPECT_EQ(ClientSettingsFromJson(ClientSettingsToJson(s)).FRecentIPs, stored) << "and written whole";
}

}  // namespace
