#include "common/clocks.h"

#include <time.h>

namespace {

quint64 MonotonicNanoseconds()
{
    timespec ts{};
    // CLOCK_MONOTONIC cannot fail with a valid timespec on this platform.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<quint64>(ts.tv_sec) * 1000000000ull + static_cast<quint64>(ts.tv_nsec);
}

} // namespace

qint64 GetTicks()
{
    return static_cast<qint64>(MonotonicNanoseconds() / 100);
}

qint64 GetTicksPerSecond()
{
    return 10000000;
}

quint32 GetMilliseconds()
{
    return static_cast<quint32>(MonotonicNanoseconds() / 1000000);
}
