// Running the real programs in end-to-end tests: without a display, with their settings in a
// folder of the test's own, on ports of the test's own, and lpserver waited for until it listens.
#pragma once

#include "support/net_helpers.h"
#include "support/test_ports.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <poll.h>
#include <sys/socket.h>

constexpr int kListenTimeoutMs = 15000;  // the server listens about 1.5 s after start
constexpr int kExitTimeoutMs = 10000;

// The system environment with the offscreen platform and, when configHome is given, the
// settings under it.
inline QProcessEnvironment ProgramEnvironment(const QString& configHome = {}) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  if (!configHome.isEmpty()) env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
  return env;
}

// Waits until the started program itself listens on the TCP port (its own socket, read from the
// kernel's tables, so that no connection place is taken and no other listener on the port can
// end the wait). A program that ends first ends the wait with its exit code.
inline ::testing::AssertionResult WaitUntilListening(QProcess& program, quint16 port,
                                                     int timeoutMs = kListenTimeoutMs) {
  const qint64 pid = program.processId();
  const auto listening = [&] { return ProcessListensOnTcpPort(pid, port); };
  WaitUntil([&] { return listening() || program.state() == QProcess::NotRunning; }, timeoutMs, 10);
  if (program.state() == QProcess::Running && listening()) return ::testing::AssertionSuccess();
  if (program.state() == QProcess::NotRunning) {
    return ::testing::AssertionFailure()
           << QFileInfo(program.program()).fileName().toStdString() << " ended before it listened on " << port
           << (program.exitStatus() == QProcess::CrashExit ? ", by signal " : ", exit code ") << program.exitCode()
           << ": " << (program.readAllStandardOutput() + program.readAllStandardError()).toStdString();
  }
  return ::testing::AssertionFailure() << QFileInfo(program.program()).fileName().toStdString() << " (pid " << pid
                                       << ") does not listen on " << port << " after " << timeoutMs << " ms"
                                       << (ListeningSocketInodes(port).isEmpty() ? "" : "; another process does");
}

// Starts lpserver in env with args and waits until it listens on port. Set the channel mode
// before.
inline ::testing::AssertionResult StartListeningServer(QProcess& server, const QProcessEnvironment& env,
                                                       const QStringList& args, quint16 port) {
  server.setProcessEnvironment(env);
  server.start(QStringLiteral(LP_BIN_DIR "/lpserver"), args);
  if (!server.waitForStarted(kExitTimeoutMs))
    return ::testing::AssertionFailure() << "lpserver did not start: " << server.errorString().toStdString();
  return WaitUntilListening(server, port);
}

// Ends a program that still runs: SIGTERM, then SIGKILL when it does not end in time.
inline void EndProcess(QProcess& process) {
  if (process.state() == QProcess::NotRunning) return;
  process.terminate();
  if (!process.waitForFinished(kExitTimeoutMs)) process.kill();
  process.waitForFinished(kExitTimeoutMs);
}

// Reads exactly n bytes or fails at the deadline, the peer's close or an error.
inline QByteArray ReadExactly(int fd, int n, int timeoutMs) {
  QByteArray data;
  QDeadlineTimer deadline(timeoutMs);
  while (data.size() < n && !deadline.hasExpired()) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, int(deadline.remainingTime())) <= 0) continue;
    char buffer[4096];
    const ssize_t got = ::recv(fd, buffer, size_t(qMin<qsizetype>(qsizetype(sizeof buffer), n - data.size())), 0);
    if (got <= 0) break;
    data.append(buffer, int(got));
  }
  return data;
}

// True once the process catches SIGTERM: its handler is installed after its window is made, so
// a signal sent earlier would end it without the program's own shutdown.
inline bool CatchesSigterm(qint64 pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return false;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (!line.startsWith("SigCgt:")) continue;
    bool ok = false;
    const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
    return ok && (mask & (1ull << (SIGTERM - 1))) != 0;
  }
  return false;
}
