#pragma once

// Local date-time values: days since 1899-12-30 00:00 local time, the fraction being the time of
// day. Before that date the value is negative and the fraction still counts forward from
// midnight: -1.25 is 1899-12-29 06:00.

#include <QDateTime>
#include <QtGlobal>

using TDateTime = double;

// Local calendar fields of dt (converted to local time first), milliseconds kept.
// An invalid QDateTime gives 0.
TDateTime DateTimeFromQDateTime(const QDateTime& dt);

// The local date-time named by v; invalid for NaN, infinity or values far outside any calendar.
QDateTime QDateTimeFromDateTime(TDateTime v);

// The day of v (its whole part, toward zero) and the time into it, rounded to the millisecond;
// a time that rounds up to midnight is the next day's 00:00. Finite values well inside 64 bits.
struct TDayAndTime {
    qint64 day;
    qint64 msOfDay;
};
TDayAndTime SplitDateTime(TDateTime v);

// Milliseconds of v on a linear scale from 1899-12-30 00:00, rounded to the nearest millisecond.
qint64 DateTimeToMilliseconds(TDateTime v);

// Whole seconds between two local date-times: |ms(a) - ms(b)| / 1000, truncated. So "at least
// 3 seconds" means 3000 ms or more.
qint64 WholeSecondsBetween(TDateTime a, TDateTime b);

// Source of the local wall-clock time, injected so inactivity rules can be tested.
class IWallClock {
public:
    virtual ~IWallClock() = default;
    virtual TDateTime Now() const = 0;
};

class SystemWallClock : public IWallClock {
public:
    TDateTime Now() const override;
};

// A clock that moves only when told to; for tests.
class ManualWallClock : public IWallClock {
public:
    explicit ManualWallClock(TDateTime start = 0.0) : now_(start) {}
    TDateTime Now() const override { return now_; }
    void Set(TDateTime v) { now_ = v; }
    // Moves forward (or back, for negative ms) by whole milliseconds on the linear scale.
    void AdvanceMs(qint64 ms);

private:
    TDateTime now_;
};
