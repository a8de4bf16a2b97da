// Waits for a condition while the Qt event loop runs, with a bound.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <functional>

// Processes events until cond() holds or timeoutMs pass; returns cond()'s last value. pollMs
// spaces out the checks of a costly condition (one that starts a process, say).
inline bool WaitUntil(const std::function<bool()>& cond, int timeoutMs = 5000, int pollMs = 0) {
  QDeadlineTimer deadline(timeoutMs);
  while (!cond()) {
    if (deadline.hasExpired()) return cond();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (pollMs > 0)
      QThread::msleep(static_cast<unsigned long>(pollMs));
    else
      QThread::usleep(200);
  }
  return true;
}
