/*
 * Signals become main-thread calls through a pipe: the signal handler installed by
 * OnTerminationSignal writes one byte, and a socket notifier on the read end drains the pipe and
 * runs the stored handler from the event loop. The pipe and the notifier are made once, by the
 * first call.
 */
#include "platform/termination_signal.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_wakeFds[2] = {-1, -1};
std::function<void()> g_handler;

extern "C" void WriteWakeByte(int)
{
    // The write may change errno, which the interrupted code could be about to read.
    const int savedErrno = errno;
    const char byte = 1;
    // A full pipe already holds a pending wake-up: losing this byte loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(g_wakeFds[1], &byte, 1);
    errno = savedErrno;
}

void DrainWakeBytes()
{
    char buffer[64];
    // The read end is non-blocking, so the loop ends once the pipe is empty, and several signals
    // that arrive before the notifier fires lead to one handler call.
    while (::read(g_wakeFds[0], buffer, sizeof buffer) > 0) {
    }
}

bool InstallPipeAndNotifier()
{
    if (g_wakeFds[0] >= 0) return true;
    if (::pipe2(g_wakeFds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    auto* notifier = new QSocketNotifier(g_wakeFds[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        DrainWakeBytes();
        if (g_handler) g_handler();
    });
    return true;
}

}  // namespace

bool OnTerminationSignal(std::function<void()> handler)
{
    if (!InstallPipeAndNotifier()) return false;
    g_handler = std::move(handler);
    struct sigaction action {};
    action.sa_handler = WriteWakeByte;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0;
}

int TerminationWakeFd()
{
    return g_wakeFds[0];
}
