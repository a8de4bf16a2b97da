/*
 * Begins, once per process, an activity that keeps timing precise: the first BeginNoNapActivity
 * runs the current starter, whose default lowers the thread's timer slack and asks the login
 * manager on the system bus for an idle-sleep inhibitor. The inhibitor's descriptor stays in a
 * file-scope variable, and the begun flag turns later calls into no-ops until the test seam swaps
 * the starter and clears the flag.
 */
#include "platform/app_nap.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QLoggingCategory>

#include <cerrno>

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// Silent unless enabled (QT_LOGGING_RULES="lp.platform.nap.debug=true"): a machine without a
// login manager is normal.
Q_LOGGING_CATEGORY(lcNap, "lp.platform.nap", QtWarningMsg)

constexpr int kInhibitTimeoutMs = 2000;

bool gActivityBegun = false;
int gInhibitFd = -1;  // held open for the run: the inhibitor lasts as long as it is open

// A function-local static, so the starter is built on first use, whatever the order of static
// initialisation across files.
TNoNapActivityStarter& Starter()
{
    static TNoNapActivityStarter starter = StartNoNapActivity;
    return starter;
}

}  // namespace

void PreventAppNap()
{
    BeginNoNapActivity(QStringLiteral("Network scanning"));
}

void BeginNoNapActivity(const QString& Reason)
{
    // The flag is set before the starter runs, so a starter that throws or calls back in still
    // leaves the activity counted as begun.
    if (gActivityBegun) return;
    gActivityBegun = true;
    if (Starter()) Starter()(Reason);
}

TNoNapActivityStarter SetNoNapActivityStarterForTesting(TNoNapActivityStarter AStarter)
{
    // Moved out before being replaced, so the caller gets back the starter it can install again
    // later.
    TNoNapActivityStarter previous = std::move(Starter());
    Starter() = std::move(AStarter);
    // Cleared so that the next BeginNoNapActivity runs the new starter even when an earlier one
    // has already run.
    gActivityBegun = false;
    return previous;
}

void StartNoNapActivity(const QString& Reason)
{
    if (!SetMinimalTimerSlack()) qCDebug(lcNap) << "Timer slack not changed:" << qt_error_string(errno);
    const QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return;
    const int fd = InhibitIdleSleep(bus, QCoreApplication::applicationName(), Reason);
    if (fd < 0) return;
    // A second start (after the test seam) replaces the held inhibitor; the old descriptor is
    // closed only once a new one is in hand.
    if (gInhibitFd >= 0) ::close(gInhibitFd);
    gInhibitFd = fd;
}

bool SetMinimalTimerSlack()
{
    return ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
}

int InhibitIdleSleep(const QDBusConnection& ABus, const QString& AWho, const QString& AWhy)
{
    if (!ABus.isConnected()) return -1;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep:idle") << AWho << AWhy << QStringLiteral("block");
    // The blocking call is bounded by kInhibitTimeoutMs, so a bus with no login manager costs at
    // most 2 s.
    const QDBusMessage reply = ABus.call(call, QDBus::Block, kInhibitTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCDebug(lcNap).noquote() << "No idle-sleep inhibitor:" << reply.errorMessage();
        return -1;
    }
    const auto descriptor = reply.arguments().constFirst().value<QDBusUnixFileDescriptor>();
    if (!descriptor.isValid()) return -1;
    // The reply's descriptor closes with the last copy of it; keep a duplicate of our own.
    return ::fcntl(descriptor.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
}
