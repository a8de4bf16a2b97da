/*
 * Turns a process id into a pidfd watched by a QSocketNotifier, so the end of that process arrives
 * as a ProcessTerminated signal from the event loop. WatchParentProcess points one shared observer
 * at this process's parent and ends the application when the signal fires. Watch, Stop and the
 * notifier handler share the descriptor, the pid and the notifier, and Stop resets all three.
 */
#include "platform/parent_watch.h"

#include "platform/sys_info.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

TLocalObserver::TLocalObserver(QObject* parent) : QObject(parent) {}

TLocalObserver::~TLocalObserver()
{
    Stop();
}

bool TLocalObserver::Watch(int32_t pid)
{
    // Drops any earlier watch first, even when this one then fails.
    Stop();
    if (pid <= 0)
        return false;
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (fd < 0)
        return false;
    pidfd_ = fd;
    pid_ = pid;
    // A pidfd turns readable when its process has ended.
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TLocalObserver::observeValueForKeyPath);
    return true;
}

void TLocalObserver::Stop()
{
    if (notifier_) {
        notifier_->setEnabled(false);
        delete notifier_;
        notifier_ = nullptr;
    }
    if (pidfd_ >= 0)
        close(pidfd_);
    pidfd_ = -1;
    pid_ = -1;
}

void TLocalObserver::observeValueForKeyPath()
{
    // The descriptor stays readable: stop first so the report comes once.
    const int32_t pid = pid_;
    Stop();
    Q_EMIT ProcessTerminated(pid);
}

namespace {

void EndThisProcess()
{
    // A running event loop is asked to finish. With no loop running, nothing would handle that
    // request, so the process exits directly.
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(0);
    else
        std::exit(0);
}

} // namespace

bool WatchParentProcess()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    const int32_t parent = TMacSysInfo::GetParentPIDbyChildPID(static_cast<int32_t>(getpid()));
    if (parent <= 1)
        return false;

    // QPointer turns null if the application deletes the observer, and a new observer is then
    // made.
    static QPointer<TLocalObserver> observer;
    if (!observer) {
        observer = new TLocalObserver(app);
        QObject::connect(observer, &TLocalObserver::ProcessTerminated, app, &EndThisProcess);
    }
    if (!observer->Watch(parent))
        return false;
    // The parent may have ended between the lookup and the open, and its id been reused.
    if (getppid() != static_cast<pid_t>(parent)) {
        observer->Stop();
        return false;
    }
    return true;
}
