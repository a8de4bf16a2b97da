#include "common/linkprobe_const.h"

#include <QtEndian>

#include <atomic>
#include <chrono>

namespace {

constexpr int kRecordSize = 32;

// SplitMix64: the state is a counter advanced by a fixed odd step and each output is a bijective
// mix of it, so a caller can reserve a whole run of outputs with one atomic add and then compute
// them without touching shared state. Each 64-bit output gives two uniform 31-bit values.
constexpr quint64 kGolden = 0x9E3779B97F4A7C15ull;

quint64 Mix64(quint64 z)
{
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

quint64 SeedFromClock()
{
    const auto wall = std::chrono::system_clock::now().time_since_epoch().count();
    const auto mono = std::chrono::steady_clock::now().time_since_epoch().count();
    return Mix64(static_cast<quint64>(wall) ^ ((static_cast<quint64>(mono) << 32) | (static_cast<quint64>(mono) >> 32)));
}

// Seeded once per process on first use (at the latest by the first filler, which is before any
// transfer is timed); nothing reseeds it.
std::atomic<quint64>& State()
{
    static std::atomic<quint64> state{SeedFromClock()};
    return state;
}

// Reserves `count` outputs and returns the state just before the first of them.
quint64 Reserve(quint64 count)
{
    return State().fetch_add(count * kGolden, std::memory_order_relaxed);
}

// Seed at load time as well, so the first transfer does not pay for it.
[[maybe_unused]] const bool g_seeded = (State(), true);

void Put31(char* p, quint32 v)
{
    qToLittleEndian<quint32>(v, p);
}

} // namespace

void PadTo32(QByteArray& s)
{
    if (s.size() < kRecordSize)
        s.append(kRecordSize - s.size(), '\0');
}

void FillRandom(char* dst, qsizetype n)
{
    if (n <= 0)
        return;
    const qsizetype pairs = n / 8;
    const qsizetype rest = n % 8;
    quint64 state = Reserve(static_cast<quint64>(pairs) + (rest > 0 ? 1 : 0));
    char* p = dst;
    for (qsizetype i = 0; i < pairs; ++i, p += 8) {
        state += kGolden;
        const quint64 z = Mix64(state);
        Put31(p, static_cast<quint32>(z & 0x7FFFFFFFu));
        Put31(p + 4, static_cast<quint32>(z >> 33));
    }
    if (rest == 0)
        return;
    state += kGolden;
    const quint64 z = Mix64(state);
    char tail[8];
    Put31(tail, static_cast<quint32>(z & 0x7FFFFFFFu));
    Put31(tail + 4, static_cast<quint32>(z >> 33));
    for (qsizetype i = 0; i < rest; ++i)
        p[i] = tail[i];
}

QByteArray MakeRandomBuffer(int n)
{
    if (n <= 0)
        return QByteArray();
    QByteArray out(n, Qt::Uninitialized);
    FillRandom(out.data(), n);
    return out;
}

const QByteArray& DataConnectionMarker()
{
    static const QByteArray marker(1, '\xFF');
    return marker;
}
