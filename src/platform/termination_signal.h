#pragma once

// Turns SIGTERM and SIGINT into a call on the main thread's event loop, so a program can close
// its window (and save its settings) as if the user had closed it. The signal handler only
// writes one byte to a pipe; the call comes from a socket notifier. Main thread only; needs the
// core application. A later call replaces the handler.

#include <functional>

// False (errno set) when the pipe or a signal handler cannot be installed; a signal whose
// handler is in place still reaches the handler.
bool OnTerminationSignal(std::function<void()> handler);

// Readable from the first termination signal on until its call has run; -1 before
// OnTerminationSignal. For code that blocks the main thread and must stop when asked to end:
// it may poll the descriptor but must not read from it.
int TerminationWakeFd();
