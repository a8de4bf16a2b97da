#pragma once

// Watch for the end of another process (pidfd_open, watched by a QSocketNotifier: no polling,
// no thread), and the parent watch built on it: a program started by another one ends when
// that one ends. Main thread only; needs a QCoreApplication.

#include <QObject>

#include <cstdint>

class QSocketNotifier;

class TLocalObserver : public QObject {
    Q_OBJECT

public:
    explicit TLocalObserver(QObject* parent = nullptr);
    ~TLocalObserver() override;

    // Starts watching pid, replacing any earlier watch. False when the process does not exist
    // (or this kernel has no pidfd_open); then nothing is watched.
    bool Watch(int32_t pid);
    // Stops watching; no signal follows.
    void Stop();
    // The watched process id, or -1.
    int32_t WatchedPid() const { return pid_; }

Q_SIGNALS:
    // Once per watch, from the event loop, when the watched process has ended.
    void ProcessTerminated(int32_t pid);

private:
    void observeValueForKeyPath();

    int pidfd_ = -1;
    int32_t pid_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};

// Watches the process that started this one; when it ends, this program ends too: the
// application's event loop is told to exit with code 0 (so the windows close normally), or the
// process exits with 0 at once when no event loop runs. False when there is no parent to watch:
// none found, init (pid 1), or a parent that ended while the watch was being set up. One
// observer serves every call; it lives as long as the QCoreApplication.
bool WatchParentProcess();
