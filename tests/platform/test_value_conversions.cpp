/*
 * Pins down the value conversion functions with round trips and tables. Text, numbers, booleans
 * and dates are wrapped into QVariant values by the ...ToNSId helpers and read back through the
 * optional NSIdTo... readers and the plain NSNumberTo... and NSStrToStr readers. The date tests
 * build the expected number on their own with ValueOf and compare it with DateTimeToNSDate and
 * NSDateToDateTime in both directions. Every fixture test runs with TZ set to Europe/Vienna, so
 * local wall times, the spring gap and the repeated autumn hour are fixed.
 */
#include "platform/value_conversions.h"

#include "platform/qstring_print.h"
#include "platform/scoped_env.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <cmath>
#include <limits>

namespace {

// Day zero of the numeric date scale. ValueOf counts whole days from here, so 1899-12-31 is 1 and
// 1899-12-29 is -1.
const QDate kEpoch(1899, 12, 30);

// The date-time value of local calendar fields, built here from QDate alone.
double ValueOf(QDate date, QTime time)
{
    const double days = double(kEpoch.daysTo(date));
    // The time of day as a fraction of the 86,400,000 ms in a day, so 06:00 gives 0.25.
    const double t = time.msecsSinceStartOfDay() / 86400000.0;
    // Before the epoch the fraction is subtracted, so the whole part names the day and the
    // fraction the time: 1899-12-29 06:00 gives -1 - 0.25 = -1.25, not -0.75.
    return days >= 0 ? days + t : days - t;
}

class ValueConversions : public ::testing::Test {
protected:
    // Held for the fixture's lifetime, so each test sees Vienna local time; the summer time cases
    // below depend on it.
    ScopedEnv tz_{"TZ", "Europe/Vienna"};
};

// --- strings -------------------------------------------------------------------------------

TEST_F(ValueConversions, StringsComeBackUnchanged)
{
    // Covers the null QString, non-Latin scripts and a character outside the Basic Multilingual
    // Plane, which QString stores as a surrogate pair.
    const QString texts[] = {QString(), QStringLiteral("plain"), QStringLiteral("Grüße aus Wien"),
                             QStringLiteral("Привет"), QStringLiteral("漢字かな"),
                             QStringLiteral("emoji \U0001F600 and \"quotes\"")};
    for (const QString& text : texts) {
        const std::optional<QString> back = NSIdToStr(StrToNSId(text));
        ASSERT_TRUE(back.has_value()) << text.toStdString();
        EXPECT_EQ(*back, text);
    }
}

TEST_F(ValueConversions, OnlyStringsReadAsStrings)
{
    // A number, boolean, date or map never reads as a string; NSIdToStr gives no value rather than
    // a textual form.
    const QVariant others[] = {QVariant(), IntToNSId(7), BoolToNSId(true), FloatToNSId(2.5),
                               QVariant(QDateTime::currentDateTime()), QVariant(QVariantMap{{"a", 1}})};
    for (const QVariant& v : others) EXPECT_FALSE(NSIdToStr(v).has_value()) << v.typeName();
}

// --- numbers -------------------------------------------------------------------------------

struct IntCase {
    const char* name;
    QVariant in;
    std::optional<int> out;
};

TEST_F(ValueConversions, IntegerReadingTable)
{
    // Wider integers keep their low 32 bits. 4294967297 is 2^32 + 1 and reads as 1, and
    // 99999999999 is 0x174876E7FF, whose low 32 bits give 1215752191. Doubles are cut towards zero
    // and NaN reads as 0. Text is read by its leading number after blanks, with 0 when there is
    // none.
    const IntCase cases[] = {
        {"low 32 bits of 2^32+1", QVariant(qlonglong(4294967297LL)), 1},
        {"minus one", QVariant(qlonglong(-1)), -1},
        {"int", IntToNSId(-123456), -123456},
        {"unsigned 64", QVariant(qulonglong(0xFFFFFFFF00000005ULL)), 5},
        {"double cut towards zero", FloatToNSId(2.7), 2},
        {"negative double", FloatToNSId(-2.7), -2},
        {"NaN", FloatToNSId(std::numeric_limits<double>::quiet_NaN()), 0},
        {"true", BoolToNSId(true), 1},
        {"false", BoolToNSId(false), 0},
        {"string with leading digits", StrToNSId("  42abc"), 42},
        {"signed string", StrToNSId("-17"), -17},
        {"string without digits", StrToNSId("abc"), 0},
        {"long string keeps low 32 bits", StrToNSId("99999999999"), int(99999999999LL & 0xFFFFFFFF)},
        {"date", QVariant(QDateTime::currentDateTime()), std::nullopt},
        {"dictionary", QVariant(QVariantMap{{"a", 1}}), std::nullopt},
        {"no value", QVariant(), std::nullopt},
    };
    for (const IntCase& c : cases) EXPECT_EQ(NSIdToInt(c.in), c.out) << c.name;
}

struct FloatCase {
    const char* name;
    QVariant in;
    std::optional<double> out;
};

TEST_F(ValueConversions, FloatReadingTable)
{
    // Text is read by its longest leading number. In " 2.5e3xyz" the exponent counts, giving 2500,
    // while in "-1.5e" the bare e is dropped and -1.5 remains. A comma ends the number, so "3,5"
    // gives 3.
    const FloatCase cases[] = {
        {"double", FloatToNSId(0.1), 0.1},
        {"int", IntToNSId(7), 7.0},
        {"true", BoolToNSId(true), 1.0},
        {"string", StrToNSId(" 2.5e3xyz"), 2500.0},
        {"string with dangling exponent", StrToNSId("-1.5e"), -1.5},
        {"string without number", StrToNSId("x1"), 0.0},
        {"decimal comma is not read", StrToNSId("3,5"), 3.0},
        {"date", QVariant(QDateTime::currentDateTime()), std::nullopt},
        {"list", QVariant(QVariantList{1, 2}), std::nullopt},
    };
    // Compares exactly; 0.1 must come back as the very same double that was stored.
    for (const FloatCase& c : cases) EXPECT_EQ(NSIdToFloat(c.in), c.out) << c.name;
}

struct BoolCase {
    const char* name;
    QVariant in;
    std::optional<bool> out;
};

TEST_F(ValueConversions, BooleanReadingTable)
{
    // Any nonzero number is true, including -1 and 0.5. The yes and true forms shown are true,
    // also after a leading blank. Digits count by their value, so "007" and "+5" are true and "-0"
    // is false. Other text, including the empty string, is false.
    const BoolCase cases[] = {
        {"true", BoolToNSId(true), true},
        {"false", BoolToNSId(false), false},
        {"int 0", IntToNSId(0), false},
        {"int -1", QVariant(qlonglong(-1)), true},
        {"double 0.5", FloatToNSId(0.5), true},
        {"YES", StrToNSId("YES"), true},
        {"yes", StrToNSId("yes"), true},
        {"True", StrToNSId("True"), true},
        {"t", StrToNSId(" t"), true},
        {"007 skips the zeros", StrToNSId("007"), true},
        {"signed digit", StrToNSId("+5"), true},
        {"minus zero", StrToNSId("-0"), false},
        {"no", StrToNSId("no"), false},
        {"false text", StrToNSId("false"), false},
        {"empty", StrToNSId(""), false},
        {"date", QVariant(QDateTime::currentDateTime()), std::nullopt},
        {"no value", QVariant(), std::nullopt},
    };
    for (const BoolCase& c : cases) EXPECT_EQ(NSIdToBool(c.in), c.out) << c.name;
}

// --- the typed twins -----------------------------------------------------------------------

struct TypedNumberCase {
    const char* name;
    QVariant in;
    int asInt;
    double asFloat;
    bool asBool;
};

// Lets gtest print a parameter by its name alone instead of as a byte dump of the struct and its
// QVariant.
void PrintTo(const TypedNumberCase& c, std::ostream* os)
{
    *os << c.name;
}

class TypedNumber : public ::testing::TestWithParam<TypedNumberCase> {};

// Unlike the optional readers, the plain readers give 0, 0.0 or false for anything that is no
// number, such as a date or an empty variant.
TEST_P(TypedNumber, GivesThePlainValueAndZeroForNoNumber)
{
    EXPECT_EQ(NSNumberToInt(GetParam().in), GetParam().asInt);
    EXPECT_EQ(NSNumberToFloat(GetParam().in), GetParam().asFloat);
    EXPECT_EQ(NSNumberToBool(GetParam().in), GetParam().asBool);
}

// The generator uses each case's name as its test name, so names must be unique and valid gtest
// identifiers. LowThirtyTwoBits shows the split: as an int, 4294967297 keeps only its low bits, 1,
// while as a double it keeps the full value.
INSTANTIATE_TEST_SUITE_P(
    Numbers, TypedNumber,
    ::testing::Values(TypedNumberCase{"LowThirtyTwoBits", QVariant(qlonglong(4294967297LL)), 1, 4294967297.0, true},
                      TypedNumberCase{"MinusOne", QVariant(qlonglong(-1)), -1, -1.0, true},
                      TypedNumberCase{"FractionCutTowardsZero", FloatToNSId(-2.7), -2, -2.7, true},
                      TypedNumberCase{"Zero", IntToNSId(0), 0, 0.0, false},
                      TypedNumberCase{"True", BoolToNSId(true), 1, 1.0, true},
                      TypedNumberCase{"TextByTheLeadingNumberRules", StrToNSId(" 2.5e3xyz"), 2, 2500.0, true},
                      TypedNumberCase{"NoValue", QVariant(), 0, 0.0, false},
                      TypedNumberCase{"ADateIsNoNumber", QVariant(QDateTime(QDate(2024, 5, 1), QTime(12, 0))), 0,
                                      0.0, false}),
    [](const ::testing::TestParamInfo<TypedNumberCase>& p) { return std::string(p.param.name); });

TEST_F(ValueConversions, TypedStringIsTheTextAndEmptyForNoString)
{
    EXPECT_EQ(NSStrToStr(StrToNSId(QStringLiteral("Grüße"))), QStringLiteral("Grüße"));
    EXPECT_EQ(NSStrToStr(QVariant()), QString());
    EXPECT_EQ(NSStrToStr(IntToNSId(7)), QString()) << "a number is no string";
}

// --- display text and kinds ----------------------------------------------------------------

TEST_F(ValueConversions, DisplayTextOfEachKind)
{
    // The display text of dates follows the default locale, so the locale is pinned to C here and
    // reset to the system locale at the end.
    QLocale::setDefault(QLocale::c());
    const QDateTime noon(QDate(2024, 5, 6), QTime(12, 0, 0, 750));
    EXPECT_EQ(NSIdToDisplayStr(StrToNSId("text")), "text");
    EXPECT_EQ(NSIdToDisplayStr(BoolToNSId(true)), "1");
    EXPECT_EQ(NSIdToDisplayStr(BoolToNSId(false)), "0");
    EXPECT_EQ(NSIdToDisplayStr(IntToNSId(-3)), "-3");
    EXPECT_EQ(NSIdToDisplayStr(FloatToNSId(2.5)), "2.5");
    // Local wall time, no milliseconds, no time zone.
    EXPECT_EQ(NSIdToDisplayStr(QVariant(noon)), "6 May 2024 12:00:00");
    // A UTC date-time is shown in local time. 10:00 UTC is 12:00 in Vienna's summer time, so both
    // lines match.
    EXPECT_EQ(NSIdToDisplayStr(QVariant(noon.toUTC())), "6 May 2024 12:00:00");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Austria));
    EXPECT_EQ(NSIdToDisplayStr(QVariant(noon)), "06.05.24 12:00:00");
    QLocale::setDefault(QLocale::system());
}

TEST_F(ValueConversions, OnlyDatesHaveAClassNameEndingInDate)
{
    EXPECT_TRUE(NSIdClassName(QVariant(QDateTime::currentDateTime())).endsWith("Date"));
    // The date-like string shows that the kind comes from the stored type, not from the content of
    // the text.
    const QVariant others[] = {StrToNSId("2024-05-06"), IntToNSId(1), BoolToNSId(true),
                               FloatToNSId(1.5), QVariant(QVariantMap())};
    for (const QVariant& v : others) EXPECT_FALSE(NSIdClassName(v).endsWith("Date")) << v.typeName();
    EXPECT_TRUE(NSIdClassName(QVariant()).isEmpty());
}

// --- dates ---------------------------------------------------------------------------------

struct DateCase {
    const char* name;
    QDate date;
    QTime time;
};

TEST_F(ValueConversions, DatesConvertBothWaysToTheWholeSecond)
{
    // Covers both ends of the calendar, days on both sides of the epoch, a summer time day, and
    // milliseconds on both a positive and a negative value.
    const DateCase cases[] = {
        {"year 33", QDate(33, 5, 6), QTime(12, 0)},
        {"first day", QDate(1, 1, 1), QTime(0, 0)},
        {"last second", QDate(9999, 12, 31), QTime(23, 59, 59)},
        {"day before the epoch", QDate(1899, 12, 29), QTime(6, 0)},
        {"epoch", QDate(1899, 12, 30), QTime(18, 30, 15)},
        {"summer time", QDate(2024, 7, 1), QTime(23, 59, 59)},
        {"noon and 750 ms", QDate(2024, 5, 6), QTime(12, 0, 0, 750)},
        {"negative value with ms", QDate(1850, 3, 3), QTime(8, 15, 30, 250)},
    };
    for (const DateCase& c : cases) {
        const double value = ValueOf(c.date, c.time);
        const QDateTime date = DateTimeToNSDate(value);
        ASSERT_TRUE(date.isValid()) << c.name;
        EXPECT_EQ(date.timeSpec(), Qt::LocalTime) << c.name;
        EXPECT_EQ(date.date(), c.date) << c.name;
        // The conversion to a date keeps milliseconds, so 12:00:00.750 comes back with its 750 ms.
        EXPECT_EQ(date.time(), c.time) << c.name;
        // The way back drops milliseconds, so the expected value is built from the time cut to the
        // whole second.
        const QTime whole(c.time.hour(), c.time.minute(), c.time.second());
        EXPECT_EQ(NSDateToDateTime(date), ValueOf(c.date, whole)) << c.name;
        EXPECT_EQ(NSIdToDateTime(QVariant(date)), ValueOf(c.date, whole)) << c.name;
    }
}

TEST_F(ValueConversions, MillisecondsAreAnIntervalAfterTheSecond)
{
    const QDate day(2024, 5, 6);
    // The 0.75-second part must land 750 ms after 12:00:00; it is measured as an interval, not
    // through the time fields.
    const QDateTime date = DateTimeToNSDate(ValueOf(day, QTime(12, 0, 0, 750)));
    EXPECT_EQ(QDateTime(day, QTime(12, 0)).msecsTo(date), 750);
}

TEST_F(ValueConversions, DaysAroundTheTurnOfTheYearKeepTheirYear)
{
    // 23:30 puts the fraction near 1, where rounding up would move the date to the next day and,
    // on 31 December, into the next year. Years 1 and 9998 sit near the calendar's ends, and 1899
    // and 1900 straddle the epoch.
    for (int year : {1, 33, 1582, 1899, 1900, 1999, 2000, 2024, 9998}) {
        for (QDate d : {QDate(year, 12, 29), QDate(year, 12, 30), QDate(year, 12, 31),
                        QDate(year + 1, 1, 1), QDate(year + 1, 1, 2), QDate(year + 1, 1, 3)}) {
            const QDateTime date = DateTimeToNSDate(ValueOf(d, QTime(23, 30)));
            EXPECT_EQ(date.date(), d) << d.toString(Qt::ISODate).toStdString();
        }
    }
}

TEST_F(ValueConversions, ValuesOutsideTheCalendarNameNoDate)
{
    // NaN, infinity and 1e300 name no day. The two ValueOf cases lie one day past 9999-12-31 and
    // one day before 0001-01-01.
    const double outside[] = {std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(),
                              ValueOf(QDate(9999, 12, 31), QTime(0, 0)) + 1.0,
                              ValueOf(QDate(1, 1, 1), QTime(0, 0)) - 1.0, 1e300};
    for (double v : outside) EXPECT_FALSE(DateTimeToNSDate(v).isValid()) << v;
    // Going the other way, an invalid date-time and year 10000 give no value, and a date stored as
    // text is not parsed.
    EXPECT_FALSE(NSDateToDateTime(QDateTime()).has_value());
    EXPECT_FALSE(NSDateToDateTime(QDateTime(QDate(10000, 1, 1), QTime(12, 0))).has_value());
    EXPECT_FALSE(NSIdToDateTime(StrToNSId("2024-05-06")).has_value());
}

TEST_F(ValueConversions, ASkippedLocalTimeMovesForwardByTheGap)
{
    // Vienna skips 02:00 to 03:00 on 2024-03-31.
    const QDateTime date = DateTimeToNSDate(ValueOf(QDate(2024, 3, 31), QTime(2, 30)));
    // The nonexistent 02:30 comes out valid, moved forward by the one-hour gap to 03:30 in summer
    // time (UTC+2), which is 7200 seconds.
    ASSERT_TRUE(date.isValid());
    EXPECT_EQ(date.date(), QDate(2024, 3, 31));
    EXPECT_EQ(date.time(), QTime(3, 30));
    EXPECT_EQ(date.offsetFromUtc(), 7200);
}

TEST_F(ValueConversions, ARepeatedLocalTimeKeepsItsFields)
{
    // 02:30 happens twice in Vienna on 2024-10-27.
    const double value = ValueOf(QDate(2024, 10, 27), QTime(2, 30));
    // Whichever of the two 02:30 instants the conversion picks, its local fields stay the same, so
    // the round trip gives back the same value.
    EXPECT_EQ(NSDateToDateTime(DateTimeToNSDate(value)), value);
}

}  // namespace
