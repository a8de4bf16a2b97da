/*
 * Checks that FormatFixed, F2 and F1 use the decimal point of the current default locale, which
 * LocaleScope switches for one test at a time. One table serves both the dot and the comma locale.
 * It shows there are no group separators and that rounding can carry, as when 99.96 at 1 decimal
 * becomes "100.0".
 */
#include "common/numfmt.h"

#include <gtest/gtest.h>

#include <QLocale>

namespace {

// Sets the process's default locale for one test and puts the previous one back.
class LocaleScope {
public:
    // previous_ is captured before setDefault runs, so the destructor restores the earlier
    // default, and nested scopes unwind in order.
    explicit LocaleScope(const QLocale& locale) : previous_(QLocale()) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(previous_); }

private:
    QLocale previous_;
};

struct FormatCase {
    double value;
    int decimals;
    const char* point;
    const char* comma;
};

const FormatCase kCases[] = {
    {12.0, 2, "12.00", "12,00"},
    {0.125 * 100, 1, "12.5", "12,5"},
    {120000.0, 2, "120000.00", "120000,00"}, // no group separators
    {1234567.891, 2, "1234567.89", "1234567,89"},
    {0.0, 1, "0.0", "0,0"},
    {-3.456, 2, "-3.46", "-3,46"},
    {99.96, 1, "100.0", "100,0"},
    {7.0, 0, "7", "7"},
};

TEST(FormatFixed, DotLocale)
{
    LocaleScope scope(QLocale(QLocale::English, QLocale::UnitedStates));
    for (const FormatCase& c : kCases)
        EXPECT_EQ(FormatFixed(c.value, c.decimals).toStdString(), c.point);
    EXPECT_EQ(F2(12.0), QStringLiteral("12.00"));
    EXPECT_EQ(F1(12.5), QStringLiteral("12.5"));
}

TEST(FormatFixed, CommaLocale)
{
    LocaleScope scope(QLocale(QLocale::German));
    // Guards the comma cases: if this German locale used a dot, every failure below would only
    // repeat this one.
    ASSERT_EQ(QLocale().decimalPoint(), QStringLiteral(","));
    for (const FormatCase& c : kCases)
        EXPECT_EQ(FormatFixed(c.value, c.decimals).toStdString(), c.comma);
    EXPECT_EQ(F2(1500.5), QStringLiteral("1500,50"));
    EXPECT_EQ(F1(0.125 * 100), QStringLiteral("12,5"));
}

TEST(FormatFixed, FollowsLocaleChangesAtOnce)
{
    {
        // The inner block ends before the English scope begins, so the second call shows that the
        // result follows the locale in force at the moment of the call.
        LocaleScope scope(QLocale(QLocale::German));
        EXPECT_EQ(F1(1.5), QStringLiteral("1,5"));
    }
    LocaleScope scope(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(F1(1.5), QStringLiteral("1.5"));
}

} // namespace
