/*
 * Checks the conversions between QDateTime and TDateTime, a double that counts days from local
 * midnight of 1899-12-30 and holds the time of day as its fraction. It also checks the millisecond
 * and whole-second helpers built on that double. Cases on both sides of the origin pin down two
 * rules: negative values count whole days back while the fraction still runs forward, and a value
 * a hair away from midnight rounds to that midnight. ManualWallClock supplies set and advanced
 * times for the interval tests. SystemWallClock is compared with QDateTime, and against a fixed
 * zone set through TZ.
 */
#include <QFile>
#include <ctime>
#include "common/datetime.h"
#include "support/bounded_thread.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Builds a QDateTime in local time, the form that both conversion directions work in.
QDateTime Local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime);
}

TEST(DateTime, KnownValues)
{
    const struct {
        QDateTime local;
        TDateTime value;
    } cases[] = {
        {Local(1899, 12, 30), 0.0},
        {Local(1899, 12, 31), 1.0},
        {Local(1900, 1, 1, 12), 2.5},
        {Local(2023, 3, 15), 45000.0},
        {Local(2023, 3, 15, 18), 45000.75},
        // Before the origin the day counts back but the fraction still counts forward.
        {Local(1899, 12, 29, 6), -1.25},
        {Local(1899, 12, 28, 18), -2.75},
        {Local(1, 1, 1), -693593.0},
        {Local(9999, 12, 31), 2958465.0},
    };
    // For -1.25, the whole part -1 gives 1899-12-29 and the 0.25 gives 06:00; a plain count of
    // days would give 1899-12-28 18:00 instead.
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(DateTimeFromQDateTime(c.local), c.value) << c.local.toString(Qt::ISODateWithMs).toStdString();
        EXPECT_EQ(QDateTimeFromDateTime(c.value), c.local) << c.value;
    }
}

TEST(DateTime, RoundTripKeepsMilliseconds)
{
    const QDateTime samples[] = {
        Local(2024, 2, 29, 23, 59, 59, 999),
        Local(2000, 1, 1, 0, 0, 0, 1),
        Local(33, 6, 15, 12, 0, 0, 750),
        Local(1850, 7, 4, 13, 14, 15, 16),
        Local(2038, 1, 19, 3, 14, 8, 0),
    };
    for (const QDateTime& local : samples) {
        const TDateTime v = DateTimeFromQDateTime(local);
        // Each round trip through the double must land on the exact millisecond, including a leap
        // day and dates long before the origin.
        EXPECT_EQ(QDateTimeFromDateTime(v), local) << local.toString(Qt::ISODateWithMs).toStdString();
    }
}

TEST(DateTime, UtcInputIsReadAsLocalTime)
{
    const QDateTime utc(QDate(2021, 6, 1), QTime(10, 30), Qt::UTC);
    // A UTC value is converted by its local wall-clock time, so it gives the same number as its
    // toLocalTime() copy.
    EXPECT_DOUBLE_EQ(DateTimeFromQDateTime(utc), DateTimeFromQDateTime(utc.toLocalTime()));
}

TEST(DateTime, InvalidInputs)
{
    // An invalid QDateTime gives 0, which is the origin itself. NaN, infinity and values far past
    // the date range give an invalid QDateTime, and NaN gives 0 milliseconds.
    EXPECT_EQ(DateTimeFromQDateTime(QDateTime()), 0.0);
    EXPECT_FALSE(QDateTimeFromDateTime(std::nan("")).isValid());
    EXPECT_FALSE(QDateTimeFromDateTime(INFINITY).isValid());
    EXPECT_FALSE(QDateTimeFromDateTime(1e300).isValid());
    EXPECT_EQ(DateTimeToMilliseconds(std::nan("")), 0);
}

TEST(DateTime, MillisecondsAreLinearOnBothSidesOfTheOrigin)
{
    EXPECT_EQ(DateTimeToMilliseconds(0.0), 0);
    EXPECT_EQ(DateTimeToMilliseconds(2.5), qint64(2) * 86400000 + 43200000);
    // 1899-12-29 06:00 is 18 hours before the origin.
    EXPECT_EQ(DateTimeToMilliseconds(-1.25), -qint64(18) * 3600000);
    // 1899-12-29 23:00 and 1899-12-30 01:00 are two hours apart.
    EXPECT_EQ(WholeSecondsBetween(-1.0 - 23.0 / 24.0, 1.0 / 24.0), 7200);
}

TEST(DateTime, AValueNextToMidnightRoundsToThatMidnightOnBothSidesOfTheOrigin)
{
    // The fraction counts forward from midnight also below zero: -0.9999999999 is the last
    // instant of 1899-12-30, and -1.9999999999 that of 1899-12-29.
    const struct {
        TDateTime value;
        qint64 ms;
        QDateTime local;
    } cases[] = {
        {-2.9999999999, -qint64(86400000), Local(1899, 12, 29)},
        {-1.9999999999, 0, Local(1899, 12, 30)},
        {-1.0000000001, -qint64(86400000), Local(1899, 12, 29)},
        {-0.9999999999, 86400000, Local(1899, 12, 31)},
        {-0.0000000001, 0, Local(1899, 12, 30)},
        {0.0000000001, 0, Local(1899, 12, 30)},
        {0.9999999999, 86400000, Local(1899, 12, 31)},
        {1.9999999999, 2 * qint64(86400000), Local(1900, 1, 1)},
    };
    // For -0.9999999999, the whole part 0 keeps 1899-12-30 and the fraction is 86399999.99 ms,
    // which rounds to a full 86400000 and so to the next midnight.
    for (const auto& c : cases) {
        EXPECT_EQ(DateTimeToMilliseconds(c.value), c.ms) << c.value;
        EXPECT_EQ(QDateTimeFromDateTime(c.value), c.local) << c.value;
    }
}

TEST(WholeSecondsBetween, TruncatesAndIgnoresOrder)
{
    const TDateTime base = DateTimeFromQDateTime(Local(2024, 5, 6, 7, 8, 9, 500));
    // The base carries 500 ms, so the differences do not start on a second boundary.
    ManualWallClock clock(base);
    const struct {
        qint64 ms;
        qint64 seconds;
    } cases[] = {{0, 0}, {999, 0}, {1000, 1}, {2999, 2}, {3000, 3}, {10999, 10}, {11000, 11}};
    for (const auto& c : cases) {
        clock.Set(base);
        clock.AdvanceMs(c.ms);
        EXPECT_EQ(DateTimeToMilliseconds(clock.Now()) - DateTimeToMilliseconds(base), c.ms);
        // The count is truncated: 2999 ms gives 2 seconds, not 3. Swapping the arguments gives the
        // same count.
        EXPECT_EQ(WholeSecondsBetween(clock.Now(), base), c.seconds) << c.ms << " ms";
        EXPECT_EQ(WholeSecondsBetween(base, clock.Now()), c.seconds) << c.ms << " ms, reversed";
    }
}

TEST(ManualWallClock, AdvancesAcrossMidnightAndTheOrigin)
{
    ManualWallClock clock(DateTimeFromQDateTime(Local(2023, 12, 31, 23, 59, 59, 900)));
    clock.AdvanceMs(200);
    EXPECT_EQ(QDateTimeFromDateTime(clock.Now()), Local(2024, 1, 1, 0, 0, 0, 100));

    clock.Set(0.25); // 1899-12-30 06:00
    clock.AdvanceMs(-12 * 3600000);
    EXPECT_EQ(QDateTimeFromDateTime(clock.Now()), Local(1899, 12, 29, 18));
    // Twelve hours back from 0.25, which is 06:00 on the origin day, gives 18:00 the day before;
    // by the forward-fraction rule that is stored as -1.75.
    EXPECT_DOUBLE_EQ(clock.Now(), -1.75);
}

TEST(SystemWallClock, FollowsTheLocalClock)
{
    const SystemWallClock clock;
    const QDateTime before = QDateTime::currentDateTime();
    const TDateTime now = clock.Now();
    const QDateTime after = QDateTime::currentDateTime();
    // The clock's reading must fall between two QDateTime readings, compared in milliseconds.
    EXPECT_LE(DateTimeToMilliseconds(DateTimeFromQDateTime(before)), DateTimeToMilliseconds(now));
    EXPECT_LE(DateTimeToMilliseconds(now), DateTimeToMilliseconds(DateTimeFromQDateTime(after)));
}

TEST(SystemWallClock, AppliesTheLocalOffsetFromUtc)
{
    // Skipped where the zone database lacks this file, since setting TZ would then not give the
    // expected offset.
    if (!QFile::exists(QStringLiteral("/usr/share/zoneinfo/Asia/Kolkata")))
        GTEST_SKIP() << "no time zone data";
    const QByteArray oldTz = qgetenv("TZ");
    qputenv("TZ", "Asia/Kolkata"); // UTC+05:30 all year
    // tzset makes the C library pick up the new TZ at once.
    tzset();
    // The clock keeps the offset it worked out for a minute, per thread: read it on a thread of
    // this test's own, which has none kept from the time zone the other tests ran in.
    qint64 utcMs = 0;
    TDateTime now = 0;
    BoundedThread([&] {
        const SystemWallClock clock;
        utcMs = QDateTime::currentMSecsSinceEpoch();
        now = clock.Now();
    }).Join();
    const qint64 utcAsLocalMs = DateTimeToMilliseconds(DateTimeFromQDateTime(
        QDateTime::fromMSecsSinceEpoch(utcMs, Qt::UTC).toUTC().toLocalTime()));
    // Puts TZ back, or removes it if it was unset, and applies the change with tzset so that later
    // tests run in the original zone.
    if (oldTz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldTz);
    tzset();
    // The clock's reading must be within a second of Qt's own local conversion of the same
    // instant.
    EXPECT_NEAR(double(DateTimeToMilliseconds(now) - utcAsLocalMs), 0.0, 1000.0);
    const qint64 utcDaysMs = (utcMs + 25569LL * 86400000LL);
    // Measured against the UTC reading, the clock must be ahead by the zone's 5.5 hours.
    EXPECT_NEAR(double(DateTimeToMilliseconds(now) - utcDaysMs), 5.5 * 3600000.0, 1000.0);
}

} // namespace
