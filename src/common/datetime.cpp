#include "common/datetime.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

constexpr qint64 kMsPerDay = 86400000;
// Far beyond 9999-12-31 (2,958,465) and 0001-01-01 (-693,593), small enough that the
// millisecond count stays well inside 64 bits.
constexpr double kMaxDays = 1.0e8;

qint64 EpochJulianDay()
{
    return QDate(1899, 12, 30).toJulianDay();
}

bool InRange(TDateTime v)
{
    return std::isfinite(v) && std::fabs(v) <= kMaxDays;
}

TDateTime Compose(qint64 day, qint64 msOfDay)
{
    const double fraction = static_cast<double>(msOfDay) / static_cast<double>(kMsPerDay);
    const double d = static_cast<double>(day);
    return day >= 0 ? d + fraction : d - fraction;
}

TDateTime FromMilliseconds(qint64 ms)
{
    // Floor division: the calendar day that holds the instant, then the time into that day.
    qint64 day = ms / kMsPerDay;
    qint64 rem = ms % kMsPerDay;
    if (rem < 0) {
        day -= 1;
        rem += kMsPerDay;
    }
    return Compose(day, rem);
}

} // namespace

TDayAndTime SplitDateTime(TDateTime v)
{
    // The day first, then its time rounded: rounding the whole value first would move a negative
    // value next to midnight across day 0 the wrong way (-0.9999999999 is 1899-12-30
    // 23:59:59.99999..., which rounds to 1899-12-31, not to 1899-12-29).
    const double day = std::trunc(v);
    const qint64 ms = std::llround(std::fabs(v - day) * static_cast<double>(kMsPerDay));
    if (ms == kMsPerDay)
        return {static_cast<qint64>(day) + 1, 0};
    return {static_cast<qint64>(day), ms};
}

TDateTime DateTimeFromQDateTime(const QDateTime& dt)
{
    if (!dt.isValid())
        return 0.0;
    const QDateTime local = dt.toLocalTime();
    const qint64 day = local.date().toJulianDay() - EpochJulianDay();
    return Compose(day, local.time().msecsSinceStartOfDay());
}

QDateTime QDateTimeFromDateTime(TDateTime v)
{
    if (!InRange(v))
        return QDateTime();
    const TDayAndTime parts = SplitDateTime(v);
    const QDate date = QDate(1899, 12, 30).addDays(parts.day);
    const QTime time = QTime::fromMSecsSinceStartOfDay(static_cast<int>(parts.msOfDay));
    return QDateTime(date, time, Qt::LocalTime);
}

qint64 DateTimeToMilliseconds(TDateTime v)
{
    if (std::isnan(v))
        return 0;
    if (!InRange(v))
        v = v > 0 ? kMaxDays : -kMaxDays;
    const TDayAndTime parts = SplitDateTime(v);
    return parts.day * kMsPerDay + parts.msOfDay;
}

qint64 WholeSecondsBetween(TDateTime a, TDateTime b)
{
    return std::llabs(DateTimeToMilliseconds(a) - DateTimeToMilliseconds(b)) / 1000;
}

TDateTime SystemWallClock::Now() const
{
    // Read once per received datagram and on every reply to a ping: a full local-time
    // conversion costs tens of microseconds there, so the offset from UTC is worked out once
    // per minute (zones change it only on whole minutes) and the clock itself read each time.
    constexpr qint64 kDaysFrom1899To1970 = 25569;
    constexpr qint64 kMsPerMinute = 60000;
    thread_local qint64 cachedMinute = std::numeric_limits<qint64>::min();
    thread_local qint64 offsetMs = 0;
    const qint64 utcMs = QDateTime::currentMSecsSinceEpoch();
    const qint64 minute = utcMs >= 0 ? utcMs / kMsPerMinute : (utcMs - (kMsPerMinute - 1)) / kMsPerMinute;
    if (minute != cachedMinute) {
        offsetMs = qint64(QDateTime::fromMSecsSinceEpoch(utcMs).offsetFromUtc()) * 1000;
        cachedMinute = minute;
    }
    return FromMilliseconds(utcMs + offsetMs + kDaysFrom1899To1970 * kMsPerDay);
}

void ManualWallClock::AdvanceMs(qint64 ms)
{
    now_ = FromMilliseconds(DateTimeToMilliseconds(now_) + ms);
}
