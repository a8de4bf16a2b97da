#pragma once

// The one rule that turns a measurement into figures, used at every measuring site of both
// engines. Durations come from the monotonic tick clock (clocks.h).

#include <QtGlobal>

// (end - start) * 1000 in 64-bit integers, divided by ticksPerSecond in double; a duration of
// 0 or below counts as 0.1 ms, so a rate is never infinite or negative (stamps converted to
// ticks at two moments can put the end a tick before the start). ticksPerSecond must be > 0.
double MillisecondsBetweenTicks(qint64 startTicks, qint64 endTicks, qint64 ticksPerSecond);

// bytes * 8 / (milliseconds * 1000).
double MbpsFrom(qint64 bytes, double milliseconds);

// Upload loss as the server reports it: (maxSeq - counted) / maxSeq, the difference in 64 bits
// so peer-chosen numbers cannot overflow. 0 when maxSeq is not positive; a negative result is 0.
double UploadLoss(qint32 maxSeq, qint32 counted);
