// Child processes for tests: start a program with an argument list, wait for its end with a
// bound, kill what is left over.
#pragma once

#include <QByteArray>
#include <QList>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

extern char** environ;

// Starts program with args (argv[0] is program); extraEnv entries ("NAME=value") come on top of
// this process's environment. The child's process id, or -1.
inline pid_t SpawnChild(const QByteArray& program, const QList<QByteArray>& args = {},
                        const QList<QByteArray>& extraEnv = {})
{
    std::vector<char*> argv{const_cast<char*>(program.constData())};
    for (const QByteArray& a : args)
        argv.push_back(const_cast<char*>(a.constData()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const QByteArray& e : extraEnv)
        envp.push_back(const_cast<char*>(e.constData()));
    for (char** e = environ; *e; ++e)
        envp.push_back(*e);
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.constData(), nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    return pid;
}

// Waits up to timeoutMs for the child pid to end and reaps it. The wait status, or -1 when it
// did not end in time (it is then still running).
inline int WaitChild(pid_t pid, int timeoutMs = 10000)
{
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0)
        return -1;
    pollfd p{pidfd, POLLIN, 0};
    int r;
    do {
        r = poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    close(pidfd);
    if (r <= 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return status;
}

// Kills and reaps a child that a failed test left running.
inline void KillChild(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}
