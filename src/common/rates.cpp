#include "common/rates.h"

double MillisecondsBetweenTicks(qint64 startTicks, qint64 endTicks, qint64 ticksPerSecond)
{
    Q_ASSERT(ticksPerSecond > 0);
    const qint64 scaled = (endTicks - startTicks) * 1000;
    const double ms = static_cast<double>(scaled) / static_cast<double>(ticksPerSecond);
    return ms <= 0.0 ? 0.1 : ms;
}

double MbpsFrom(qint64 bytes, double milliseconds)
{
    return static_cast<double>(bytes) * 8.0 / (milliseconds * 1000.0);
}

double UploadLoss(qint32 maxSeq, qint32 counted)
{
    // Sequence numbers come from the peer: a highest number of 0 or below says nothing about
    // how many were sent, and dividing by a negative one would report more than 100 % loss.
    if (maxSeq <= 0)
        return 0.0;
    const qint64 missing = qint64(maxSeq) - qint64(counted);
    const double loss = static_cast<double>(missing) / static_cast<double>(maxSeq);
    return loss < 0.0 ? 0.0 : loss;
}
