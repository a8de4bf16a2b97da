/*
 * Starts programs and handles system tasks for the helper class. The console runs spawn a program
 * with one of its output streams on a pipe, read the pipe to its end, and wait for the program
 * under one deadline. They then reap it, or kill it when time runs out. ParamsToNSArray splits a
 * single text into program arguments, quoting as a command line does. Files and URLs are opened
 * through one stored opener that SetUrlOpener installs. The other methods search /proc, query ps
 * or change file permissions.
 */
#include "platform/process_helper.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtDebug>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

extern char** environ;

// Splits at single blanks; a field that starts with a quote may hold blanks. "my file" -v gives my
// file and -v, and "say ""hi""" gives say "hi". Two blanks in a row give an empty field between
// them, and a quote inside a field is kept as text.
QStringList ParamsToNSArray(const QString& AParams)
{
    QStringList args;
    if (AParams.isEmpty())
        return args;
    const qsizetype n = AParams.size();
    qsizetype i = 0;
    while (true) {
        QString field;
        if (i < n && AParams.at(i) == u'"') {
            // Quoted field: up to the closing quote; "" inside stands for one quote.
            ++i;
            while (i < n) {
                if (AParams.at(i) == u'"') {
                    if (i + 1 < n && AParams.at(i + 1) == u'"') {
                        field += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += AParams.at(i++);
            }
        }
        // Unquoted text (or text after a closing quote) runs to the next blank.
        while (i < n && AParams.at(i) != u' ')
            field += AParams.at(i++);
        args << field;
        if (i >= n)
            break;
        ++i; // the blank that ends this field; a field always follows it
    }
    return args;
}

namespace {

// Owns a descriptor; closes it when done.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// argv for posix_spawn: the program path, then the arguments, then a null entry.
class ArgVector {
public:
    // All strings are stored before any pointer is taken, so the vector cannot reallocate under
    // the pointers. argv[0] is the program path itself.
    ArgVector(const QByteArray& program, const QStringList& args)
    {
        storage_.push_back(program);
        for (const QString& a : args)
            storage_.push_back(a.toUtf8());
        for (QByteArray& s : storage_)
            pointers_.push_back(s.data());
        pointers_.push_back(nullptr);
    }
    char* const* get() { return pointers_.data(); }

private:
    std::vector<QByteArray> storage_;
    std::vector<char*> pointers_;
};

int RemainingMs(const QDeadlineTimer& deadline)
{
    // -1 passes through unchanged and makes poll wait without limit; a longer limit is capped at
    // INT32_MAX ms, the largest int that poll takes.
    const qint64 ms = deadline.remainingTime(); // -1 = no limit
    return ms > INT32_MAX ? INT32_MAX : static_cast<int>(ms);
}

// Waits until fd is readable or the deadline passes; false on time-out or poll failure.
bool WaitReadable(int fd, const QDeadlineTimer& deadline)
{
    while (true) {
        pollfd p{fd, POLLIN, 0};
        // The remaining time is recomputed on each turn, so a signal that interrupts poll does not
        // extend the deadline.
        const int r = poll(&p, 1, RemainingMs(deadline));
        if (r > 0)
            return true;
        if (r == 0 || errno != EINTR)
            return false;
    }
}

bool WaitForExit(pid_t pid, const QDeadlineTimer& deadline)
{
    Fd pidfd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    if (pidfd.get() >= 0)
        return WaitReadable(pidfd.get(), deadline);
    // No pidfd on this kernel: look again every 10 ms.
    while (true) {
        siginfo_t info{};
        // WNOWAIT leaves the ended child unreaped, so Reap can still collect its status
        // afterwards.
        const int r = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if ((r == 0 && info.si_pid == pid) || (r < 0 && errno == ECHILD))
            return true; // ended (ECHILD: reaped already, children are not kept here)
        if (deadline.hasExpired())
            return false;
        poll(nullptr, 0, 10);
    }
}

// Reaps pid; the exit status, the signal number for a killed program, -1 when unknown.
int32_t Reap(pid_t pid)
{
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r != pid)
        return -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // A program killed by SIGKILL therefore gives 9, the same as one that exits with 9.
    if (WIFSIGNALED(status))
        return WTERMSIG(status);
    return -1;
}

pid_t Spawn(const QByteArray& program, ArgVector& argv, int pipeWrite, int capturedFd,
            const QString& dir)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // The pipe's write end becomes the tool's stdout or stderr. The dup2 copy has close-on-exec
    // cleared, while the pipe's own descriptors, opened with O_CLOEXEC, close at exec.
    posix_spawn_file_actions_adddup2(&actions, pipeWrite, capturedFd);
    const QByteArray dirBytes = QFile::encodeName(dir);
    if (!dir.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, dirBytes.constData());
    // The tool starts with no blocked signals and default dispositions (an ignored SIGPIPE of
    // ours must not leak into it).
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.constData(), &actions, &attr, argv.get(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Reads fd to its end or until the deadline; false on time-out or read failure.
bool ReadToEnd(int fd, QByteArray& out, const QDeadlineTimer& deadline)
{
    char buf[65536];
    while (true) {
        if (!WaitReadable(fd, deadline))
            return false;
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0)
            out.append(buf, static_cast<qsizetype>(n));
        else if (n == 0)
            return true;
        else if (errno != EINTR && errno != EAGAIN)
            return false;
    }
}

// The shared steps of the console runs: start APath with its arguments, the pipe on capturedFd
// (1 or 2), read the pipe to its end, then wait. exitCode stays -1 unless the program ended.
QString RunCaptured(const QString& APath, const QString& AParams, int capturedFd,
                    const QString& dir, int timeLimitMs, int32_t& exitCode)
{
    exitCode = -1;
    if (!QFileInfo::exists(APath))
        return {};
    // Absolute, so a working directory does not change which file runs.
    const QByteArray program = QFile::encodeName(QFileInfo(APath).absoluteFilePath());
    ArgVector argv(program, ParamsToNSArray(AParams));

    int fds[2];
    // O_CLOEXEC keeps both ends out of programs started elsewhere; the tool receives the write end
    // only through the dup2 in Spawn.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return {};
    Fd readEnd(fds[0]);
    Fd writeEnd(fds[1]);
    const pid_t pid = Spawn(program, argv, writeEnd.get(), capturedFd, dir);
    // Our copy of the write end must close here. The reader sees end of file only once every write
    // end is closed, so keeping it open would make ReadToEnd wait until the deadline.
    writeEnd.reset();
    if (pid < 0)
        return {};

    // A negative limit becomes -1, which QDeadlineTimer treats as never expiring. One deadline
    // covers both reading and waiting: 5000 ms with 4000 spent reading leaves 1000 ms for the
    // exit.
    const QDeadlineTimer deadline(timeLimitMs < 0 ? -1 : timeLimitMs);
    QByteArray out;
    if (!ReadToEnd(readEnd.get(), out, deadline) || !WaitForExit(pid, deadline)) {
        kill(pid, SIGKILL);
        Reap(pid);
        qWarning("%s did not finish within %d ms and was stopped", program.constData(),
                 timeLimitMs);
        return {};
    }
    // Reached only after the exit was seen, so this waitpid does not block.
    exitCode = Reap(pid);
    return QString::fromUtf8(out);
}

TVelkProcessHelper::TUrlOpener& UrlOpener()
{
    // Stays empty until SetUrlOpener installs an opener; until then OpenUrl only warns.
    static TVelkProcessHelper::TUrlOpener opener;
    return opener;
}

void OpenUrl(const QUrl& url)
{
    const TVelkProcessHelper::TUrlOpener& opener = UrlOpener();
    if (!opener) {
        qWarning("No URL opener installed; not opening %s", qPrintable(url.toDisplayString()));
        return;
    }
    if (!opener(url))
        qWarning("Could not open %s", qPrintable(url.toDisplayString()));
}

QUrl LocalFileUrl(const QString& path)
{
    return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
}

} // namespace

QString TVelkProcessHelper::RunConsoleProcessAndGetOutput(const QString& APath,
                                                          const QString& AParams,
                                                          int timeLimitMs)
{
    int32_t exitCode = -1;
    // The exit code is collected but dropped, and the program runs in this process's current
    // directory.
    return RunCaptured(APath, AParams, STDOUT_FILENO, QString(), timeLimitMs, exitCode);
}

QString TVelkProcessHelper::RunConsoleProcessAndGetOutputEx(const QString& APath,
                                                            const QString& AParams,
                                                            int32_t& retCode, bool UseStdErr,
                                                            const QString& CurrDirectory,
                                                            int timeLimitMs)
{
    retCode = -1;
    // UseStdErr picks which stream is captured; the other one goes wherever this process's own
    // stream goes. An empty CurrDirectory keeps ours.
    return RunCaptured(APath, AParams, UseStdErr ? STDERR_FILENO : STDOUT_FILENO, CurrDirectory,
                       timeLimitMs, retCode);
}

int32_t TVelkProcessHelper::RunNewProcess(const QString& APath, const QString& AParams)
{
    if (!QFileInfo::exists(APath))
        return -1;
    qint64 pid = -1;
    // Started detached and not waited for. The result is the new process's id, or -1 when it could
    // not start.
    if (!QProcess::startDetached(QFileInfo(APath).absoluteFilePath(), ParamsToNSArray(AParams),
                                 QString(), &pid))
        return -1;
    return static_cast<int32_t>(pid);
}

bool TVelkProcessHelper::FindRunningProcess(const QString& aProcName, bool DoKill)
{
    // Matches a case-insensitive substring of the executable's full path: tool matches
    // /opt/x/bin/mytool.
    const QString name = aProcName.toLower();
    if (name.isEmpty())
        return false;
    const pid_t self = getpid();
    bool found = false;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool isPid = false;
        const pid_t pid = entry.toInt(&isPid);
        if (!isPid || pid <= 0)
            continue;
        // Processes without an executable (kernel threads) or of other users are skipped.
        const QByteArray link = QFile::encodeName(QStringLiteral("/proc/%1/exe").arg(entry));
        char target[4096];
        const ssize_t len = readlink(link.constData(), target, sizeof target);
        if (len <= 0)
            continue;
        const QString path = QFile::decodeName(QByteArray(target, static_cast<qsizetype>(len)));
        if (!path.toLower().contains(name))
            continue;
        found = true;
        // Our own process counts as found but is never killed.
        if (DoKill && pid != self)
            kill(pid, SIGKILL);
    }
    return found;
}

int32_t TVelkProcessHelper::GetUnhiddenAppsCount()
{
    return 0;
}

int32_t TVelkProcessHelper::GetHiddenAppsCount()
{
    return 0;
}

int64_t TVelkProcessHelper::GetWMSizeByPID(int32_t aPID)
{
    // ps prints a header line and then the virtual size in KiB; the header does not parse as a
    // number and is skipped.
    const QString output = RunConsoleProcessAndGetOutput(QStringLiteral("/bin/ps"),
                                                         QStringLiteral("-o vsz %1").arg(aPID));
    const QStringList lines = output.split(u'\n');
    for (const QString& line : lines) {
        bool ok = false;
        const qint64 kib = line.trimmed().toLongLong(&ok);
        // Takes the first integer above 100: " 123456" gives 123456000. When no such line comes
        // (no such process, or ps failing or timing out), the result is -1.
        if (ok && kib > 100)
            return kib * 1000;
    }
    return -1;
}

void TVelkProcessHelper::MakeFileExecutable(const QString& aFile)
{
    const QFileDevice::Permissions perms = QFile::permissions(aFile);
    // Adds execute permission for owner, group and others to whatever permissions the file already
    // has.
    if (!QFile::setPermissions(aFile, perms | QFileDevice::ExeOwner | QFileDevice::ExeGroup
                                          | QFileDevice::ExeOther))
        qWarning("Could not make %s executable", qPrintable(aFile));
}

void TVelkProcessHelper::ShellFolderOrFileOrURL(const QString& aFile)
{
    const QUrl url(aFile, QUrl::StrictMode);
    // An existing path always opens as a file, even if it would parse as a URL. Otherwise, text
    // that parses strictly with a scheme opens as a URL, and anything else as a local file.
    if (!QFileInfo::exists(aFile) && url.isValid() && !url.scheme().isEmpty())
        OpenUrl(url);
    else
        OpenUrl(LocalFileUrl(aFile));
}

void TVelkProcessHelper::ShellFolderOrFileOrURLNew(const QString& aFile)
{
    const QString lower = aFile.toLower();
    if (lower.startsWith(u"http") || lower.startsWith(u"www")) {
        const QUrl url(aFile);
        if (!url.isValid() || url.scheme().isEmpty()) {
            qWarning("Not opening %s: no URL scheme", qPrintable(aFile));
            return;
        }
        OpenUrl(url);
    } else if (lower.startsWith(u"mailto")) {
        // Goes through the general path, where, unless a file with that name exists, text that
        // parses strictly opens as a URL.
        ShellFolderOrFileOrURL(aFile);
    } else {
        OpenUrl(LocalFileUrl(aFile));
    }
}

void TVelkProcessHelper::SetUrlOpener(TUrlOpener opener)
{
    UrlOpener() = std::move(opener);
}
