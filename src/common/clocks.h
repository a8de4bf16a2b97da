#pragma once

// The monotonic clocks that time every transfer. Both count from the same fixed origin (boot)
// and never go backwards.

#include <QtGlobal>

// Current time in 100 ns ticks.
qint64 GetTicks();

// Ticks per second: 10,000,000. Every duration divides by this.
qint64 GetTicksPerSecond();

// Milliseconds since the origin, low 32 bits: wraps every 49.7 days. Compare stamps only
// through ElapsedMs.
quint32 GetMilliseconds();

// Elapsed milliseconds from `since` to `now`, right across one wrap of the 32-bit stamp.
inline quint32 ElapsedMs(quint32 now, quint32 since)
{
    return now - since;
}
